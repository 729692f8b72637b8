// Screen procedures shared by every screen.
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "dos/dos.h"
#include "globals.h"
#include "kit/areas.h"
#include "kit/colours.h"
#include "kit/input_line.h"
#include "kit/regions.h"
#include "kit/screen.h"
#include "kit/text.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/state.h"
#include "ui/ui.h"

// Draws what the screens share, such as panels, records and labels, and reads the text cells back
// as strings. Both kinds of panel go through DrawPanel, which hides the pointer and saves the
// background; InputPanel puts that background back, while ShowPanel leaves it saved. ShowRecord
// and ShownRecordUtf8 use the same rows and columns, so a change to one layout must be made in
// both.
void NormalFrameColors() { KitSetFrameColors(kDarkGrey, kLightGrey, kWhite, kBlack); }
void HighlightFrameColors() { KitSetFrameColors(kBrown, kYellow, kWhite, kBlack); }

// Ends with the normal colours, not the ones set before the call, so a caller with other frame
// colours must set them again.
void DrawHighlighted(int id, int style, const std::string& caption) {
  HighlightFrameColors();
  KitSelectArea(id);
  KitDrawButton(style, 3, 8, caption);
  NormalFrameColors();
}

PointerHidden::PointerHidden() { KitMouseHide(); }
PointerHidden::~PointerHidden() { KitMouseShow(); }

// Both ends are included: 97 to 99 disables three areas.
void DisableAreas(int first, int last) {
  KitMouseHide();
  for (int n = first; n <= last; ++n) KitDisableArea(n);
  KitMouseShow();
}

void EnableAreas(int first, int last) {
  KitMouseHide();
  for (int n = first; n <= last; ++n) KitEnableArea(n);
  KitMouseShow();
}

static void ScrollArea(bool up, int area, int step, int times, int colour) {
  KitMouseHide();
  KitSelectArea(area);
  KitSetColor(colour);
  KitSetScrollStep(step);
  if (up)
    KitScrollUp(times);
  else
    KitScrollDown(times);
}

void ScrollAreaUp(int area, int step, int times, int colour) {
  ScrollArea(true, area, step, times, colour);
}

void ScrollAreaDown(int area, int step, int times, int colour) {
  ScrollArea(false, area, step, times, colour);
}

// Steps 3 to 7 of the input panel: the saved, shaded panel with its text.
static void DrawPanel(int row, int frame, int field, int line, int text_colour,
                      const std::string& text) {
  KitMouseHide();
  // Text rows are 14 pixels high: row 10 gives y = 126, and the input line on row 11 starts at
  // 140, inside the field box from 139 to 156.
  int y = (row - 1) * 14;
  // Saved before the shade and the boxes are drawn, so that the copy holds the untouched
  // background.
  KitSaveRect(50, y, 585, y + 47);
  KitShadeRect(50, y + 5, 585, y + 47);
  KitFillBox(55, y, 590, y + 42, frame);
  KitFillBox(60, y + 13, 585, y + 30, field);
  KitLine(55, y, 590, y, line);
  KitLine(590, y, 590, y + 42, line);
  KitLine(60, y + 30, 585, y + 30, line);
  KitLine(585, y + 13, 585, y + 30, line);
  KitTextOut(y + 3, 79, text_colour, 3, 8, text);
}

std::optional<std::string> InputPanel(int row, int frame, int field, int line, int prompt_colour,
                                      const std::string& prompt) {
  // XORing the colour passed below with the field colour gives t back: field 1 passes 14 (t = 15),
  // field 7 passes 9 (t = 14). For other fields t stays 0 and the field colour itself is passed.
  int t = 0;
  if (field >= 0 && field <= 6)
    t = 15;
  else if (field == 7)
    t = 14;
  DrawPanel(row, frame, field, line, prompt_colour, prompt);
  const std::string typed = KitInputLine(row + 1, 10, field ^ t, 60, kInputAnyCharacter, " ");
  KitRestoreRect(0);
  KitDropRect(0);
  KitMouseShow();
  if (typed.size() == 1 && typed[0] == 27) return std::nullopt;  // the input line's answer to Esc
  return typed;
}

