// The message box and the 1/2/Esc question box.
#include <string>

#include "globals.h"
#include "kit/kit.h"
#include "ui/ui.h"

namespace {

// Saved region, shadow, frame and the three lines shared by both boxes.
void DrawBoxBody(int x, int y, const std::string& l1, const std::string& l2,
                 const std::string& l3, int width = kBoxWidth) {
  KitMouseHide();
  KitSaveRect(x - 5, y, x + width, y + 105);
  KitDefineArea(x, y, x + width, y + 100, 1, 0);
  KitShadeRect(x - 5, y + 5, x + width - 5, y + 105);
  KitSelectArea(0);
  KitDrawFrame(13);
  const std::string* lines[3] = {&l1, &l2, &l3};
  for (int i = 0; i < 3; ++i) KitTextOut(y + 10 + 20 * i, x + 10, 1, 2, 14, *lines[i]);
}

struct QuestionButton {
  int dx1, dx2;
  const char* caption;
};
constexpr QuestionButton kQuestionButtons[3] = {
    {20, 80, "ESC"}, {100, 160, "1"}, {180, 240, "2"}};

}  // namespace

void MessageBox(int x, int y, const std::string& l1, const std::string& l2,
                const std::string& l3) {
  DrawBoxBody(x, y, l1, l2, l3);
  KitDefineArea(x + 90, y + 75, x + 150, y + 95, 15, 0);
  KitDrawButton(1, 3, 8, "OK");
  ConfirmOk(false);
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

void QuestionBox(int x, int y, const std::string& l1, const std::string& l2,
                 const std::string& l3, int width) {
  KitMouseHide();
  QuestionResult = 0;
  DrawBoxBody(x, y, l1, l2, l3, width);
  for (int i = 0; i < 3; ++i) {
    KitDefineArea(x + kQuestionButtons[i].dx1, y + 75, x + kQuestionButtons[i].dx2,
                  y + 95, 0, i);
    KitDrawButton(1, 3, 8, kQuestionButtons[i].caption);
  }
  DrawHighlighted(QuestionResult, 1, kQuestionButtons[QuestionResult].caption);
  KitMouseShow();
  for (;;) {
    if (KitMouseStatus(1) == 0) {
      std::string key = KitInkey();
      if (key == "\r") break;
      if (key == "\x1b") {
        QuestionResult = 0;
        break;
      }
      if (key.size() == 2 && key[0] == 0) {
        int step = 0;
        if (key[1] == 75 || key[1] == 72) step = 2;  // one to the left, wrapping
        if (key[1] == 77 || key[1] == 80) step = 1;
        if (step) {
          KitMouseHide();
          KitSelectArea(QuestionResult);
          KitDrawButton(1, 3, 8, kQuestionButtons[QuestionResult].caption);
          QuestionResult = (QuestionResult + step) % 3;
          DrawHighlighted(QuestionResult, 1, kQuestionButtons[QuestionResult].caption);
          KitMouseShow();
        }
      }
    } else {
      int area = KitMouseArea();
      if (area >= 0 && area <= 2) {
        QuestionResult = area;
        break;
      }
    }
  }
  FlashButton(QuestionResult, kQuestionButtons[QuestionResult].caption);
  DisableAreas(0, 2);
  KitMouseHide();
  KitRestoreRect(0);
  KitDropRect(0);
}
