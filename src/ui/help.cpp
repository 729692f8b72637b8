// The help text viewer: the help file page by page, forward only.
#include <string>

#include "dos/dos.h"
#include "errors/errors.h"
#include "globals.h"
#include "kit/areas.h"
#include "kit/input.h"
#include "kit/screen.h"
#include "kit/text.h"
#include "ui/ui.h"

namespace {

constexpr int kFirstLineY = 45;
constexpr int kLineStep = 9;
constexpr int kLastLineY = 260;  // a line below this starts the next page
constexpr KitButton kButtons[] = {{98, {60, 272, 160, 287}, 0, "ESC"},
                                  {97, {400, 272, 600, 287}, 0, "Weiter = TASTE"}};

// After an error while reading the help text: its buttons go, the main menu
// is drawn again by its loop.
void RepairAfterError() { DisableAreas(97, 99); }
const RepairRegistration kRepair{kActivityHelp, RepairAfterError};

void DrawPage() {
  KitMouseHide();
  KitDefineArea(10, 40, 630, 290, 15, 99);
  KitFrameScheme(1);
  KitDrawFrame(13);
  KitFrameScheme(4);
  KitDrawButtons(kButtons);
}

// 98 "ESC" or 97 "Weiter = TASTE".
int WaitForChoice() {
  static constexpr KitKeyArea kKeys[] = {{27, 98}};
  KitMouseShow();
  KitInputMap input{kKeys};
  for (;;) {
    const KitInput in = KitNextInput(input);
    if (in.kind == KitEvent::kKey) return in.area == 98 ? 98 : 97;
    if (KitButtonDown(in) && (in.area == 97 || in.area == 98)) return in.area;
  }
}

}  // namespace

void HelpViewer() {
  std::string path = SupportFile("mervik.doc");
  if (path.empty()) return;
  ActivityCode = kActivityHelp;
  TextReader in(path);
  DisableAreas(0, 28);
  for (;;) {
    DrawPage();
    int y = kFirstLineY;
    for (;;) {
      std::string line = in.ReadLine();
      if (line == "stdocend") {
        KitTextOut(y, 15, 14, 3, 8, "TEXTENDE");
        y = 0;
        break;
      }
      KitTextOut(y, 15, 14, 3, 8, line);
      y += kLineStep;
      if (y > kLastLineY) break;
    }
    if (WaitForChoice() == 98) {
      FlashButton(98, "ESC");
      DisableAreas(97, 99);
      return;
    }
    FlashButton(97, "Weiter = TASTE");
    if (y == 0) {
      DisableAreas(97, 99);
      return;
    }
  }
}
