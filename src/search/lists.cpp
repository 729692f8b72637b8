// The pick lists: the hit list of all categories, the hit list of one
// category and the keyword list. One mechanism, three layouts.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "dos/dos.h"
#include "globals.h"
#include "host/pc_keys.h"
#include "kit/areas.h"
#include "kit/colours.h"
#include "kit/input.h"
#include "kit/machine.h"
#include "kit/regions.h"
#include "kit/screen.h"
#include "kit/text.h"
#include "search/engine.h"
#include "search/search.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/state.h"
#include "ui/ui.h"

namespace {

// The 17 rows of 10 pixels from row 68 end at 237, which is also the bottom of each list rectangle
// in kLayouts, so the three constants and those rectangles change together.
constexpr int kRows = 17;        // visible rows
constexpr int kTopRow = 68;      // pixel row of the first visible row
constexpr int kRowHeight = 10;
constexpr int kNormalColour = 9;   // the panel face
constexpr int kBandColour = 0;
constexpr int kEdgeColour = 7;
constexpr int kTextColour = 14;
// Build copies the screen under the panel to this row at column 0, and ParkBack fetches it from
// there. There is one such place, so building another list overwrites what was parked.
constexpr int kParkY = 350;      // panels are parked in the invisible rows

// The numbers are consecutive because areas are disabled as a range ending at kAreaUp. kAreaW is
// the lowest, so the keyword list, which has no such button, can begin its range at kAreaList.
constexpr int kAreaW = 95, kAreaList = 96, kAreaEsc = 97, kAreaDown = 98, kAreaUp = 99;
// Codes 31 and 30 are the down and up triangles of code page 437; the 0 ends the string.
const char kDownCaption[] = {31, 0};
const char kUpCaption[] = {30, 0};

// All positions are screen pixels. The parked rectangle must enclose both panel and shadow, since
// putting it back is what removes them.
struct ListLayout {
  KitRect parked;
  bool shaded;
  KitRect shadow;
  KitRect panel;
  KitButton buttons[4];
  int button_count;
  KitRect list;
  int head_x, head_y, head_colour;
  // The band begins one pixel left of the list rectangle, so it is not wholly inside the list's
  // area.
  int band_x1, band_x2;
  bool title_rows;     // title, record number, ".Satz"; else entry number and keyword
  int row_x[3];
  bool status_panel;
  int first_area;      // the areas first_area..99 are this screen's
};

// Indexed by the value of ListKind, so the order here must follow that enumeration. The keyword
// list's fourth button is a filler that button_count keeps from being drawn.
constexpr ListLayout kLayouts[3] = {
    // all-categories hit list
    {{150, 60, 440, 265}, true, {150, 65, 435, 265}, {155, 60, 440, 260},
     {{kAreaEsc, {160, 242, 190, 257}, kBlack, "ESC"},
      {kAreaDown, {195, 242, 225, 257}, kBlack, kDownCaption},
      {kAreaUp, {230, 242, 260, 257}, kBlack, kUpCaption},
      {kAreaW, {265, 242, 295, 257}, kBlack, "W"}},
     4, {160, 68, 435, 237}, 320, 245, 14, 159, 435, true, {160, 320, 370}, true, kAreaW},
    // one-category hit list
    {{50, 60, 590, 265}, true, {50, 65, 585, 265}, {55, 60, 590, 260},
     {{kAreaEsc, {60, 242, 90, 257}, kBlack, "ESC"},
      {kAreaDown, {95, 242, 125, 257}, kBlack, kDownCaption},
      {kAreaUp, {130, 242, 160, 257}, kBlack, kUpCaption},
      {kAreaW, {165, 242, 195, 257}, kBlack, "W"}},
     4, {60, 68, 585, 237}, 220, 245, 14, 59, 585, false, {60, 108, 0}, false, kAreaW},
    // keyword list
    {{50, 60, 590, 265}, false, {0, 0, 0, 0}, {55, 60, 590, 260},
     {{kAreaEsc, {60, 242, 90, 257}, kBlack, "ESC"},
      {kAreaDown, {95, 242, 125, 257}, kBlack, kDownCaption},
      {kAreaUp, {130, 242, 160, 257}, kBlack, kUpCaption},
      {0, {0, 0, 0, 0}, kBlack, ""}},
     3, {60, 68, 585, 237}, 170, 250, 15, 59, 585, false, {60, 108, 0}, false, kAreaList},
};

class PickList {
 public:
  PickList(const ScreenState& s, ListKind kind, const PickEntries& entries, const std::string& term)
      : s_(s), kind_(kind), layout_(kLayouts[static_cast<int>(kind)]), entries_(entries), term_(term),
        count_(entries.Count()) {}

