// Information and setup: free space, data directory, renaming the titles,
// saving, loading and resetting them.
#include <string>

#include "frame/frame.h"
#include "globals.h"
#include "kit/kit.h"
#include "text/cp437.h"
#include "ui/ui.h"

namespace {

struct Button {
  int area;
  int x1, y1, x2, y2;
  int style;
  const char* caption;
};
// "S E T U P" is drawn through area 14, which "L" then takes over.
constexpr Button kButtons[] = {
    {1, 19, 327, 108, 345, 1, "QUIT INFO"}, {13, 400, 330, 520, 346, 1, "Titel"},
    {14, 530, 310, 630, 326, 13, "S E T U P"}, {14, 530, 330, 560, 346, 1, "L"},
    {15, 565, 330, 595, 346, 1, "S"},        {16, 600, 330, 630, 346, 1, "R"},
};

constexpr int kPanelArea = 72;
constexpr int kAbortArea = 71;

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
  KitCopyRect(415, 14, 605, 260, 0, 350);
  KitDefineArea(415, 14, 605, 260, 0, kPanelArea);
  KitDrawFrame(13);
  KitTextOut(25, 460, 1, 3, 8, Utf8ToCp437("Titel ändern"));
  for (int i = 1; i <= kCategories; ++i) {
    DefineTitleButton(i);
    DrawTitleButton(i, false);
  }
  KitDefineArea(420, 239, 600, 254, 0, kAbortArea);
  KitDrawButton(1, 3, 8, "ABBRUCH");
  int h = 1;
  DrawTitleButton(h, true);
  KitMouseShow();
  for (;;) {
    int choice = -1;
    if (KitMouseStatus(1) != 0) {
      choice = KitMouseArea();
    } else {
      std::string key = KitInkey();
      if (key == "\r") choice = 60 + h;
      if (key == "\x1b") choice = kAbortArea;
      if (key.size() == 2 && key[0] == 0 && (key[1] == 80 || key[1] == 72)) {
        KitMouseHide();
        DrawTitleButton(h, false);
        h = key[1] == 80 ? h % 10 + 1 : (h + 8) % 10 + 1;
        DrawTitleButton(h, true);
        KitMouseShow();
      }
    }
    if (choice >= 61 && choice <= 70) {
      RenameTitle(choice - 60);
      DrawTitleButton(h, true);
      KitMouseShow();
    } else if (choice == kAbortArea) {
      FlashButton(kAbortArea, "ABBRUCH");
      DisableAreas(60, kPanelArea);
      KitMouseHide();
      KitCopyRect(0, 350, 190, 596, 415, 14);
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
  for (const auto& b : kButtons) {
    KitDefineArea(b.x1, b.y1, b.x2, b.y2, 0, b.area);
    KitDrawButton(b.style, 3, 8, b.caption);
  }
  KitMouseShow();
}

int KeyChoice(const std::string& key) {
  if (key == "\x1b") return 1;
  if (key.size() != 1) return -1;
  switch (key[0] | 0x20) {
    case 't': return 13;
    case 'l': return 14;
    case 's': return 15;
    case 'r': return 16;
  }
  return -1;
}

}  // namespace

void InfoSetup() {
  DrawInfoScreen();
  for (;;) {
    int choice = KitMouseStatus(1) != 0 ? KitMouseArea() : KeyChoice(KitInkey());
    switch (choice) {
      case 1:
        FlashButton(1, "QUIT INFO");
        DisableAreas(0, 16);
        KitMouseHide();
        KitFillBox(19, 327, 108, 345, 4);
        KitFillBox(130, 310, 632, 346, 4);
        KitFillBox(5, 2, 90, 31, 4);
        return;
      case 13:
        FlashButton(13, "Titel");
        TitlePanel();
        KitMouseShow();
        break;
      case 14:
        FlashButton(14, "L");
        LoadTitles();
        break;
      case 15:
        FlashButton(15, "S");
        SaveTitles();
        break;
      case 16:
        FlashButton(16, "R");
        ReadMenuTexts();
        break;
      default:
        break;
    }
  }
}
