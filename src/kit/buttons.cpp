// Flashing a button and waiting on the OK button of a box.
#include "kit/buttons.h"

#include <string>

#include "kit/kit.h"

void FlashButton(int area, const std::string& caption) {
  KitMouseHide();
  KitSelectArea(area);
  KitSetColor(15);
  KitDrawButton(4, 3, 8, caption);
  KitPause(100);
  KitSetColor(0);
  KitDrawButton(1, 3, 8, caption);
  KitPause(100);
  KitMouseShow();
}

void ConfirmOk(bool any_key) {
  KitMouseShow();
  for (;;) {
    if (KitMouseStatus(1) == 0) {
      std::string key = KitInkey();
      if (any_key ? !key.empty() : key == "\r") break;
    } else if (KitMouseArea() == 0) {
      break;
    }
  }
  FlashButton(0, "OK");
  KitMouseHide();
  KitDisableArea(0);
  KitRestoreRect(0);
  KitDropRect(0);
}