  ListEnd Run();
  const PickedRecord& Picked() const { return picked_; }

 private:
  bool IsHitList() const { return kind_ != ListKind::kKeywords; }
  std::string Heading() const;
  void DrawTexts(int k, int y) const;
  void RedrawPreviousNormally() const;
  void Highlight(int k, int y);
  void ShowKeyword(int k) const;
  void Build();
  void ParkBack() const;
  void RemoveStatusPanel() const;
  bool Open(int k);   // false when the entry's record is not there
  void Leave();
  void NewSearch();
  void Down();
  void Up();
  bool Click(int y);   // true when the entry clicked at pixel row y is opened

  const ScreenState& s_;
  PickedRecord picked_{0, 0};
  ListKind kind_;
  const ListLayout& layout_;
  const PickEntries& entries_;
  const std::string& term_;
  int count_;
  int first_ = 1, last_ = 1, current_ = 1, row_y_ = kTopRow;
  // The row that carries the band now, remembered so that the next Highlight can paint it normally
  // again.
  bool has_previous_ = false;
  int previous_k_ = 0, previous_y_ = 0;
  int clicks_ = 1, last_highlighted_ = 1;
};

std::string PickList::Heading() const {
  switch (kind_) {
    case ListKind::kAllHits:
      return NumText(count_) + " gefunden";
    case ListKind::kCategoryHits:
      return NumText(count_) + " gefunden [ " + term_ + " ]";
    case ListKind::kKeywords:
      break;
  }
  return "Datenspeicher:" + NumText(static_cast<double>(KitFreeMemory()));
}

// Entry k's texts with their top at pixel row y. A list without entries
// still draws its (empty) first row.
void PickList::DrawTexts(int k, int y) const {
  // current_ is 1 even when count_ is 0, so this test is what keeps At from being asked for an
  // entry that does not exist.
  if (k < 1 || k > count_) return;
  const PickEntry e = entries_.At(k);
  const int* x = layout_.row_x;
  if (layout_.title_rows) {
    KitTextOut(y, x[0], kTextColour, 3, 8, std::string(e.title));
    KitTextOut(y, x[1], kTextColour, 3, 8, NumText(e.record_no));
    KitTextOut(y, x[2], kTextColour, 3, 8, ".Satz");
  } else {
    KitTextOut(y, x[0], kTextColour, 3, 8, NumText(k) + ")");
    KitTextOut(y, x[1], kTextColour, 3, 8, std::string(e.keyword));
  }
}

// The box is one pixel higher than a row because the band's lower edge lies there. For the row at
// 68 it clears 68 to 78, while the text of the next row starts at 80 and stays intact.
void PickList::RedrawPreviousNormally() const {
  if (!has_previous_) return;
  KitMouseHide();
  KitFillBox(layout_.band_x1, previous_y_, layout_.band_x2, previous_y_ + kRowHeight,
             kNormalColour);
  DrawTexts(previous_k_, previous_y_ + 2);
  KitMouseShow();
}

// The old band goes first: its clearing box reaches the top pixel line of the row below and would
// cut into a new band already drawn there. The click count restarts at 1 for another entry and
// rises for the same one.
void PickList::Highlight(int k, int y) {
  RedrawPreviousNormally();
  if (k == last_highlighted_) {
    ++clicks_;
  } else {
    clicks_ = 1;
    last_highlighted_ = k;
  }
  const int x1 = layout_.band_x1, x2 = layout_.band_x2;
  KitMouseHide();
  KitFillBox(x1, y, x2, y + kRowHeight - 1, kBandColour);
  KitLine(x1, y + kRowHeight, x2, y + kRowHeight, kEdgeColour);
  KitLine(x2, y, x2, y + kRowHeight, kEdgeColour);
  DrawTexts(k, y + 2);
  KitMouseShow();
  has_previous_ = true;
  previous_k_ = k;
  previous_y_ = y;
}

// The status panel of the all-categories hit list names the highlighted keyword.
void PickList::ShowKeyword(int k) const {
  if (!layout_.status_panel || k < 1 || k > count_) return;
  KitMouseHide();
  KitTextColor(kWhite, kBlack);
  // Each cell is filled before its character is drawn, so the new keyword replaces the old one
  // without a separate clearing step.
  KitPrintCell(22, 10, std::string(entries_.At(k).keyword));
  KitMouseShow();
}

void PickList::Build() {
  const ListLayout& l = layout_;
  KitMouseHide();
  KitCopyRect(l.parked.x1, l.parked.y1, l.parked.x2, l.parked.y2, 0, kParkY);
  if (l.shaded) KitShadeRect(l.shadow.x1, l.shadow.y1, l.shadow.x2, l.shadow.y2);
  KitDefineArea(l.panel, kWhite, kAreaUp);
  KitFrameScheme(1);
  KitDrawFrame(13);
  KitFrameScheme(4);
  KitDrawButtons({l.buttons, size_t(l.button_count)});
  KitDefineArea(l.list, kBlue, kAreaList);
  KitTextOut(l.head_y, l.head_x, l.head_colour, 3, 8, Heading());
  first_ = 1;
  last_ = std::min(kRows, count_);
  for (int k = first_; k <= last_; ++k) DrawTexts(k, kTopRow + 2 + kRowHeight * (k - first_));
  current_ = 1;
  row_y_ = kTopRow;
  has_previous_ = false;
  clicks_ = 1;
  last_highlighted_ = 1;
  Highlight(1, row_y_);
  if (l.status_panel) {
    ShowPanel(21, kMagenta, kBlack, kLightMagenta, kYellow, "Suchbegriff " + term_ + " gefunden unter Stichwort:");
    ShowKeyword(1);
  }
  KitMouseShow();
}

// The source has the size of the parked rectangle but starts at column 0: for the all-categories
// list, columns 0 to 290 and rows 350 to 555.
void PickList::ParkBack() const {
  const KitRect& p = layout_.parked;
  KitCopyRect(0, kParkY, p.x2 - p.x1, kParkY + p.y2 - p.y1, p.x1, p.y1);
}

void PickList::RemoveStatusPanel() const {
  // Restoring draws but leaves the region on the stack, and dropping draws nothing, so both are
  // needed in this order. The status panel's region must be the newest one at this point.
  KitRestoreRect(0);
  KitDropRect(0);
}

// The pointer is a plain switch: every way out of a list hides it for the
// drawing it does, and the screen below shows it again when it waits.
// An entry read from a memo may name a record that is not (or no longer)
// there; it opens nothing, so nothing beyond the end is shown or written.
// Nor does an entry of another category than the one a list of a single
// category belongs to (a memo file from elsewhere): the record display
// that asked would show and change its own category's record by that number.
bool RecordThere(const ScreenState& s, const PickEntry& e) {
  const bool one_category = s.CurrentCategory >= 1 && s.CurrentCategory <= kCategories;
  return e.category >= 1 && e.category <= kCategories && (!one_category || e.category == s.CurrentCategory) &&
         e.target_record >= 1 && e.target_record <= s.CategoryCount(e.category);
}

bool PickList::Open(int k) {
  const PickEntry e = entries_.At(k);
  if (!RecordThere(s_, e)) {
    // The box hides the pointer and returns it hidden; the list shows it.
    MessageBox(200, 100, "", "          Datensatz", "        nicht vorhanden");
    KitMouseShow();
    return false;
  }
  picked_ = {e.category, e.target_record};
  DisableAreas(layout_.first_area, kAreaUp);
  switch (kind_) {
    case ListKind::kAllHits:
      RemoveStatusPanel();
      break;
    case ListKind::kCategoryHits:
      break;
    case ListKind::kKeywords:
      ParkBack();
      break;
  }
  return true;
}

// The button is flashed while the panel is still on the screen. Each branch hides the pointer
// once, matched by the single show at the end.
void PickList::Leave() {
  FlashButton(kAreaEsc, "ESC");
  if (kind_ == ListKind::kAllHits) {
    KitMouseHide();
    RemoveStatusPanel();
    ParkBack();
    DisableAreas(layout_.first_area, kAreaUp);
  } else {
    DisableAreas(layout_.first_area, kAreaUp);
    KitMouseHide();
    ParkBack();
  }
  KitMouseShow();
}

void PickList::NewSearch() {
  FlashButton(kAreaW, "W");
  if (kind_ == ListKind::kAllHits) {
    KitMouseHide();
    // Scrolling 17 times by 10 lines empties the whole list. It names the list by its area number
    // and therefore comes before the areas are disabled.
    ScrollAreaUp(kAreaList, kRowHeight, kRows, kNormalColour);
    KitMouseShow();   // the scroll leaves the pointer hidden
    DisableAreas(kAreaW, kAreaUp);
    ParkBack();
    RemoveStatusPanel();
  } else {
    DisableAreas(kAreaW, kAreaUp);
    KitMouseHide();
    ParkBack();
  }
  KitMouseShow();
}

// Inside the window only the band moves; at its bottom the window slides by one entry; on the last
// entry nothing changes beyond the button's flash.
void PickList::Down() {
  FlashButton(kAreaDown, kDownCaption);
  const int k = current_ + 1;
  if (k <= last_) {
    current_ = k;
    row_y_ += kRowHeight;
  } else if (last_ < count_) {
    ++last_;
    // Keeps 17 entries in the window: when last_ becomes 18, first_ becomes 2. This branch needs
    // more entries than rows, so first_ cannot fall below 1.
    first_ = last_ - (kRows - 1);
    current_ = last_;
    // The band reaches one pixel beyond the list area on the left and at the bottom, so it is
    // erased before the scroll instead of being moved with it.
    RedrawPreviousNormally();
    ScrollAreaUp(kAreaList, kRowHeight, 1, kNormalColour);
    row_y_ = kTopRow + kRowHeight * (kRows - 1);
    DrawTexts(last_, row_y_ + 2);
    KitMouseShow();   // the scroll leaves the pointer hidden
  } else {
    return;
  }
  Highlight(current_, row_y_);
  ShowKeyword(current_);
}

// The mirror of Down: the band moves up, or at the top of the window the list scrolls down and the
// entry before first_ appears in the top row.
void PickList::Up() {
  FlashButton(kAreaUp, kUpCaption);
  const int k = current_ - 1;
  if (k >= first_) {
    current_ = k;
    row_y_ -= kRowHeight;
  } else if (first_ > 1) {
    --first_;
    last_ = first_ + (kRows - 1);
    current_ = first_;
    RedrawPreviousNormally();
    ScrollAreaDown(kAreaList, kRowHeight, 1, kNormalColour);
    row_y_ = kTopRow;
    DrawTexts(first_, row_y_ + 2);
    KitMouseShow();
  } else {
    return;
  }
  Highlight(current_, row_y_);
  ShowKeyword(current_);
}

bool PickList::Click(int y) {
  // Division rounds toward zero, so without this test a click at row 65 would give (65 - 68) / 10
  // = 0 and count as the first row.
  if (y < kTopRow) return false;
  const int row = (y - kTopRow) / kRowHeight;
  if (row >= kRows) return false;
  // A click at pixel row 95 is row 2; with first_ at 5 it means entry 7. A short list leaves rows
  // without an entry, which the next test rejects.
  const int k = first_ + row;
  if (k > count_) return false;
  ShowKeyword(k);
  current_ = k;
  row_y_ = kTopRow + kRowHeight * row;
  Highlight(k, row_y_);
  // The pause also presents the screen, so the moved band is seen before the entry opens.
  KitPause(100);
  if (clicks_ != 2) return false;
  return Open(k);
}

// Returns only when an entry opens, the list is left or a new search is asked for. Keys and mouse
// presses are reduced to one area number, so both take the same path.
ListEnd PickList::Run() {
  Build();
  static constexpr KitKeyArea kKeys[] = {
      {27, kAreaEsc}, {'W', kAreaW}, {'w', kAreaW}, {KitScan(kScanDown), kAreaDown}, {KitScan(kScanUp), kAreaUp}};
  KitInputMap input{kKeys};
  for (;;) {
    const KitInput in = KitNextInput(input);
    int action = KitButtonDown(in) ? in.area : -1;
    if (in.kind == KitEvent::kKey) {
      if (in.key == "\r") {
        // On an empty list, or when the record is not there, Enter leaves the list running.
        if (current_ > count_ || !Open(current_)) continue;
        return ListEnd::kOpen;
      }
      action = in.area;
    }
    if (action < 0) continue;
    switch (action) {
      case kAreaList:
        if (Click(in.y)) return ListEnd::kOpen;
        break;
      case kAreaDown:
        Down();
        break;
      case kAreaUp:
        Up();
        break;
      case kAreaEsc:
        Leave();
        return ListEnd::kLeave;
      case kAreaW:
        // The keyword list has no W button: the key leaves it where it is.
        if (!IsHitList()) break;
        NewSearch();
        return ListEnd::kNewSearch;
      default:
        break;
    }
  }
}

}  // namespace

ListEnd RunPickList(const ScreenState& s, ListKind kind, const PickEntries& entries, PickedRecord* picked,
                    const std::string& term) {
  PickList list(s, kind, entries, term);
  const ListEnd end = list.Run();
  if (end == ListEnd::kOpen && picked) *picked = list.Picked();
  return end;
}

std::optional<PickedRecord> KeywordList(ScreenState& s) {
  const int scope = s.CurrentCategory;
  if (scope != kScopeAllList && (scope < 1 || scope > kCategories)) return std::nullopt;
  KeywordTable table;
  table.Read(ScanData{s.DataPath, s.CategoryCounts()}, scope);
  PickedRecord picked{0, 0};
  if (RunPickList(s, ListKind::kKeywords, table, &picked) != ListEnd::kOpen) return std::nullopt;
  return picked;
}
