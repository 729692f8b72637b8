// Screen procedures, message and question boxes, file selection box, help.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "kit/buttons.h"  // FlashButton, ConfirmOk
#include "kit/colours.h"

class ScreenState;
struct RecordText;

// Normal and highlighted frame colours.
void NormalFrameColors();       // dark grey, light grey, white, black
void HighlightFrameColors();    // brown, yellow, white, black

// Hides the pointer for a scope and shows it again, also when an error unwinds.
struct PointerHidden {
  PointerHidden();
  ~PointerHidden();
  PointerHidden(const PointerHidden&) = delete;
  PointerHidden& operator=(const PointerHidden&) = delete;
};

void DisableAreas(int first, int last);
void EnableAreas(int first, int last);
void ScrollAreaUp(int area, int step, int times, int colour);
void ScrollAreaDown(int area, int step, int times, int colour);
// The typed text ("" for Enter alone); nothing when Esc cancelled it.
std::optional<std::string> InputPanel(int row, int frame, int field, int line, int prompt_colour,
                                      const std::string& prompt);
void ShowPanel(int row, int frame, int field, int line, int text_colour,
               const std::string& text);      // left on screen (region on the stack)
void ClearRecordArea();
// Draws a record: the keyword in yellow at row 4, lines 1..17 in white.
void ShowRecord(const RecordText& record);

// A rectangle of the screen parked in the invisible rows (from row 350,
// column 0) while a panel covers it; one value gives both copies.
struct ParkedBackground {
  int x1, y1, x2, y2;
  void Park() const;
  void Restore() const;
};
// The 25 x 80 text cells as UTF-8 lines (an empty cell as a blank), for
// snapshots and tests.
std::vector<std::string> ScreenRowsUtf8();
// Columns 2..79 of a screen row as printed: 78 characters, an empty cell as a blank.
std::string PrintedScreenRow(int row);
// The record on the screen (keyword cells of row 4, page rows 5..21) as
// UTF-8 text for the clipboard: the keyword, then lines 1 to k (k the last
// line that is not blank), trailing blanks cut, each line ended by LF.
std::string ShownRecordUtf8();
// "Thema: " and the state's topic.
void ShowThemeBar(const ScreenState& s);
void ShowKeywordLabel();
// Draws area `id` with the highlight colours, then sets the normal colours back.
void DrawHighlighted(int id, int style, const std::string& caption);

void MessageBox(int x, int y, const std::string& l1, const std::string& l2,
                const std::string& l3);
constexpr int kBoxWidth = 260;  // the message and question boxes
// Returns the answer: 0 Esc (or the first button), 1, 2.
int QuestionBox(int x, int y, const std::string& l1, const std::string& l2,
                const std::string& l3, int width = kBoxWidth);

// Modal file selection; returns the path chosen, "" when cancelled.
std::string FileSelectBox(int layout, int mode);
// A text for a field of `chars` characters, shortened as the file box's path
// line shows a long path: its first 3 characters, "....." and its last
// chars - 8 characters ("/tm.....name/"). A text that fits stays as it is.
std::string ShortenToField(const std::string& text, size_t chars);

// The help text, page by page (activity kActivityHelp).
void HelpViewer(ScreenState& s);
// The copy of a support file in data_path, else the installed one ("" when
// neither exists): mervik.pcx, mervik.doc.
std::string SupportFile(const std::string& data_path, const std::string& name);
