// The help text viewer: the help file page by page, forward only.
#include <string>

#include "dos/dos.h"
#include "errors/errors.h"
#include "globals.h"
#include "kit/areas.h"
#include "kit/colours.h"
#include "kit/input.h"
#include "kit/screen.h"
#include "kit/text.h"
#include "ui/state.h"
#include "ui/ui.h"

namespace {

constexpr int kFirstLineY = 45;
constexpr int kLineStep = 9;
constexpr int kLastLineY = 260;  // a line below this starts the next page
constexpr int kNextArea = 97, kEscArea = 98, kPageArea = 99;
constexpr KitButton kButtons[] = {{kEscArea, {60, 272, 160, 287}, kBlack, "ESC"},
                                  {kNextArea, {400, 272, 600, 287}, kBlack, "Weiter = TASTE"}};

// After an error while reading the help text: its buttons go, the main menu
// is drawn again by its loop.
void RepairAfterError() { DisableAreas(kNextArea, kPageArea); }
const RepairRegistration kRepair{kActivityHelp, RepairAfterError};

void DrawPage() {
  KitMouseHide();
  KitDefineArea(10, 40, 630, 290, kWhite, kPageArea);
  KitFrameScheme(1);
  KitDrawFrame(13);
  KitFrameScheme(4);
  KitDrawButtons(kButtons);
}

// kEscArea "ESC" or kNextArea "Weiter = TASTE" (any other key).
int WaitForChoice() {
  static constexpr KitKeyArea kKeys[] = {{27, kEscArea}};
  KitMouseShow();
  KitInputMap input{kKeys};
  for (;;) {
    const KitInput in = KitNextInput(input);
    if (in.kind == KitEvent::kKey) return in.area == kEscArea ? kEscArea : kNextArea;
    if (KitButtonDown(in) && (in.area == kNextArea || in.area == kEscArea)) return in.area;
  }
}

}  // namespace

void HelpViewer(ScreenState& s) {
  std::string path = SupportFile(s.DataPath, "mervik.doc");
  if (path.empty()) return;
  s.ActivityCode = kActivityHelp;
  TextReader in(path);
  DisableAreas(0, 28);
  for (;;) {
    DrawPage();
    int y = kFirstLineY;
    for (;;) {
      std::string line = in.ReadLine();
      if (line == "stdocend") {
        KitTextOut(y, 15, kYellow, 3, 8, "TEXTENDE");
        y = 0;
        break;
      }
      KitTextOut(y, 15, kYellow, 3, 8, line);
      y += kLineStep;
      if (y > kLastLineY) break;
    }
    if (WaitForChoice() == kEscArea) {
      FlashButton(kButtons, kEscArea);
      DisableAreas(kNextArea, kPageArea);
      return;
    }
    FlashButton(kButtons, kNextArea);
    if (y == 0) {
      DisableAreas(kNextArea, kPageArea);
      return;
    }
  }
}
