// The message box and the 1/2/Esc question box.
#include <string>

#include "globals.h"
#include "host/pc_keys.h"
#include "kit/areas.h"
#include "kit/colours.h"
#include "kit/input.h"
#include "kit/regions.h"
#include "kit/screen.h"
#include "kit/text.h"
#include "ui/ui.h"

namespace {

// Saved region, shadow, frame and the three lines shared by both boxes.
void DrawBoxBody(int x, int y, const std::string& l1, const std::string& l2,
                 const std::string& l3, int width = kBoxWidth) {
  KitMouseHide();
  // The saved rectangle is 5 wider on the left and 5 deeper than the frame, so it also covers the
  // shadow drawn below; otherwise the shadow would stay on screen after a restore.
  KitSaveRect(x - 5, y, x + width, y + 105);
  KitDefineArea(x, y, x + width, y + 100, kBlue, 0);
  KitShadeRect(x - 5, y + 5, x + width - 5, y + 105);
  KitSelectArea(0);
  KitDrawFrame(13);
  const std::string* lines[3] = {&l1, &l2, &l3};
  for (int i = 0; i < 3; ++i) KitTextOut(y + 10 + 20 * i, x + 10, kBlue, 2, 14, *lines[i]);
}

// The buttons of the question box, placed from the box's corner.
constexpr KitButton kQuestionButtons[3] = {
    {0, {20, 75, 80, 95}, kBlack, "ESC"}, {1, {100, 75, 160, 95}, kBlack, "1"}, {2, {180, 75, 240, 95}, kBlack, "2"}};
// Key 27 is reported as area 0, the ESC button's number, so the key and a click on the button give
// the same answer.
constexpr KitKeyArea kEscIsEsc[] = {{27, 0}};

}  // namespace

void MessageBox(int x, int y, const std::string& l1, const std::string& l2,
                const std::string& l3) {
  DrawBoxBody(x, y, l1, l2, l3);
  // Area 0 was the whole box until here; from now on it is the OK button alone.
  KitDefineArea(x + 90, y + 75, x + 150, y + 95, kWhite, 0);
  KitDrawButton(1, 3, 8, "OK");
  ConfirmOk(false);
}

// Returns 0 for ESC, 1 or 2 for the other buttons. The buttons reach x + 240 whatever the width,
// so a narrower box would not enclose them.
int QuestionBox(int x, int y, const std::string& l1, const std::string& l2,
                const std::string& l3, int width) {
  KitMouseHide();
  int answer = 0;
  DrawBoxBody(x, y, l1, l2, l3, width);
  for (const KitButton& b : kQuestionButtons) {
    KitDefineArea(KitRect{x + b.r.x1, y + b.r.y1, x + b.r.x2, y + b.r.y2}, b.colour, b.area);
    KitDrawButton(1, 3, 8, KitCaption(b));
  }
  DrawHighlighted(answer, 1, KitCaption(kQuestionButtons[answer]));
  KitMouseShow();
  KitInputMap input{kEscIsEsc};
  for (;;) {
    const KitInput in = KitNextInput(input);
    if (KitButtonDown(in)) {
      // Area numbers double as answers and as indexes into kQuestionButtons; a click elsewhere
      // leaves the box open.
      if (in.area >= 0 && in.area <= 2) {
        answer = in.area;
        break;
      }
      continue;
    }
    if (in.kind != KitEvent::kKey) continue;
    if (in.area == 0) {
      answer = 0;
      break;
    }
    // Enter takes the highlighted button, which is ESC until an arrow key moves it.
    if (in.key == "\r") break;
    int step = 0;
    const int code = KitKeyCode(in.key);
    if (code == KitScan(kScanLeft) || code == KitScan(kScanUp)) step = 2;  // one to the left, wrapping
    if (code == KitScan(kScanRight) || code == KitScan(kScanDown)) step = 1;
    if (step) {
      KitMouseHide();
      // The old button is redrawn plain before answer changes, since answer still names it.
      KitSelectArea(answer);
      KitDrawButton(1, 3, 8, KitCaption(kQuestionButtons[answer]));
      // Adding 2 modulo 3 steps back without going negative: from 0 to 2, from 2 to 1.
      answer = (answer + step) % 3;
      DrawHighlighted(answer, 1, KitCaption(kQuestionButtons[answer]));
      KitMouseShow();
    }
  }
  FlashButton(answer, KitCaption(kQuestionButtons[answer]));
  DisableAreas(0, 2);
  KitMouseHide();
  // Puts back what DrawBoxBody saved.
  KitRestoreRect(0);
  KitDropRect(0);
  return answer;
}
