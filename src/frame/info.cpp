// Information and setup: free space, data directory, renaming the titles,
// saving, loading and resetting them.
#include <string>

#include "frame/frame.h"
#include "globals.h"
#include "kit/kit.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/ui.h"

namespace {

// "S E T U P" is drawn through area 14, which "L" then takes over.
constexpr KitButton kButtons[] = {
    {1, {19, 327, 108, 345}, 0, "QUIT INFO"},       {13, {400, 330, 520, 346}, 0, "Titel"},
    {14, {530, 310, 630, 326}, 0, "S E T U P", 13}, {14, {530, 330, 560, 346}, 0, "L"},
    {15, {565, 330, 595, 346}, 0, "S"},             {16, {600, 330, 630, 346}, 0, "R"},
};
constexpr KitKeyArea kInfoKeys[] = {{27, 1},   {'t', 13}, {'T', 13}, {'l', 14},
                                    {'L', 14}, {'s', 15}, {'S', 15}, {'r', 16}, {'R', 16}};

constexpr int kPanelArea = 72;
constexpr int kAbortArea = 71;
constexpr KitButton kAbortButton = {kAbortArea, {420, 239, 600, 254}, 0, "ABBRUCH"};
// The screen under the title panel, parked while it is open.
constexpr ParkedBackground kPanelBackground{415, 14, 605, 260};
constexpr KitKeyArea kPanelKeys[] = {{27, kAbortArea}};

void DefineTitleButton(int i) {
  int y = 40 + 20 * (i - 1);
  KitDefineArea(420, y, 600, y + 15, 0, 60 + i);
}

void DrawTitleButton(int i, bool highlighted) {
  if (highlighted) {
    DrawHighlighted(60 + i, 1, TitleTable[i]);
  } else {
    KitSelectArea(60 + i);
    KitDrawButton(1, 3, 8, TitleTable[i]);
  }
}

void RenameTitle(int t) {
  FlashButton(60 + t, TitleTable[t]);
  InputPanel(21, 2, 4, 10, 14, Utf8ToCp437("Neuer Titel für ") + TitleTable[t]);
  KitMouseHide();
  if (InputWasEsc()) InputText = "";
  if (!InputText.empty()) {
    TitleTable[t] = InputText;
    for (int i = 1; i <= kCategories; ++i) DrawTitleButton(i, false);
  }
}

void TitlePanel() {
  KitMouseHide();
  kPanelBackground.Park();
  KitDefineArea(415, 14, 605, 260, 0, kPanelArea);
  KitDrawFrame(13);
  KitTextOut(25, 460, 1, 3, 8, Utf8ToCp437("Titel ändern"));
  for (int i = 1; i <= kCategories; ++i) {
    DefineTitleButton(i);
    DrawTitleButton(i, false);
  }
  KitDrawButton(kAbortButton);
  int h = 1;
  DrawTitleButton(h, true);
  KitMouseShow();
  KitInputMap input{kPanelKeys};
  for (;;) {
    const KitInput in = KitNextInput(input);
    int choice = KitButtonDown(in) ? in.area : -1;
    if (in.kind == KitEvent::kKey) {
      const int code = KitKeyCode(in.key);
      choice = in.key == "\r" ? 60 + h : in.area;
      if (code == KitScan(80) || code == KitScan(72)) {
        KitMouseHide();
        DrawTitleButton(h, false);
        h = code == KitScan(80) ? h % 10 + 1 : (h + 8) % 10 + 1;
        DrawTitleButton(h, true);
        KitMouseShow();
      }
    }
    if (choice >= 61 && choice <= 70) {
      RenameTitle(choice - 60);
      DrawTitleButton(h, true);
      KitMouseShow();
    } else if (choice == kAbortArea) {
      FlashButton(kAbortButton);
      DisableAreas(60, kPanelArea);
      KitMouseHide();
      kPanelBackground.Restore();
      return;
    }
  }
}

void DrawInfoScreen() {
  ClearRecordArea();
  KitMouseHide();
  KitTextOut(40, 15, 14, 3, 8,
             Utf8ToCp437("Freie Speicherkapazität          :") +
                 NumText(double(KitDiskFree(""))) + " Kbyte");
  // A long path is shortened to the 42 characters left before the work
  // area's edge.
  KitTextOut(50, 15, 14, 3, 8,
             "Aktueller Pfad                   : " + ShortenToField(Utf8ToCp437(DataPath, '?'), 42));
  KitDrawButtons(kButtons);
  KitMouseShow();
}

}  // namespace

void InfoSetup() {
  DrawInfoScreen();
  KitInputMap input{kInfoKeys};
  for (;;) {
    const KitInput in = KitNextInput(input);
    const int choice = KitButtonDown(in) || in.kind == KitEvent::kKey ? in.area : -1;
    switch (choice) {
      case 1:
        FlashButton(kButtons, 1);
        DisableAreas(0, 16);
        KitMouseHide();
        KitFillBox(19, 327, 108, 345, 4);
        KitFillBox(130, 310, 632, 346, 4);
        KitFillBox(5, 2, 90, 31, 4);
        return;
      case 13:
        FlashButton(kButtons, 13);
        TitlePanel();
        KitMouseShow();
        break;
      case 14:
        FlashButton(kButtons, 14);
        LoadTitles();
        break;
      case 15:
        FlashButton(kButtons, 15);
        SaveTitles();
        break;
      case 16:
        FlashButton(kButtons, 16);
        ReadMenuTexts();
        break;
      default:
        break;
    }
  }
}
