// The record display: pages through the open category and is the hub for
// printing, searching, the memo, the keyword list, export and changing.
#include "display/display.h"

#include <cmath>
#include <optional>
#include <string>

#include "base/log.h"
#include "editor/editor.h"
#include "errors/errors.h"
#include "exchange/exchange.h"
#include "globals.h"
#include "host/pc_keys.h"
#include "kit/areas.h"
#include "kit/colours.h"
#include "kit/desktop.h"
#include "kit/input.h"
#include "kit/screen.h"
#include "kit/text.h"
#include "search/search.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/state.h"
#include "ui/ui.h"

namespace {

enum Action {
  kTotalCounter = 1, kCurrentCounter = 2,  // drawn by DrawCounter
  kQuit = 3, kPrint = 4, kSearch = 5, kFirst = 6, kPrevious = 7, kNext = 8,
  kLast = 9, kMemo = 10, kExport = 11, kKeywords = 12, kChange = 13,
  kDelete = -2,  // the key Del only: no button, no area
};

constexpr KitButton kAreas[] = {
    {kTotalCounter, {5, 2, 90, 16}, kBlack, "", kKitDefineOnly},
    {kCurrentCounter, {5, 17, 90, 31}, kBlack, "", kKitDefineOnly},
    {kQuit, {19, 327, 108, 345}, kBlack, "QUIT Show"},
    {kPrint, {248, 330, 375, 345}, kBlack, "Blatt Drucken"},
    {kSearch, {388, 310, 503, 325}, kBlack, "Wort suchen"},
    {kFirst, {388, 330, 438, 345}, kBlack, "◄◄"},
    {kPrevious, {453, 330, 503, 345}, kBlack, "◄"},
    {kNext, {518, 330, 568, 345}, kBlack, "►"},
    {kLast, {582, 330, 632, 345}, kBlack, "►►"},
    {kMemo, {131, 330, 240, 345}, kBlack, "Memo"},
    {kExport, {131, 310, 240, 325}, kBlack, "Export"},
    {kKeywords, {248, 310, 375, 325}, kBlack, "Stichworte"},
    {kChange, {518, 310, 632, 325}, kBlack, "Daten ändern"},
};

// Letters in either case; the letter M (77) is not Cursor Right (0, 77).
constexpr KitKeyArea kKeys[] = {
    {KitScan(kScanHome), kFirst}, {KitScan(kScanLeft), kPrevious},
    {KitScan(kScanRight), kNext}, {KitScan(kScanEnd), kLast},
    {27, kQuit},  {'B', kPrint},    {'b', kPrint},    {'W', kSearch}, {'w', kSearch},
    {'E', kExport}, {'e', kExport}, {'M', kMemo},     {'m', kMemo},   {'S', kKeywords},
    {'s', kKeywords}, {'D', kChange}, {'d', kChange}, {KitScan(kScanDel), kDelete},
};

// Filled with colour 4 while a record is changed and when the display is left.
constexpr KitRect kButtonStrips[] = {{19, 327, 108, 345}, {131, 310, 632, 345}};
constexpr KitRect kCounterStrip = {5, 2, 90, 31};

const KitButton* FindArea(int id) { return KitFindButton(kAreas, id); }

void FillButtonStrips() {
  for (const auto& b : kButtonStrips) KitFillBox(b.x1, b.y1, b.x2, b.y2, kRed);
}

// Area 1 "Ges.:" or area 2 "Akt.:" with its number. The area is defined
// again first, so a screen that borrowed it cannot leave the counter unseen.
void DrawCounter(ScreenState& s, int id) {
  KitMouseHide();
  KitDefineArea(FindArea(id)->r, kBlack, id);
  KitDrawButton(13, 3, 8,
                id == kTotalCounter ? "Ges.:" + NumText(s.OpenRecordCount) : "Akt.:" + NumText(s.CurrentRecordNo));
  KitMouseShow();
}

void BuildScreen(ScreenState& s) {
  KitMouseHide();
  KitDrawButtons(kAreas);
  s.ReadRecord();
  ShowRecord(s.RecordBuffer);
  DrawCounter(s, kTotalCounter);
  DrawCounter(s, kCurrentCounter);
  s.ChangeMode = 0;
  KitMouseShow();
}

// Navigation and a picked record: the record is read again from its files.
void ShowCurrentRecord(ScreenState& s) {
  ClearRecordArea();
  ShowKeywordLabel();
  s.ReadRecord();
  ShowRecord(s.RecordBuffer);
}

// After the editor, the search, the memo or the keyword list. Returns true
// when a running change goes on with the other field.
bool ApplyReturn(ScreenState& s, int exit) {
  switch (exit) {
    case kEditQuit:
      ClearRecordArea();
      ShowKeywordLabel();
      BuildScreen(s);
      return false;
    case kEditTakeOver:
      SaveChangedRecord(s);
      BuildScreen(s);
      return false;
    case kEditShowPicked:
      ShowCurrentRecord(s);
      DrawCounter(s, kTotalCounter);
      DrawCounter(s, kCurrentCounter);
      return false;
    default:
      return true;
  }
}

// After the search, the memo or the keyword list: a picked record is shown.
void ApplyPick(ScreenState& s, const std::optional<PickedRecord>& picked) {
  if (picked) s.CurrentRecordNo = picked->record;
  ApplyReturn(s, picked ? kEditShowPicked : kEditQuit);
}

void ChangeRecord(ScreenState& s) {
  RecordTyping typing;
  KitMouseHide();
  FillButtonStrips();
  s.ChangeMode = 1;
  KitMouseShow();
  for (;;) {
    KitTextColor(kYellow, kBlack);
    if (!ApplyReturn(s, EditKeywordField(s))) return;
    KitTextColor(kWhite, kBlack);
    if (!ApplyReturn(s, EditTextField(s))) return;
  }
}

// A record number below 1 never exists, also not when a damaged text file
// makes s.OpenRecordCount 0.
void Navigate(ScreenState& s, int64_t record_no) {
  s.CurrentRecordNo = record_no < 1 ? 1 : record_no;
  ShowCurrentRecord(s);
  DrawCounter(s, kCurrentCounter);
}

// The keyword under the question: trailing blanks cut, shortened to the
// box's line.
std::string KeywordForQuestion(ScreenState& s) {
  constexpr size_t kFits = 30;
  std::string keyword = s.RecordBuffer.keyword;
  while (!keyword.empty() && (keyword.back() == ' ' || keyword.back() == '\0')) keyword.pop_back();
  if (keyword.size() > kFits) keyword = keyword.substr(0, kFits - 3) + "...";
  return keyword;
}

// Del: asks, then deletes the shown record and shows the one that took its
// place (or the one before it). True when the category is now empty and
// the display is left.
bool DeleteShownRecord(ScreenState& s) {
  const int64_t n = s.CurrentRecordNo;
  static const std::string kQuestion = Utf8ToCp437(" löschen?");
  const int answer = QuestionBox(200, 100, "Datensatz" + NumText(n) + kQuestion, KeywordForQuestion(s),
                                 "[1] = Ja          [2] = Nein");
  KitMouseShow();  // the box returns with the pointer hidden
  if (answer != 1) return false;
  s.ActivityCode = kActivityDisplay;
  const int c = s.CurrentCategory;
  {
    PointerHidden hidden;
    // The open files would keep the old pair: closed for the delete and
    // opened again afterwards, also when it fails.
    s.CloseCategoryFiles();
    struct Reopen {
      ScreenState& s;
      ~Reopen() {
        try {
          s.OpenCategoryFiles();
        } catch (const RunError&) {
          LogCaught("opening a category again after a delete");
        }
      }
    } reopen{s};
    DeleteRecord(s.DataPath, c, n);
  }
  s.SetCategoryCount(c, s.OpenPair().KeywordCount());
  if (s.CategoryCount(c) <= 0 && s.OpenRecordCount <= 0) return true;
  Navigate(s, std::min(n, s.OpenRecordCount));
  DrawCounter(s, kTotalCounter);
  return false;
}

// One pass of the event loop; true when the user leaves the display.
bool DisplayPass(ScreenState& s) {
  KitInputMap input{kKeys};
  const KitInput in = [&] {
    KitCopyFrom copy(ShownRecordUtf8);  // Ctrl+C copies the shown record
    return KitNextInput(input);
  }();
  const int action = KitButtonDown(in) || in.kind == KitEvent::kKey ? in.area : -1;
  if (action == kDelete && in.kind == KitEvent::kKey) return DeleteShownRecord(s);
  if (action < kQuit || action > kChange) return false;
  FlashButton(action, KitCaption(*FindArea(action)));
  switch (action) {
    case kQuit:
      return true;
    case kPrint:
      s.ActivityCode = kActivityDisplay;
      PrintRecord(s);
      break;
    case kSearch:
    case kMemo:
      s.ActivityCode = kActivityDisplay;
      ApplyPick(s, TextSearch(s, action == kMemo ? 1 : 0));
      break;
    case kFirst:
      Navigate(s, 1);
      break;
    case kPrevious:
      Navigate(s, s.CurrentRecordNo - 1);
      break;
    case kNext:
      Navigate(s, s.CurrentRecordNo + 1 > s.OpenRecordCount ? s.OpenRecordCount : s.CurrentRecordNo + 1);
      break;
    case kLast:
      Navigate(s, s.OpenRecordCount);
      break;
    case kExport:
      if (ExportDialog(s)) {
        // The dialog borrowed the counters' areas: both are defined again.
        KitDefineArea(FindArea(kTotalCounter)->r, kBlack, kTotalCounter);
        Navigate(s, 1);
      }
      break;
    case kKeywords:
      ApplyPick(s, KeywordList(s));
      break;
    case kChange:
      ChangeRecord(s);
      break;
  }
  return false;
}

void LeaveDisplay(ScreenState& s) {
  DisableAreas(0, 16);
  KitMouseHide();
  s.ActivityCode = kActivityMenu;
  FillButtonStrips();
  KitFillBox(kCounterStrip.x1, kCounterStrip.y1, kCounterStrip.x2, kCounterStrip.y2, kRed);
}

}  // namespace

void RecordDisplay(ScreenState& s, int64_t first_record) {
  s.CurrentRecordNo = first_record;
  BuildScreen(s);
  bool leave = false;
  while (!leave) {
    // kActivityDisplay and kActivityExport come back here after the error box.
    if (!Guarded(SafePoint::kRecordDisplay, s.ActivityCode, [&] { leave = DisplayPass(s); })) s.ChangeMode = 0;
  }
  LeaveDisplay(s);
}
