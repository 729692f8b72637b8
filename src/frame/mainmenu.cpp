// The main menu: the ten categories with their counts and the functions.
#include <string>

#include "dos/dos.h"
#include "errors/errors.h"
#include "frame/frame.h"
#include "globals.h"
#include "kit/areas.h"
#include "kit/input.h"
#include "kit/screen.h"
#include "search/search.h"
#include "text/cp437.h"
#include "ui/ui.h"

namespace {

// Category button of area 1..10: odd numbers left, even right, five rows.
KitRect CategoryRect(int area) {
  int y = 90 + 30 * ((area - 1) / 2);
  return area % 2 ? KitRect{120, y, 300, y + 20} : KitRect{340, y, 520, y + 20};
}

constexpr KitButton kButtons[] = {
    {11, {340, 240, 520, 260}, 14, "Neue Daten eingeben"},
    {12, {120, 240, 200, 260}, 0, "QUIT"},
    {13, {220, 240, 300, 260}, 0, "INFO/SET"},
    {24, {120, 270, 200, 285}, 0, "Liste"},
    {25, {220, 270, 300, 285}, 0, "Hilfe"},
    {26, {340, 270, 420, 285}, 0, "Suchen"},
    {27, {440, 270, 520, 285}, 0, "Memo"},
};

// Esc quits at once (100); Enter and the arrow keys are the highlight's.
constexpr KitKeyArea kMenuKeys[] = {
    {'1', 1}, {'2', 2}, {'3', 3}, {'4', 4}, {'5', 5}, {'6', 6}, {'7', 7}, {'8', 8}, {'9', 9},
    {27, 100}, {'h', 25}, {'H', 25}, {'i', 13}, {'I', 13}, {'m', 27}, {'M', 27},
    {'n', 11}, {'N', 11}, {'l', 24}, {'L', 24}, {'s', 26}, {'S', 26},
};

std::string Caption(int area) {
  for (const auto& b : kButtons)
    if (b.area == area) return KitCaption(b);
  return {};
}

void DrawCategory(int area, bool highlighted) {
  if (highlighted) {
    DrawHighlighted(area, 1, TitleTable[area]);
  } else {
    KitSelectArea(area);
    KitDrawButton(1, 3, 8, TitleTable[area]);
  }
}

void DrawMenu() {
  ClearRecordArea();
  KitMouseHide();
  NewEntryMode = 0;
  EditExit = kEditQuit;
  TopicIndex = 0;
  ActivityCode = kActivityMenu;
  ShowThemeBar();
  KitMouseHide();
  KitDefineArea({20, 50, 619, 70}, 0, 0);
  KitDrawButton(13, 3, 8, "MERVIK   V 1.0 d");
  for (int area = 1; area <= kCategories; ++area) KitDefineArea(CategoryRect(area), 0, area);
  KitDrawButtons(kButtons);
  for (int area = 1; area <= kCategories; ++area) DrawCategory(area, false);
  DrawCategory(MenuCategory, true);
  TotalCount = 0;
  int box = 14;
  for (int first : {1, 2}) {
    for (int c = first; c <= kCategories; c += 2, ++box) {
      int y = 93 + 30 * ((c - 1) / 2);
      KitDefineArea(c % 2 ? KitRect{60, y, 110, y + 13} : KitRect{530, y, 580, y + 13}, 15, box);
      KitDrawButton(3, 3, 8, NumText(CategoryCount[c]));
      TotalCount += CategoryCount[c];
    }
  }
  KitDefineArea({320, 330, 632, 345}, 0, 28);
  KitDrawButton(13, 3, 8, "Datenspeicher:" + NumText(double(KitFreeMemory())));
  KitDefineArea({320, 310, 632, 325}, 0, 28);
  KitDrawButton(13, 3, 8, Utf8ToCp437("Gesamtdatensätze:") + NumText(TotalCount));
  KitMouseShow();
}

// Arrow keys move the highlight with the wraps of the menu's two columns.
int MoveHighlight(int from, int scan) {
  int to = from;
  switch (scan) {
    case 80: to = from + 2; if (to == 11) to = 1; if (to == 12) to = 2; break;
    case 72: to = from - 2; if (to == -1) to = 9; if (to == 0) to = 10; break;
    case 77: to = from + 1; if (to == 11) to = 1; break;
    case 75: to = from - 1; if (to == 0) to = 10; break;
  }
  return to;
}

// The keys outside the table: the arrows move the highlight, Enter takes it.
int ChoiceForKey(const std::string& key) {
  if (key.size() == 2 && key[0] == 0) {
    int to = MoveHighlight(MenuCategory, (unsigned char)key[1]);
    if (to != MenuCategory) {
      KitMouseHide();
      DrawCategory(MenuCategory, false);
      MenuCategory = to;
      DrawCategory(MenuCategory, true);
      KitMouseShow();
    }
    return -1;
  }
  return key == "\r" ? MenuCategory : -1;
}

enum class Next { kPoll, kRedraw, kQuit };

// The record picked in a list or search is shown through the entry loop.
Next AfterPick() {
  if (EditExit == kEditShowPicked) {
    NewEntryMode = 0;
    EntryLoop(false);
  }
  return Next::kRedraw;
}

Next Dispatch(int choice) {
  if (choice >= 1 && choice <= kCategories) {
    DrawCategory(MenuCategory, false);
    MenuCategory = choice;
    FlashButton(choice, TitleTable[choice]);
    TopicIndex = choice;
    DisableAreas(0, 28);
    EntryLoop(true);
    return Next::kRedraw;
  }
  switch (choice) {
    case 100:
      FlashButton(12, "QUIT");
      ExitProgram();
      return Next::kQuit;
    case 11:
      FlashButton(11, Caption(11));
      NewEntryMode = 1;
      TopicIndex = 11;
      DisableAreas(0, 28);
      EntryLoop(true);
      return Next::kRedraw;
    case 12:
      FlashButton(12, "QUIT");
      DisableAreas(0, 27);
      ExitProgram();
      return Next::kQuit;
    case 13:
      FlashButton(13, "INFO/SET");
      DisableAreas(0, 28);
      TopicIndex = 13;
      ShowThemeBar();
      KitMouseHide();
      KitFillBox(131, 310, 632, 345, 4);
      InfoSetup();
      return Next::kRedraw;
    case 24:
      FlashButton(24, "Liste");
      if (TotalCount <= 0) return Next::kPoll;
      DisableAreas(0, 28);
      TopicIndex = 14;
      CurrentCategory = 14;
      ShowThemeBar();
      KeywordList();
      return AfterPick();
    case 25:
      FlashButton(25, "Hilfe");
      if (SupportFile("mervik.doc").empty()) return Next::kPoll;
      HelpViewer();
      return Next::kRedraw;
    case 26:
    case 27:
      FlashButton(choice, Caption(choice));
      if (choice == 26 && TotalCount <= 0) return Next::kPoll;
      DisableAreas(0, 28);
      TopicIndex = 15;
      CurrentCategory = 15;
      SearchMode = choice == 26 ? 0 : 1;
      ShowThemeBar();
      TextSearch();
      return AfterPick();
  }
  return Next::kPoll;
}

// One visit: draw, poll, run the chosen function.
Next MenuVisit() {
  DrawMenu();
  KitInputMap input{kMenuKeys};
  for (;;) {
    const KitInput in = KitNextInput(input);
    int choice = -1;
    if (KitButtonDown(in)) choice = in.area;
    if (in.kind == KitEvent::kKey) choice = in.area >= 0 ? in.area : ChoiceForKey(in.key);
    if (choice < 0) continue;
    Next next = Dispatch(choice);
    if (next != Next::kPoll) return next;
  }
}

}  // namespace

void MainMenu() {
  for (;;) {
    Next next = Next::kRedraw;
    Guarded(SafePoint::kMainMenu, [&] { next = MenuVisit(); });
    if (next == Next::kQuit) return;
  }
}
