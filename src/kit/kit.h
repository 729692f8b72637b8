// The graphics kit: screen memory, fonts, mouse areas, drawing, input line,
// saved regions, PCX pictures and the DOS-like services the program uses.
// Everything draws into screen memory; the host only shows it.
#pragma once
#include <cstdint>
#include <ctime>
#include <span>
#include <functional>
#include <memory>
#include <string>

#include "host/host.h"
#include "host/run_error.h"

// ---- screen memory -------------------------------------------------------
struct ScreenMemory {
  uint8_t pixels[kVideoHeight][kScreenWidth];  // colour indices 0..15
  Rgb palette[16];
  bool dirty;
};
ScreenMemory& KitScreen();
// The standard EGA palette (the screen's until a picture sets one).
extern const Rgb kEgaPalette[16];

// ---- fonts -------------------------------------------------------------
// Glyph rows of code page 437, bit 7 = leftmost pixel.
const uint8_t* KitGlyph8x14(int code);  // 14 bytes
const uint8_t* KitGlyph8x8(int code);   // 8 bytes

// ---- start and mouse ---------------------------------------------------
void KitInit();            // clears screen memory, areas, region stack; EGA palette
int KitMouseReset();       // -1 when a mouse exists, else 0
void KitMouseShow();       // pointer on / off (a plain switch, not a counter:
void KitMouseHide();       // the program hides more often than it shows; starts off)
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

// ---- input: the next event, mapped to an area ------------------------------
// A key as a number: one byte as itself, NUL + scan code as KitScan(scan).
constexpr int KitScan(int scan) { return 256 + scan; }
int KitKeyCode(const std::string& key);  // -1 for "" and anything else
struct KitKeyArea {
  int key;   // a KitKeyCode
  int area;
};
// What makes a mouse button an event of the screen:
// kHeld: every poll with a button down (a held button repeats); keys count
//        only while no button is down.
// kPress: only a new press; a button already down when the screen started,
//         or still down after its press, lets keys through.
enum class KitTrigger { kHeld, kPress };
// The screen's table; `buttons` keeps the buttons of the last poll.
struct KitInputMap {
  std::span<const KitKeyArea> keys;
  KitTrigger trigger = KitTrigger::kHeld;
  int buttons = -1;  // -1: not polled yet (kPress takes it for held)
  // The next call goes straight on to the keys: set after a release, and by
  // a screen that reads the keys beside a held button.
  bool keys_next = false;
  // A text field: pasted text arrives as its keys.
  bool text_field = false;
};
// kTimeout: nothing came within the wait. A new event kind goes before it.
enum class KitEvent { kKey, kPress, kHeld, kRelease, kTimeout };
struct KitInput {
  KitEvent kind = KitEvent::kTimeout;
  int area = -1;      // keys: from the map; buttons: the area under the pointer
  std::string key;    // kKey: the key's bytes
  int buttons = 0;    // kPress, kHeld: bit 0 left, bit 1 right
  int x = 0, y = 0;   // the pointer at the event
};
// A button is down: the event a kHeld screen acts on.
inline bool KitButtonDown(const KitInput& in) {
  return in.kind == KitEvent::kPress || in.kind == KitEvent::kHeld;
}
constexpr int kKitWaitMs = 20;
// Shows the pointer, polls the buttons (a poll with a button held is paced
// by the host's PollWait), then the keys; with neither, presents the screen
// and waits for the next host event at most timeout_ms. A release is
// reported once, and the call after it goes straight on to the keys.
KitInput KitNextInput(KitInputMap& map, int timeout_ms = kKitWaitMs);

// ---- colours and frames ------------------------------------------------
void KitSetColor(int c);
void KitSetFrameColors(int shadow, int face, int light, int outline);
void KitFrameScheme(int n);   // 1: 1,9,7  4: 8,7,15
void KitDrawFrame(int style); // 0, 1, 3, 4, 13 on the current rectangle
void KitDrawButton(int style, int font, int size, const std::string& text);

// ---- text --------------------------------------------------------------
// font 3/size 8: 8 x 8; font 2/size 14: 8 x 14. Glyph pixels only.
void KitTextOut(int y, int x, int colour, int font, int size, const std::string& text);
// Text at a cell (row, col from 1), 8 x 14 font, glyph pixels only.
void KitPrintAt(int row, int col, int colour, const std::string& text);
// The program's ordinary cell printing: foreground on background, each cell
// filled first, so a written blank clears the cell.
void KitTextColor(int fg, int bg);
void KitPrintCell(int row, int col, const std::string& text);
// The character shown in a cell: its 8 x 14 pixels (not 0 = set) matched
// against the font; 0 for an empty or unmatched cell.
int KitReadCell(int row, int col);
// One-line input at a cell, drawn in XOR with a blinking "_" cursor.
// Enter returns the text, Esc the one-character text of code 27, Backspace
// deletes, reaching maxlen returns at once. A paste is typed into it.
std::string KitInputLine(int row, int col, int colour, int maxlen, int mode,
                         const std::string& prompt);

