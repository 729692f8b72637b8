// The mouse and its areas 0..99, and the buttons of a screen's table;
// KitStateKept puts a screen's kit state back after a box.
#pragma once
#include <memory>
#include <span>
#include <string>

// ---- mouse ---------------------------------------------------------------
int KitMouseReset();       // -1 when a mouse exists, else 0
void KitMouseShow();       // pointer on / off: a switch, not a counter (only a change
void KitMouseHide();       // reaches the host); starts off, every wait for input turns it on
int KitMouseStatus(int n); // 1: buttons (bit 0 left, bit 1 right; a paced poll), 2: x, 3: y

// ---- mouse areas 0..99 ---------------------------------------------------
void KitDefineArea(int x1, int y1, int x2, int y2, int colour, int id);
void KitSelectArea(int id);
void KitDisableArea(int id);
void KitEnableArea(int id);
int KitMouseArea();        // lowest active id containing the pointer, else -1
bool KitAreaActive(int id);  // for tests

// ---- areas and buttons of a screen's table ---------------------------------
struct KitRect {
  int x1, y1, x2, y2;  // corners included
};
// One area of a screen: its number, rectangle, colour, caption (UTF-8
// source text, drawn in code page 437; "" for an area without one) and the
// frame style it is drawn with (kKitDefineOnly: an area drawn elsewhere).
constexpr int kKitDefineOnly = -1;
struct KitButton {
  int area;
  KitRect r;
  int colour = 0;
  const char* caption = "";
  int style = 1;
};
void KitDefineArea(const KitRect& r, int colour, int id);
// Defines the area of b and draws it as a button (font 3, size 8) unless
// its style is kKitDefineOnly.
void KitDrawButton(const KitButton& b);
// Defines and draws a table of buttons, in order.
void KitDrawButtons(std::span<const KitButton> buttons);
// The caption of b in code page 437.
std::string KitCaption(const KitButton& b);
// The button of a table that defines `area` once the table is drawn (the
// last one that defines it); nullptr when none does.
const KitButton* KitFindButton(std::span<const KitButton> buttons, int area);

// Keeps the mouse areas, the current rectangle and colour, the frame and
// text colours and the pointer switch, and puts them back when it ends: a
// box drawn over a screen that goes on afterwards as it was.
class KitStateKept {
 public:
  KitStateKept();
  ~KitStateKept();
  KitStateKept(const KitStateKept&) = delete;
  KitStateKept& operator=(const KitStateKept&) = delete;
 private:
  struct Copy;
  std::unique_ptr<Copy> copy_;
};
