// The record editor: it has no text buffer, it edits the screen cells of one
// field in place and returns its exit code (an EditExitCode).
#include "editor/editor.h"

#include <string>
#include <string_view>
#include <utility>

#include "editor/lineedit.h"
#include "errors/errors.h"
#include "exchange/exchange.h"
#include "globals.h"
#include "host/pc_keys.h"
#include "kit/areas.h"
#include "kit/colours.h"
#include "kit/desktop.h"
#include "kit/input.h"
#include "kit/machine.h"
#include "kit/screen.h"
#include "kit/text.h"
#include "text/cp437.h"
#include "ui/state.h"
#include "ui/ui.h"

namespace {

// Area numbers of the editor's buttons.
constexpr int kRowArea = 1, kColArea = 2, kQuitArea = 3, kTakeOverArea = 4, kOnArea = 8,
              kOffArea = 9, kLastwordArea = 10, kImportArea = 11, kPrintArea = 12,
              kInsertArea = 15;

// Captions that more than one table or drawing uses (UTF-8).
constexpr const char* kTakeOverCaption = "Daten übernehmen";
constexpr const char* kImportCaption = "Import";
constexpr const char* kLastwordCaption = "Lastword";

// In the order they are defined at the start of a call.
constexpr KitButton kButtons[] = {
    {kInsertArea, {200, 2, 305, 16}, kBlack, "INSERT = ein", 13},
    {kRowArea, {5, 2, 90, 16}, kBlack, "", kKitDefineOnly},
    {kColArea, {5, 17, 90, 31}, kBlack, "", kKitDefineOnly},
    {kQuitArea, {19, 327, 108, 345}, kBlack, "QUIT Edit"},
    {kTakeOverArea, {131, 310, 375, 325}, kBlack, kTakeOverCaption},
    {kOnArea, {390, 328, 440, 345}, kBlack, "", kKitDefineOnly},
    {kOffArea, {454, 328, 504, 345}, kBlack, "", kKitDefineOnly},
    {kLastwordArea, {390, 310, 504, 325}, kBlack, kLastwordCaption, 13},
    {kImportArea, {131, 328, 240, 345}, kBlack, kImportCaption},
    {kPrintArea, {248, 328, 375, 345}, kBlack, "Blatt Drucken"},
};

static_assert(kButtons[0].area == kInsertArea);

// The bottom group that F9 cycles through and F10 runs, with the captions
// used when the switch display redraws them (the print button's differs from
// its first drawing: lower-case d).
struct GroupButton {
  int id;
  const char* caption;  // UTF-8
};
constexpr GroupButton kGroup[] = {
    {kTakeOverArea, kTakeOverCaption},
    {kImportArea, kImportCaption},
    {kPrintArea, "Blatt drucken"},
};

// The caption of an area as first drawn and flashed.
std::string Caption(int area) { return KitCaption(*KitFindButton(kButtons, area)); }

int GroupIndex(int id) {
  for (int i = 0; i < 3; ++i)
    if (kGroup[i].id == id) return i;
  return 0;
}

// The field's cells on the screen.
class ScreenCells : public CellGrid {
 public:
  explicit ScreenCells(int colour) : colour_(colour) {}
  int Get(int row, int col) override { return KitReadCell(row, col); }
  void Put(int row, int col, int code) override {
    KitTextColor(colour_, kBlack);
    KitPrintCell(row, col, code == 0 ? std::string(" ") : std::string(1, static_cast<char>(code)));
  }
  void Bell() override { KitBeep(); }