// ---- plain drawing -------------------------------------------------------
void KitFillBox(int x1, int y1, int x2, int y2, int colour);  // corners sorted, clipped
void KitLine(int x1, int y1, int x2, int y2, int colour);
void KitPset(int x, int y, int colour);

// ---- scrolling, copying, shading, saved regions --------------------------
void KitSetScrollStep(int lines);
void KitScrollUp(int n);     // the current rectangle; freed lines get the current colour
void KitScrollDown(int n);
void KitCopyRect(int x1, int y1, int x2, int y2, int x, int y);  // rows 350.. off-screen
void KitShadeRect(int x1, int y1, int x2, int y2);  // 0-6,8 -> 0; 7 -> 8; 9-15 -> c-8
void KitSaveRect(int x1, int y1, int x2, int y2);   // push (whole 8-pixel columns)
void KitRestoreRect(int n);  // n = 0 newest: redraw (the region stays); empty stack: nothing
void KitDropRect(int n);     // remove without drawing (callers pair it with a restore)
int KitSavedRegions();       // for tests

// ---- pictures ------------------------------------------------------------
// 16-colour PCX at row y, column 8 * xbyte; flags 0xC0 takes its palette.
// A missing file draws nothing; a damaged one draws what it can.
void KitLoadPcx(int y, int xbyte, const std::string& file, int flags);
// Encodes the visible screen as a 16-colour PCX (4 planes, version 5).
std::string KitEncodePcx(const ScreenMemory& screen, int width, int height);

// ---- keyboard, time, sound, printer --------------------------------------
// One key without waiting: "" when none; one byte, or NUL + scan code.
// When nothing is pending the host may sleep a few milliseconds (no spinning).
// Throws ProgramEnd (host/run_error.h) when the desktop ends the program:
// at once after a signal; after the window's close request once the close
// question (KitAskBeforeClose) has answered true, or at once without one.
// A paste is not for this key read: what is left of one is dropped.
std::string KitInkey();
// KitInkey for a text field: a paste (Ctrl+V) comes out as the keys that
// type its text (PastedKeys in text/cp437.h), before any later key; at most
// kKitPasteMax of them.
std::string KitInkeyText();
constexpr size_t kKitPasteMax = 4096;
void KitPause(int ms);        // presents, then really pauses
uint64_t KitMillis();
std::time_t KitNow();
void KitBeep();
void KitPrinterLine(const std::string& cp437);  // raises 27/25/57 on failure
// Ends the printout titled `title` (code page 437) for the spooler's queue.
// While the spooler takes it the desktop's end requests are served as in a
// wait for a key (ProgramEnd abandons the job).
void KitPrinterEnd(const std::string& title);

// ---- the desktop: close question, copying, kept kit state -----------------
// While one lives, the window's close request first calls `ask` (at the next
// key read); true ends the program, false goes on. Signals never ask; a close
// request while the question is open is dropped, and so is the rest of a
// paste. Nested ones hide the outer one.
class KitAskBeforeClose {
 public:
  explicit KitAskBeforeClose(std::function<bool()> ask);
  ~KitAskBeforeClose();
  KitAskBeforeClose(const KitAskBeforeClose&) = delete;
  KitAskBeforeClose& operator=(const KitAskBeforeClose&) = delete;
 private:
  std::function<bool()> outer_;
};
// While one lives, Ctrl+C puts `text()` (UTF-8) on the desktop's clipboard
// (nothing when it is empty); without one Ctrl+C does nothing.
class KitCopyFrom {
 public:
  explicit KitCopyFrom(std::function<std::string()> text);
  ~KitCopyFrom();
  KitCopyFrom(const KitCopyFrom&) = delete;
  KitCopyFrom& operator=(const KitCopyFrom&) = delete;
 private:
  std::function<std::string()> outer_;
};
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

// ---- DOS services over Linux --------------------------------------------
// code 2: 0 when the file can be opened for reading; 3: change directory;
// 4: root of the drive named by the first letter. 0 or a DOS error number.
int KitDosCheck(int code, const std::string& path);
long KitDiskFree(const std::string& drive);  // free kilobytes; "" current drive
long KitFreeMemory();                         // free main memory in bytes, for display
