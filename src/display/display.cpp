// The record display: pages through the open category and is the hub for
// printing, searching, the memo, the keyword list, export and changing.
#include "display/display.h"

#include <cmath>
#include <string>

#include "editor/editor.h"
#include "errors/errors.h"
#include "exchange/exchange.h"
#include "globals.h"
#include "host/log.h"
#include "kit/kit.h"
#include "search/search.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/ui.h"

namespace {

// Captions are code page 437 bytes: 16 and 17 are the triangles, 0x84 is ä.
struct DisplayArea {
  int id, x1, y1, x2, y2;
  const char* caption;  // nullptr: a counter, drawn by DrawCounter
};
constexpr DisplayArea kAreas[] = {
    {1, 5, 2, 90, 16, nullptr},
    {2, 5, 17, 90, 31, nullptr},
    {3, 19, 327, 108, 345, "QUIT Show"},
    {4, 248, 330, 375, 345, "Blatt Drucken"},
    {5, 388, 310, 503, 325, "Wort suchen"},
    {6, 388, 330, 438, 345, "\x11\x11"},
    {7, 453, 330, 503, 345, "\x11"},
    {8, 518, 330, 568, 345, "\x10"},
    {9, 582, 330, 632, 345, "\x10\x10"},
    {10, 131, 330, 240, 345, "Memo"},
    {11, 131, 310, 240, 325, "Export"},
    {12, 248, 310, 375, 325, "Stichworte"},
    {13, 518, 310, 632, 325, "Daten \x84ndern"},
};

enum Action {
  kQuit = 3, kPrint = 4, kSearch = 5, kFirst = 6, kPrevious = 7, kNext = 8,
  kLast = 9, kMemo = 10, kExport = 11, kKeywords = 12, kChange = 13,
  kDelete = -2,  // the key Del only: no button, no area
};

struct KeyAction {
  unsigned char code;
  int action;
};
// Extended keys by their scan code; the letter M (77) is not Cursor Right (0, 77).
constexpr KeyAction kExtendedKeys[] = {
    {71, kFirst}, {75, kPrevious}, {77, kNext}, {79, kLast}, {83, kDelete}};
// Single characters, letters in upper case.
constexpr KeyAction kCharKeys[] = {{27, kQuit},   {'B', kPrint},  {'W', kSearch},  {'E', kExport},
                                   {'M', kMemo}, {'S', kKeywords}, {'D', kChange}};

struct Box {
  int x1, y1, x2, y2;
};
// Filled with colour 4 while a record is changed and when the display is left.
constexpr Box kButtonStrips[] = {{19, 327, 108, 345}, {131, 310, 632, 345}};
constexpr Box kCounterStrip = {5, 2, 90, 31};

const DisplayArea* FindArea(int id) {
  for (const auto& a : kAreas)
    if (a.id == id) return &a;
  return nullptr;
}

void DefineArea(const DisplayArea& a) { KitDefineArea(a.x1, a.y1, a.x2, a.y2, 0, a.id); }

void FillButtonStrips() {
  for (const auto& b : kButtonStrips) KitFillBox(b.x1, b.y1, b.x2, b.y2, 4);
}

// Area 1 "Ges.:" or area 2 "Akt.:" with its number. The area is defined
// again first, so a screen that borrowed it cannot leave the counter unseen.
void DrawCounter(int id) {
  KitMouseHide();
  DefineArea(*FindArea(id));
  KitDrawButton(13, 3, 8,
                id == 1 ? "Ges.:" + NumText(OpenRecordCount) : "Akt.:" + NumText(CurrentRecordNo));
  KitMouseShow();
}

void BuildScreen() {
  KitMouseHide();
  for (const auto& a : kAreas) {
    DefineArea(a);
    if (a.caption) KitDrawButton(1, 3, 8, a.caption);
  }
  ReadRecord();
  ShowRecord();
  DrawCounter(1);
  DrawCounter(2);
  ChangeMode = 0;
  KitMouseShow();
}

// Navigation and a picked record: the record is read again from its files.
void ShowCurrentRecord() {
  ClearRecordArea();
  ShowKeywordLabel();
  ReadRecord();
  ShowRecord();
}

// After the editor, the search, the memo or the keyword list. Returns true
// when a running change goes on with the other field.
bool ApplyReturn() {
  switch (EditExit) {
    case kEditQuit:
      ClearRecordArea();
      ShowKeywordLabel();
      BuildScreen();
      return false;
    case kEditTakeOver:
      SaveChangedRecord();
      EditExit = kEditQuit;
      BuildScreen();
      return false;
    case kEditShowPicked:
      ShowCurrentRecord();
      DrawCounter(1);
      DrawCounter(2);
      return false;
    default:
      return true;
  }
}

void ChangeRecord() {
  KitMouseHide();
  FillButtonStrips();
  ChangeMode = 1;
  KitMouseShow();
  for (;;) {
    KitTextColor(14, 0);
    EditKeywordField();
    if (!ApplyReturn()) return;
    KitTextColor(15, 0);
    EditTextField();
    if (!ApplyReturn()) return;
  }
}

// A record number below 1 never exists, also not when a damaged text file
// makes OpenRecordCount 0.
void Navigate(float record_no) {
  CurrentRecordNo = record_no < 1 ? 1 : record_no;
  ShowCurrentRecord();
  DrawCounter(2);
}

// The keyword under the question: trailing blanks cut, shortened to the
// box's line.
std::string KeywordForQuestion() {
  constexpr size_t kFits = 30;
  std::string keyword = RecordBuffer.keyword;
  while (!keyword.empty() && (keyword.back() == ' ' || keyword.back() == '\0')) keyword.pop_back();
  if (keyword.size() > kFits) keyword = keyword.substr(0, kFits - 3) + "...";
  return keyword;
}

// Del: asks, then deletes the shown record and shows the one that took its
// place (or the one before it). True when the category is now empty and
// the display is left.
bool DeleteShownRecord() {
  const long n = std::lround(CurrentRecordNo);
  static const std::string kQuestion = Utf8ToCp437(" löschen?");
  QuestionBox(200, 100, "Datensatz" + NumText(double(n)) + kQuestion, KeywordForQuestion(),
              "[1] = Ja          [2] = Nein");
  KitMouseShow();  // the box returns with the pointer hidden
  if (QuestionResult != 1) return false;
  ActivityCode = kActivityDisplay;
  const int c = CurrentCategory;
  {
    PointerHidden hidden;
    // The open files would keep the old pair: closed for the delete and
    // opened again afterwards, also when it fails.
    CloseCategoryFiles();
    struct Reopen {
      ~Reopen() {
        try {
          OpenCategoryFiles();
        } catch (const RunError&) {
          LogCaught("opening a category again after a delete");
        }
      }
    } reopen;
    DeleteRecord(DataPath, c, n);
  }
  TotalCount -= CategoryCount[c];
  CategoryCount[c] = OpenPair().KeywordCount();
  TotalCount += CategoryCount[c];
  if (CategoryCount[c] <= 0 && OpenRecordCount <= 0) return true;
  Navigate(n > OpenRecordCount ? OpenRecordCount : float(n));
  DrawCounter(1);
  return false;
}

int ActionOfKey(const std::string& key) {
  if (key.size() == 2 && key[0] == 0) {
    for (const auto& k : kExtendedKeys)
      if (static_cast<unsigned char>(key[1]) == k.code) return k.action;
  } else if (key.size() == 1) {
    unsigned char c = UpperCaseChar(static_cast<unsigned char>(key[0]));
    for (const auto& k : kCharKeys)
      if (c == k.code) return k.action;
  }
  return -1;
}

// One pass of the event loop; true when the user leaves the display.
bool DisplayPass() {
  int action = KitMouseStatus(1) != 0 ? KitMouseArea() : ActionOfKey(KitInkey());
  if (action == kDelete) return DeleteShownRecord();
  if (action < kQuit || action > kChange) return false;
  FlashButton(action, FindArea(action)->caption);
  switch (action) {
    case kQuit:
      return true;
    case kPrint:
      ActivityCode = kActivityDisplay;
      PrintRecord();
      break;
    case kSearch:
    case kMemo:
      ActivityCode = kActivityDisplay;
      SearchMode = action == kMemo ? 1 : 0;
      TextSearch();
      ApplyReturn();
      break;
    case kFirst:
      Navigate(1);
      break;
    case kPrevious:
      Navigate(CurrentRecordNo - 1);
      break;
    case kNext:
      Navigate(CurrentRecordNo + 1 > OpenRecordCount ? OpenRecordCount : CurrentRecordNo + 1);
      break;
    case kLast:
      Navigate(OpenRecordCount);
      break;
    case kExport:
      ExportDialog();
      break;
    case kKeywords:
      KeywordList();
      ApplyReturn();
      break;
    case kChange:
      ChangeRecord();
      break;
  }
  return false;
}

void LeaveDisplay() {
  DisableAreas(0, 16);
  KitMouseHide();
  ActivityCode = kActivityMenu;
  FillButtonStrips();
  KitFillBox(kCounterStrip.x1, kCounterStrip.y1, kCounterStrip.x2, kCounterStrip.y2, 4);
}

}  // namespace

void RecordDisplay() {
  BuildScreen();
  bool leave = false;
  while (!leave) {
    // kActivityDisplay and kActivityExport come back here after the error box.
    if (!Guarded(SafePoint::kRecordDisplay, [&] { leave = DisplayPass(); })) ChangeMode = 0;
  }
  LeaveDisplay();
}
