// The screens of storing a record: the typed screen taken over, the
// category choice of a new record, the status texts; the store writes it.
#include <cmath>
#include <string>

#include "editor/editor.h"
#include "globals.h"
#include "host/pc_keys.h"
#include "kit/areas.h"
#include "kit/colours.h"
#include "kit/input.h"
#include "kit/machine.h"
#include "kit/screen.h"
#include "kit/text.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/state.h"
#include "ui/ui.h"

namespace {

// The characters of `count` cells from (row, col); 0 for an empty cell.
std::string CellText(int row, int col, int count) {
  // The result has exactly `count` bytes: empty cells stay in it as zero bytes, and nothing is
  // trimmed at the end.
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>(KitReadCell(row, col + i));
  return s;
}

void StatusText(int row, int col, const std::string& text) { KitPrintAt(row, col, kBlack, text); }

// ---- the category choice of a new record ----------------------------------

constexpr int kPanelArea = 12, kCancelArea = 11;
// Continues the grid of the entries as an eleventh row: 49 + 25 * 10 = 299.
constexpr KitButton kCancelButton = {kCancelArea, {420, 299, 600, 319}, kBlack, "ABBRUCH"};
// The display column behind the panel.
constexpr ParkedBackground kPanelBackground{405, 44, 605, 334};

// Areas 0 to 12 take in the entries, the cancel button and the panel itself; the fill then wipes
// the status texts below the record.
void RemoveCategoryPanel() {
  DisableAreas(0, 12);
  kPanelBackground.Restore();
  KitFillBox(131, 310, 632, 349, kRed);
}

void DrawCategoryPanel(const std::string* titles) {
  KitMouseHide();
  // The background has to be parked before the first drawing, or RemoveCategoryPanel would put
  // back parts of the panel.
  kPanelBackground.Park();
  KitDefineArea(415, 44, 605, 324, kBlack, kPanelArea);
  KitShadeRect(405, 54, 595, 334);
  KitSelectArea(kPanelArea);
  KitDrawFrame(13);
  for (int i = 1; i <= kCategories; ++i) {
    // Entry 1 spans y 49 to 69, entry 2 starts at 74, and entry 10 spans 274 to 294.
    int y = 49 + 25 * (i - 1);
    // The area number is the category number, so ChooseCategory can return a clicked area as its
    // result.
    KitDefineArea(420, y, 600, y + 20, kBlack, i);
    KitDrawButton(1, 3, 8, titles[i]);
  }
  KitDrawButton(kCancelButton);
  DrawHighlighted(1, 1, titles[1]);
}

// 1..10 a category, 11 cancelled.
int ChooseCategory(const std::string* titles) {
  // Esc is reported with the cancel button's area, so key and click give the same result.
  static constexpr KitKeyArea kKeys[] = {{27, kCancelArea}};
  int highlighted = 1;
  KitMouseShow();
  KitInputMap input{kKeys};
  for (;;) {
    const KitInput in = KitNextInput(input);
    if (KitButtonDown(in)) {
      // The panel's own area 12 lies outside this range, so a click between the buttons chooses
      // nothing.
      if (in.area >= 1 && in.area <= kCancelArea) return in.area;
      continue;  // beside the entries
    }
    if (in.kind != KitEvent::kKey) continue;
    if (in.key == "\r") return highlighted;
    if (in.area == kCancelArea) return kCancelArea;
    const int code = KitKeyCode(in.key);
    if (code == KitScan(kScanUp) || code == KitScan(kScanDown)) {
      // The old entry is redrawn plain before `highlighted` moves on, as its number is still
      // needed for that.
      KitMouseHide();
      KitSelectArea(highlighted);
      KitDrawButton(1, 3, 8, titles[highlighted]);
      // The ends wrap: up from entry 1 goes to the last one, down from the last one to entry 1.
      if (code == KitScan(kScanUp))
        highlighted = highlighted == 1 ? kCategories : highlighted - 1;
      else
        highlighted = highlighted == kCategories ? 1 : highlighted + 1;
      DrawHighlighted(highlighted, 1, titles[highlighted]);
      KitMouseShow();
    }
  }
}

// Flashes the chosen entry once, about 200 ms in all, and leaves the mouse pointer hidden.
void ShowChosen(const std::string* titles, int c) {
  KitMouseHide();
  KitSelectArea(c);
  KitSetColor(kBlack);
  KitDrawButton(4, 3, 8, titles[c]);
  KitPause(100);
  KitSetColor(kWhite);
  KitDrawButton(1, 3, 8, titles[c]);
  KitPause(100);
}

}  // namespace

void TakeOverScreen(RecordText& record) {
  record.keyword = CellText(4, 16, kKeywordLength);
  for (int i = 1; i <= kLines; ++i) record.lines[i] = CellText(4 + i, 2, kLineLength);
}

int SaveNewRecord(ScreenState& s) {
  RecordText record;
  StatusText(23, 20, "Lese Daten");
  // Read before the category panel is drawn, because the panel covers part of the typed text.
  TakeOverScreen(record);
  StatusText(23, 31, "...ok");
  StatusText(24, 20, "Ihre Dateiauswahl");

  DrawCategoryPanel(s.TitleTable);
  int c = ChooseCategory(s.TitleTable);
  if (c == kCancelArea) {
    FlashButton(kCancelButton);
    RemoveCategoryPanel();
    // No pair has been opened yet, so a cancel leaves the files and the category count as they
    // were.
    return 0;  // the typed record is dropped
  }
  ShowChosen(s.TitleTable, c);
  StatusText(24, 38, "...ok");
  StatusText(25, 20, "Daten werden gespeichert");

  KitMouseHide();
  CategoryPair pair(s.Dir(), c);
  pair.Append(record);
  // The count follows the keyword file, as at start-up.
  s.SetCategoryCount(c, pair.KeywordCount());
  pair.Close();

  RemoveCategoryPanel();
  return c;
}

void SaveChangedRecord(ScreenState& s) {
  KitMouseHide();
  StatusText(24, 20,
             Utf8ToCp437("Ändere") + NumText(s.CurrentRecordNo) + ". Satz in " + s.TitleTable[s.CurrentCategory]);
  RecordText record;
  TakeOverScreen(record);
  // Written before the record area is cleared: if this throws, the clearing is not reached.
  s.OpenPair().Rewrite(s.CurrentRecordNo, record);
  ClearRecordArea();
  ShowKeywordLabel();
  ShowRecord(record);
  KitFillBox(131, 310, 632, 345, kRed);
  KitMouseShow();
}