 private:
  int colour_;
};

// The call state of one EditField call.
struct Editor {
  explicit Editor(ScreenState& state) : s(state) {}
  ScreenState& s;
  EditState st;
  int FieldColour = 15;
  int SelectedButton = kTakeOverArea;
  int CursorChar = 0;
  ScreenCells cells{15};
  KitInputMap input{{}, KitTrigger::kHeld, -1, false, true};  // keys read by OnKey and OnExtendedKey; pastes type
  int exit = kEditQuit;  // an EditExitCode: how the field was left
};

enum class Next { kPass, kTop, kEnd };

// Text was typed (or pasted) since the current RecordTyping began.
bool g_typed = false;

// The close question of RecordTyping; true ends the program.
bool EndDespiteTypedText() {
  if (!g_typed) return true;
  KitStateKept kept;
  // Wider than the usual box: the first line has 34 characters.
  return QuestionBox(170, 150, Utf8ToCp437("Die Eingabe ist nicht gespeichert."),
                     Utf8ToCp437("MERVIK trotzdem beenden?"), "[1] = Ja          [2] = Nein", 300) == 1;
}

void ShowCursor(Editor& e) {
  int row = e.st.CursorRow, col = e.st.CursorCol;
  e.CursorChar = KitReadCell(row, col);
  int x = 8 * (col - 1), y = 14 * (row - 1);
  KitFillBox(x, y + 1, x + 7, y + 13, kGreen);
  if (e.CursorChar != 0) KitPrintAt(row, col, e.FieldColour, std::string(1, char(e.CursorChar)));
  KitSelectArea(kRowArea);
  KitDrawButton(13, 3, 8, "Zeile:" + NumText(row - 3));
  KitSelectArea(kColArea);
  KitDrawButton(13, 3, 8, "Spalte:" + NumText(col - 1));
}

// The cursor cell shows its character again, so it reads back as it.
void HideCursor(Editor& e) { e.cells.Put(e.st.CursorRow, e.st.CursorCol, e.CursorChar); }

void DrawSwitches(Editor& e) {
  DrawHighlighted(kLastwordArea, 13, kLastwordCaption);
  DrawHighlighted(e.SelectedButton, 1, Utf8ToCp437(kGroup[GroupIndex(e.SelectedButton)].caption));
  bool on = e.s.LastwordOn == 1;
  KitSelectArea(kOnArea);
  KitSetColor(on ? 15 : 0);
  KitDrawButton(on ? 4 : 1, 3, 8, "AN");
  KitSelectArea(kOffArea);
  KitSetColor(on ? 0 : 15);
  KitDrawButton(on ? 1 : 4, 3, 8, "AUS");
  KitSetColor(kBlack);
  KitPause(100);
}

void PrintPage(ScreenState& s) {
  KitMouseHide();
  s.ActivityCode = kActivityEditorPrint;
  KitPrinterLine("MERVIK-Editorausdruck");
  KitPrinterLine(std::string(21, '-'));
  KitPrinterLine("");
  for (int row = 4; row <= 21; ++row) KitPrinterLine(PrintedScreenRow(row));
  KitPrinterEnd(s.Topic() + " Blatt");
}

void LeaveEditScreen() {
  DisableAreas(0, 12);
  KitMouseHide();
  KitFillBox(19, 327, 108, 345, kRed);
  KitFillBox(131, 310, 632, 345, kRed);
  KitFillBox(5, 2, 90, 31, kRed);
}

Next Leave(Editor& e, int exit_code) {
  LeaveEditScreen();
  e.exit = exit_code;
  return Next::kEnd;
}

// Esc and "QUIT Edit"; Alt+U and "Daten übernehmen": with the press feedback.
Next FlashAndLeave(Editor& e, int area) {
  HideCursor(e);
  FlashButton(area, Caption(area));
  return Leave(e, area == kQuitArea ? kEditQuit : kEditTakeOver);
}

Next ImportRule(ScreenState& s) {
  s.ActivityCode = kActivityEditorImport;
  if (s.ChangeMode == 1)
    MessageBox(200, 100, "Funktion nur bei", "Datenneueingabe", Utf8ToCp437("ausführbar."));
  else
    ImportRecords(s);
  return Next::kTop;
}

Next SwitchesChanged(Editor& e) {
  KitMouseHide();
  HideCursor(e);
  DrawSwitches(e);
  return Next::kTop;
}

Next OnMouse(Editor& e, int area) {
  switch (area) {
    case kQuitArea:
    case kTakeOverArea:
      return FlashAndLeave(e, area);
    case kOnArea:
    case kOffArea:
      e.s.LastwordOn = area == kOnArea ? 1 : 0;
      return SwitchesChanged(e);
    case kImportArea:
      HideCursor(e);
      FlashButton(kImportArea, Caption(kImportArea));
      return ImportRule(e.s);
    case kPrintArea:
      FlashButton(kPrintArea, Caption(kPrintArea));
      HideCursor(e);
      PrintPage(e.s);
      return Next::kTop;
    default:
      return Next::kPass;  // on to the keyboard
  }
}

// A cell operation between hiding and showing the cursor.
template <class F>
Next Edit(Editor& e, F&& op) {
  HideCursor(e);
  op();
  ShowCursor(e);
  return Next::kPass;
}

Next OnExtendedKey(Editor& e, int scan) {
  switch (scan) {
    case kScanAltU:
      return FlashAndLeave(e, kTakeOverArea);
    case kScanF8:
      e.s.LastwordOn = 1 - e.s.LastwordOn;
      return SwitchesChanged(e);
    case kScanF9: {
      int i = GroupIndex(e.SelectedButton);
      NormalFrameColors();
      KitSelectArea(kGroup[i].id);
      KitDrawButton(1, 3, 8, Utf8ToCp437(kGroup[i].caption));
      e.SelectedButton = kGroup[(i + 1) % 3].id;
      return SwitchesChanged(e);
    }
    case kScanF10:
      HideCursor(e);
      if (e.SelectedButton == kTakeOverArea) return Leave(e, kEditTakeOver);
      if (e.SelectedButton == kImportArea) return ImportRule(e.s);
      PrintPage(e.s);
      return Next::kTop;
    case kScanIns:
      e.st.InsertMode = 1 - e.st.InsertMode;
      KitMouseHide();
      // Defined again: the import dialog's format chooser borrows area 15.
      KitDefineArea(kButtons[0].r, kBlack, kInsertArea);
      KitDrawButton(13, 3, 8, e.st.InsertMode == 1 ? "INSERT = ein" : "INSERT = aus");
      return Next::kPass;
    case kScanDel:
      g_typed = true;
      return Edit(e, [&] { DeleteChar(e.st, e.cells); });
    case kScanHome:
    case kScanUp:
    case kScanLeft:
    case kScanRight:
    case kScanEnd:
    case kScanDown:
      return Edit(e, [&] { MoveCursor(e.st, e.cells, scan); });
    default:
      return Edit(e, [] {});
  }
}

Next OnKey(Editor& e, int k) {
  switch (k) {
    case 27:
      return FlashAndLeave(e, kQuitArea);
    case 13:
      if (e.st.FirstRow == e.st.LastRow) {
        HideCursor(e);
        e.exit = kEditOtherField;
        return Next::kEnd;
      }
      return Edit(e, [&] { NewRow(e.st, e.cells); });
    case 9:
      HideCursor(e);
      e.exit = kEditOtherField;
      return Next::kEnd;
    case 8:
      g_typed = true;
      return Edit(e, [&] { BackspaceChar(e.st, e.cells); });
    default:
      g_typed = true;
      return Edit(e, [&] { TypeChar(e.st, e.cells, k); });
  }
}

// One pass of the event loop.
Next Pass(Editor& e) {
  KitMouseShow();
  const KitInput in = [&e] {
    // Ctrl+C copies the page; the cursor cell is read with its character.
    KitCopyFrom copy([&e] {
      HideCursor(e);
      std::string text = ShownRecordUtf8();
      ShowCursor(e);
      return text;
    });
    return KitNextInput(e.input);
  }();
  if (KitButtonDown(in)) {
    // The left button alone acts; the keys are read beside any button.
    if (in.buttons == 1) {
      Next n = OnMouse(e, in.area);
      if (n != Next::kPass) return n;
    }
    e.input.keys_next = true;
    return Next::kPass;
  }
  if (in.kind != KitEvent::kKey) return Next::kPass;
  const std::string& key = in.key;
  KitMouseHide();
  if (key.size() == 2 && key[0] == 0) return OnExtendedKey(e, static_cast<unsigned char>(key[1]));
  return OnKey(e, static_cast<unsigned char>(key[0]));
}

}  // namespace

