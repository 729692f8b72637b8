// The main menu: the ten categories with their counts and the functions.
#include <string>

#include "dos/dos.h"
#include "errors/errors.h"
#include "frame/frame.h"
#include "globals.h"
#include "host/pc_keys.h"
#include "kit/areas.h"
#include "kit/colours.h"
#include "kit/input.h"
#include "kit/screen.h"
#include "search/search.h"
#include "text/cp437.h"
#include "ui/state.h"
#include "ui/ui.h"

namespace {

// Category button of area 1..10: odd numbers left, even right, five rows.
KitRect CategoryRect(int area) {
  // Integer division puts two areas in each row: area 7 gives row 3, y 180, on the left, and area
  // 10 gives row 4, y 210, on the right.
  int y = 90 + 30 * ((area - 1) / 2);
  return area % 2 ? KitRect{120, y, 300, y + 20} : KitRect{340, y, 520, y + 20};
}

// The menu's areas beside the categories 1..10.
enum MenuArea : int {
  // The numbers run without a gap from 0 to 28, so a range given to DisableAreas covers the whole
  // menu. Area 100 has no rectangle and is reached only through the Esc key.
  kHeadingArea = 0,
  kNewEntryArea = 11,
  kQuitArea = 12,
  kInfoArea = 13,
  kFirstCountArea = 14,  // 14..23: the counts of the categories
  kListArea = 24,
  kHelpArea = 25,
  kSearchArea = 26,
  kMemoArea = 27,
  kTotalsArea = 28,      // the free space and the total, below the buttons
  kEscArea = 100,        // Esc: quits at once
};

constexpr KitButton kButtons[] = {
    {kNewEntryArea, {340, 240, 520, 260}, kYellow, "Neue Daten eingeben"},
    {kQuitArea, {120, 240, 200, 260}, kBlack, "QUIT"},
    {kInfoArea, {220, 240, 300, 260}, kBlack, "INFO/SET"},
    {kListArea, {120, 270, 200, 285}, kBlack, "Liste"},
    {kHelpArea, {220, 270, 300, 285}, kBlack, "Hilfe"},
    {kSearchArea, {340, 270, 420, 285}, kBlack, "Suchen"},
    {kMemoArea, {440, 270, 520, 285}, kBlack, "Memo"},
};

// Enter and the arrow keys are the highlight's.
constexpr KitKeyArea kMenuKeys[] = {
    {'1', 1}, {'2', 2}, {'3', 3}, {'4', 4}, {'5', 5}, {'6', 6}, {'7', 7}, {'8', 8}, {'9', 9},
    {27, kEscArea}, {'h', kHelpArea}, {'H', kHelpArea}, {'i', kInfoArea}, {'I', kInfoArea},
    {'m', kMemoArea}, {'M', kMemoArea}, {'n', kNewEntryArea}, {'N', kNewEntryArea},
    {'l', kListArea}, {'L', kListArea}, {'s', kSearchArea}, {'S', kSearchArea},
};

// Selects the area by its number, so DrawMenu must have defined the category's rectangle before.
void DrawCategory(ProgramState& s, int area, bool highlighted) {
  if (highlighted) {
    DrawHighlighted(area, 1, s.TitleTable[area]);
  } else {
    KitSelectArea(area);
    KitDrawButton(1, 3, 8, s.TitleTable[area]);
  }
}

// Resets the state other screens leave behind as well as drawing. The activity code set here is
// the one for which startup.cpp registers the start picture as repair.
void DrawMenu(ProgramState& s) {
  ClearRecordArea();
  KitMouseHide();
  s.NewEntryMode = 0;
  s.TopicIndex = kTopicChoice;
  s.ActivityCode = kActivityMenu;
  ShowThemeBar(s);
  KitMouseHide();
  KitDefineArea({20, 50, 619, 70}, kBlack, kHeadingArea);
  KitDrawButton(13, 3, 8, "MERVIK   V 1.0 d");
  for (int area = 1; area <= kCategories; ++area) KitDefineArea(CategoryRect(area), kBlack, area);
  KitDrawButtons(kButtons);
  for (int area = 1; area <= kCategories; ++area) DrawCategory(s, area, false);
  DrawCategory(s, s.MenuCategory, true);
  // Count areas are numbered down the left column first: 14 to 18 for categories 1, 3, 5, 7, 9,
  // then 19 to 23 for the even ones. Category 4 thus has area 20, at y 123, so an area number
  // can't be turned into a category by subtracting 13.
  int box = kFirstCountArea;
  for (int first : {1, 2}) {
    for (int c = first; c <= kCategories; c += 2, ++box) {
      int y = 93 + 30 * ((c - 1) / 2);
      KitDefineArea(c % 2 ? KitRect{60, y, 110, y + 13} : KitRect{530, y, 580, y + 13}, kWhite, box);
      KitDrawButton(3, 3, 8, NumText(s.CategoryCount(c)));
    }
  }
  KitDefineArea({320, 330, 632, 345}, kBlack, kTotalsArea);
  KitDrawButton(13, 3, 8, "Datenspeicher:" + NumText(double(KitFreeMemory())));
  // Takes over the number of the line just drawn, so each text has to be drawn before the area is
  // defined again.
  KitDefineArea({320, 310, 632, 325}, kBlack, kTotalsArea);
  KitDrawButton(13, 3, 8, Utf8ToCp437("Gesamtdatensätze:") + NumText(s.TotalCount()));
  KitMouseShow();
}

// Arrow keys move the highlight with the wraps of the menu's two columns.
int MoveHighlight(int from, int scan) {
  // Up and down stay in their column: down from 9 reaches 11 and becomes 1, from 10 it becomes 2.
  // Left and right step through the numbers, so right from 2 goes to 3 in the next row. Another
  // scan code returns from unchanged.
  int to = from;
  switch (scan) {
    case kScanDown: to = from + 2; if (to == 11) to = 1; if (to == 12) to = 2; break;
    case kScanUp: to = from - 2; if (to == -1) to = 9; if (to == 0) to = 10; break;
    case kScanRight: to = from + 1; if (to == 11) to = 1; break;
    case kScanLeft: to = from - 1; if (to == 0) to = 10; break;
  }
  return to;
}

// The keys outside the table: the arrows move the highlight, Enter takes it.
int ChoiceForKey(ProgramState& s, const std::string& key) {
  // Keys without a character arrive as a zero byte and a scan code. The move is finished here, so
  // -1 tells the loop that nothing is to be run.
  if (key.size() == 2 && key[0] == 0) {
    int to = MoveHighlight(s.MenuCategory, (unsigned char)key[1]);
    if (to != s.MenuCategory) {
      KitMouseHide();
      DrawCategory(s, s.MenuCategory, false);
      s.MenuCategory = to;
      DrawCategory(s, s.MenuCategory, true);
      KitMouseShow();
    }
    return -1;
  }
  return key == "\r" ? s.MenuCategory : -1;
}

// kPoll goes on waiting on the menu as it stands, kRedraw ends the visit so that the next one
// draws the menu afresh, and kQuit ends MainMenu.
enum class Next { kPoll, kRedraw, kQuit };

// The record picked in a list or search is shown through the entry loop.
// A record picked in the keyword list or the hit list is shown.
Next AfterPick(ProgramState& s, const std::optional<PickedRecord>& picked) {
  // EntryLoop chooses the category by TopicIndex and shows records only with NewEntryMode 0, so
  // both are set first. Without a pick the menu is still redrawn, because the list or search has
  // used the screen.
  if (picked) {
    s.NewEntryMode = 0;
    s.TopicIndex = s.CurrentCategory = picked->category;
    EntryLoop(s, picked->record);
  }
  return Next::kRedraw;
}

// Returns kPoll only on paths that have not disabled the menu's areas; after DisableAreas the
// result has to be kRedraw or kQuit, or the loop would wait on a menu without working buttons.
Next Dispatch(ProgramState& s, int choice) {
  if (choice >= 1 && choice <= kCategories) {
    DrawCategory(s, s.MenuCategory, false);
    // Kept so that the redrawn menu highlights the category last opened. For a category without
    // records EntryLoop returns at once.
    s.MenuCategory = choice;
    FlashButton(choice, s.TitleTable[choice]);
    s.TopicIndex = choice;
    DisableAreas(kHeadingArea, kTotalsArea);
    EntryLoop(s, 1);
    return Next::kRedraw;
  }
  switch (choice) {
    case kEscArea:
      FlashButton(kButtons, kQuitArea);
      ExitProgram(s);
      return Next::kQuit;
    case kNewEntryArea:
      FlashButton(kButtons, kNewEntryArea);
      s.NewEntryMode = 1;
      s.TopicIndex = kTopicNewData;
      DisableAreas(kHeadingArea, kTotalsArea);
      EntryLoop(s, 1);
      return Next::kRedraw;
    case kQuitArea:
      FlashButton(kButtons, kQuitArea);
      DisableAreas(kHeadingArea, kMemoArea);
      ExitProgram(s);
      return Next::kQuit;
    case kInfoArea:
      FlashButton(kButtons, kInfoArea);
      DisableAreas(kHeadingArea, kTotalsArea);
      s.TopicIndex = kTopicInfo;
      ShowThemeBar(s);
      KitMouseHide();
      KitFillBox(131, 310, 632, 345, kRed);
      InfoSetup(s);
      return Next::kRedraw;
    case kListArea:
      FlashButton(kButtons, kListArea);
      if (s.TotalCount() <= 0) return Next::kPoll;
      DisableAreas(kHeadingArea, kTotalsArea);
      s.TopicIndex = kTopicKeywords;
      // A scope value in place of a category; AfterPick overwrites it with the category of the
      // picked record.
      s.CurrentCategory = kScopeAllList;
      ShowThemeBar(s);
      return AfterPick(s, KeywordList(s));
    case kHelpArea:
      FlashButton(kButtons, kHelpArea);
      if (SupportFile(s.DataPath, "mervik.doc").empty()) return Next::kPoll;
      HelpViewer(s);
      return Next::kRedraw;
    case kSearchArea:
    case kMemoArea:
      FlashButton(kButtons, choice);
      // Only the search needs records; the memo function opens with an empty store too.
      if (choice == kSearchArea && s.TotalCount() <= 0) return Next::kPoll;
      DisableAreas(kHeadingArea, kTotalsArea);
      s.TopicIndex = kTopicSearch;
      s.CurrentCategory = kScopeAllSearch;
      ShowThemeBar(s);
      return AfterPick(s, TextSearch(s, choice == kSearchArea ? 0 : 1));
  }
  return Next::kPoll;
}

// One visit: draw, poll, run the chosen function.
Next MenuVisit(ProgramState& s) {
  DrawMenu(s);
  KitInputMap input{kMenuKeys};
  for (;;) {
    const KitInput in = KitNextInput(input);
    int choice = -1;
    if (KitButtonDown(in)) choice = in.area;
    // Keys from kMenuKeys bring their area along; the rest go to ChoiceForKey.
    if (in.kind == KitEvent::kKey) choice = in.area >= 0 ? in.area : ChoiceForKey(s, in.key);
    // Clicks on the heading, the counts or the totals pass this test, but Dispatch has no case for
    // them and answers kPoll.
    if (choice < 0) continue;
    Next next = Dispatch(s, choice);
    if (next != Next::kPoll) return next;
  }
}

}  // namespace

void MainMenu(ProgramState& s) {
  for (;;) {
    // Set before the guarded call: if an error ends MenuVisit, the assignment never happens and
    // the menu is drawn again instead of the program ending.
    Next next = Next::kRedraw;
    Guarded(SafePoint::kMainMenu, s.ActivityCode, [&] { next = MenuVisit(s); });
    if (next == Next::kQuit) return;
  }
}