void ShowPanel(int row, int frame, int field, int line, int text_colour,
               const std::string& text) {
  DrawPanel(row, frame, field, line, text_colour, text);
  KitMouseShow();
}

void ClearRecordArea() {
  KitMouseHide();
  KitFillBox(7, 36, 632, 295, kBlack);
  KitMouseShow();
}

void ShowRecord(const RecordText& record) {
  KitMouseHide();
  KitTextColor(kYellow, kBlack);
  KitPrintCell(4, 16, record.keyword);
  KitTextColor(kWhite, kBlack);
  for (int i = 1; i <= kLines; ++i) KitPrintCell(4 + i, 2, record.lines[i]);
  KitMouseShow();
}

// Each Park writes from the same corner, so a second one before Restore overwrites the first.
void ParkedBackground::Park() const { KitCopyRect(x1, y1, x2, y2, 0, kScreenHeight); }

void ParkedBackground::Restore() const {
  KitCopyRect(0, kScreenHeight, x2 - x1, kScreenHeight + y2 - y1, x1, y1);
}

std::string PrintedScreenRow(int row) {
  std::string line;
  line.reserve(78);
  for (int col = 2; col <= 79; ++col) {
    int code = KitReadCell(row, col);
    line += code == 0 ? ' ' : static_cast<char>(code);
  }
  return line;
}

std::string ShownRecordUtf8() {
  auto utf8 = [](const std::string& cells) {
    // For an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
    // empty.
    return Cp437ToUtf8(cells.substr(0, cells.find_last_not_of(' ') + 1));
  };
  std::string lines[kLines + 1];
  // The row string starts at column 2, so column 16 is index 14.
  lines[0] = utf8(PrintedScreenRow(4).substr(16 - 2, kKeywordLength));  // columns 16..75
  int k = 0;
  for (int i = 1; i <= kLines; ++i) {
    lines[i] = utf8(PrintedScreenRow(4 + i));
    if (!lines[i].empty()) k = i;
  }
  std::string text;
  for (int i = 0; i <= k; ++i) text += lines[i] + "\n";
  return text;
}

std::vector<std::string> ScreenRowsUtf8() {
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) {
    std::string line;
    for (int col = 1; col <= 80; ++col) {
      int code = KitReadCell(row, col);
      line += code == 0 ? std::string(" ") : Cp437ToUtf8(std::string(1, char(code)));
    }
    rows.push_back(line);
  }
  return rows;
}

void ShowThemeBar(const ScreenState& s) {
  KitMouseHide();
  KitDefineArea(320, 2, 632, 16, kYellow, 0);
  // Only the label is converted; the topic is appended as it is, so it has to be in CP437 already.
  KitDrawButton(13, 3, 8, Utf8ToCp437("Thema: ") + s.Topic());
  KitMouseShow();
}

void ShowKeywordLabel() {
  KitMouseHide();
  KitPrintAt(4, 2, kYellow, "Stichwort   :");
  KitMouseShow();
}

// The data directory's copy wins; else the installed copy; else the copy of
// the build or source tree (a program started from its build tree).
std::string SupportFile(const std::string& data_path, const std::string& name) {
  // data_path is joined without a slash and must end in one.
  const std::string candidates[] = {
      data_path + name,
      std::string(MERVIK_SHARE_DIR) + "/" + name,
      std::string(MERVIK_BUILD_DATA_DIR) + "/" + name,
      std::string(MERVIK_SOURCE_DATA_DIR) + "/" + name,
  };
  // A copy that exists but cannot be read is passed over for the next.
  for (const auto& c : candidates) {
    if (c.empty()) continue;
    if (FileReadable(c)) return c;
  }
  return "";
}
