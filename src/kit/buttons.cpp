// Flashing a button and waiting on the OK button of a box.
#include "kit/buttons.h"

#include <string>

#include "kit/areas.h"
#include "kit/colours.h"
#include "kit/input.h"
#include "kit/machine.h"
#include "kit/regions.h"
#include "kit/screen.h"

// Flashing selects an already defined area and draws it in two frame styles, and ConfirmOk loops
// on input until area 0 is chosen, flashes it and takes the box off the saved-region stack.
void FlashButton(int area, const std::string& caption) {
  KitMouseHide();
  KitSelectArea(area);
  KitSetColor(kWhite);
  KitDrawButton(4, 3, 8, caption);
  KitPause(100);
  KitSetColor(kBlack);
  KitDrawButton(1, 3, 8, caption);
  KitPause(100);
  KitMouseShow();
}

void FlashButton(const KitButton& b) { FlashButton(b.area, KitCaption(b)); }

void FlashButton(std::span<const KitButton> table, int area) {
  FlashButton(*KitFindButton(table, area));
}

namespace {
// Enter (13) maps to area 0, so key and click meet the same area test.
constexpr KitKeyArea kEnterIsOk[] = {{13, 0}};
}  // namespace

void ConfirmOk(bool any_key) {
  KitMouseShow();
  KitInputMap input{kEnterIsOk};
  for (;;) {
    const KitInput in = KitNextInput(input);
    if (in.kind == KitEvent::kKey && (any_key || in.area == 0)) break;
    if (KitButtonDown(in) && in.area == 0) break;
  }
  FlashButton(0, "OK");
  KitMouseHide();
  KitDisableArea(0);
  // Restoring only redraws; without the drop this region would stay newest and be redrawn by the
  // next restore of 0.
  KitRestoreRect(0);
  KitDropRect(0);
}