int EditField(ScreenState& s, int& last_row, int& first_row, int& last_col, int& first_col,
              int& cursor_row, int& cursor_col, int& field_colour) {
  Editor e(s);
  e.st.LastwordOn = &s.LastwordOn;
  e.st.FirstRow = first_row;
  e.st.LastRow = last_row;
  e.st.FirstCol = first_col;
  e.st.LastCol = last_col;
  e.st.CursorRow = cursor_row;
  e.st.CursorCol = cursor_col;
  e.FieldColour = field_colour;
  e.cells = ScreenCells(field_colour);

  KitMouseHide();
  KitDrawButtons(kButtons);
  DrawSwitches(e);

  // The editor's safe point: after a reported error (printing, import) the
  // loop starts again at its top with the call state as it was.
  bool top = true, done = false;
  while (!done) {
    bool ok = Guarded(SafePoint::kEditor, s.ActivityCode, [&] {
      if (top) {
        ShowCursor(e);
        top = false;
      }
      Next n = Pass(e);
      if (n == Next::kTop) top = true;
      if (n == Next::kEnd) done = true;
    });
    if (!ok) top = true;
  }

  s.ActivityCode = kActivityMenu;
  KitFillBox(199, 1, 306, 17, kRed);
  cursor_row = e.st.CursorRow;
  cursor_col = e.st.CursorCol;
  return e.exit;
}

namespace {

// A field's rectangle and colour; every call starts at its top-left cell.
int EditWholeField(ScreenState& s, int first_row, int last_row, int first_col, int last_col, int colour) {
  KitTextColor(colour, kBlack);
  int cursor_row = first_row, cursor_col = first_col;
  return EditField(s, last_row, first_row, last_col, first_col, cursor_row, cursor_col, colour);
}

}  // namespace

void WordWrapOn(ScreenState& s) { s.LastwordOn = 1; }

int EditKeywordField(ScreenState& s) { return EditWholeField(s, 4, 4, 16, 75, 14); }

int EditTextField(ScreenState& s) { return EditWholeField(s, 5, 21, 2, 79, 15); }

RecordTyping::RecordTyping() : outer_typed_(std::exchange(g_typed, false)), ask_(EndDespiteTypedText) {}

RecordTyping::~RecordTyping() { g_typed = outer_typed_; }
