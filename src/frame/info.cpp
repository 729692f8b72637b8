// Information and setup: free space, data directory, renaming the titles,
// saving, loading and resetting them.
#include <string>

#include "dos/dos.h"
#include "frame/frame.h"
#include "globals.h"
#include "host/pc_keys.h"
#include "kit/areas.h"
#include "kit/colours.h"
#include "kit/input.h"
#include "kit/screen.h"
#include "kit/text.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/state.h"
#include "ui/ui.h"

namespace {

// These numbers overlap the main menu's own areas (1 is a category there, 13 its INFO/SET button),
// so the menu disables its areas before InfoSetup and draws itself anew afterwards.
enum InfoArea : int {
  kQuitArea = 1,
  kTitlesArea = 13,
  kLoadArea = 14,   // "L": load the saved titles
  kSaveArea = 15,   // "S": save the titles
  kResetArea = 16,  // "R": the built-in titles again
};

// "S E T U P" is drawn through area 14, which "L" then takes over.
constexpr KitButton kButtons[] = {
    {kQuitArea, {19, 327, 108, 345}, kBlack, "QUIT INFO"},
    {kTitlesArea, {400, 330, 520, 346}, kBlack, "Titel"},
    {kLoadArea, {530, 310, 630, 326}, kBlack, "S E T U P", 13},
    {kLoadArea, {530, 330, 560, 346}, kBlack, "L"},
    {kSaveArea, {565, 330, 595, 346}, kBlack, "S"},
    {kResetArea, {600, 330, 630, 346}, kBlack, "R"},
};
constexpr KitKeyArea kInfoKeys[] = {
    {27, kQuitArea},  {'t', kTitlesArea}, {'T', kTitlesArea}, {'l', kLoadArea}, {'L', kLoadArea},
    {'s', kSaveArea}, {'S', kSaveArea},   {'r', kResetArea},  {'R', kResetArea}};

// Together with the title buttons 61 to 70 these form one run of numbers, which lets a single
// DisableAreas(60, kPanelArea) switch off the whole panel.
constexpr int kPanelArea = 72;
constexpr int kAbortArea = 71;
constexpr KitButton kAbortButton = {kAbortArea, {420, 239, 600, 254}, kBlack, "ABBRUCH"};
// The screen under the title panel, parked while it is open.
constexpr ParkedBackground kPanelBackground{415, 14, 605, 260};
constexpr KitKeyArea kPanelKeys[] = {{27, kAbortArea}};

// Title i, from 1 to 10, gets area 60 + i. Title 10 lies at y 220 to 235, just above the ABBRUCH
// button at 239.
void DefineTitleButton(int i) {
  int y = 40 + 20 * (i - 1);
  KitDefineArea(420, y, 600, y + 15, kBlack, 60 + i);
}

void DrawTitleButton(const std::string* titles, int i, bool highlighted) {
  if (highlighted) {
    DrawHighlighted(60 + i, 1, titles[i]);
  } else {
    KitSelectArea(60 + i);
    KitDrawButton(1, 3, 8, titles[i]);
  }
}

// Changes the table in memory only; a cancelled or empty answer keeps the old title. It returns
// with the mouse hidden and, after a change, no title highlighted, so the caller must draw the
// highlight and show the mouse again.
void RenameTitle(std::string* titles, int t) {
  FlashButton(60 + t, titles[t]);
  const std::optional<std::string> title =
      InputPanel(21, kGreen, kRed, kLightGreen, kYellow, Utf8ToCp437("Neuer Titel für ") + titles[t]);
  KitMouseHide();
  if (title && !title->empty()) {
    titles[t] = *title;
    for (int i = 1; i <= kCategories; ++i) DrawTitleButton(titles, i, false);
  }
}

// Runs its own input loop until ABBRUCH or Esc. Renames made before that stay in the table, as
// leaving the panel undoes nothing.
void TitlePanel(std::string* titles) {
  KitMouseHide();
  kPanelBackground.Park();
  KitDefineArea(415, 14, 605, 260, kBlack, kPanelArea);
  KitDrawFrame(13);
  KitTextOut(25, 460, kBlue, 3, 8, Utf8ToCp437("Titel ändern"));
  for (int i = 1; i <= kCategories; ++i) {
    DefineTitleButton(i);
    DrawTitleButton(titles, i, false);
  }
  KitDrawButton(kAbortButton);
  int h = 1;
  DrawTitleButton(titles, h, true);
  KitMouseShow();
  KitInputMap input{kPanelKeys};
  for (;;) {
    const KitInput in = KitNextInput(input);
    int choice = KitButtonDown(in) ? in.area : -1;
    if (in.kind == KitEvent::kKey) {
      const int code = KitKeyCode(in.key);
      // Enter stands for a click on the highlighted title: with h at 3 it gives 63, and the branch
      // below renames title 3.
      choice = in.key == "\r" ? 60 + h : in.area;
      if (code == KitScan(kScanDown) || code == KitScan(kScanUp)) {
        KitMouseHide();
        DrawTitleButton(titles, h, false);
        // Both directions wrap within 1 to 10: down from 10 gives 10 % 10 + 1 = 1, up from 1 gives
        // 9 % 10 + 1 = 10. Adding 8 rather than subtracting 2 keeps the left side of % from going
        // negative.
        h = code == KitScan(kScanDown) ? h % 10 + 1 : (h + 8) % 10 + 1;
        DrawTitleButton(titles, h, true);
        KitMouseShow();
      }
    }
    if (choice >= 61 && choice <= 70) {
      RenameTitle(titles, choice - 60);
      // A click may rename a title other than h; the highlight still stays at h.
      DrawTitleButton(titles, h, true);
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

void DrawInfoScreen(const ScreenState& s) {
  ClearRecordArea();
  KitMouseHide();
  KitTextOut(40, 15, kYellow, 3, 8,
             Utf8ToCp437("Freie Speicherkapazität          :") +
                 NumText(double(KitDiskFree(""))) + " Kbyte");
  // A long path is shortened to the 42 characters left before the work
  // area's edge.
  KitTextOut(50, 15, kYellow, 3, 8,
             "Aktueller Pfad                   : " + ShortenToField(Utf8ToCp437(s.DataPath, '?'), 42));
  KitDrawButtons(kButtons);
  KitMouseShow();
}

}  // namespace

// Loading, resetting and renaming change s.TitleTable only; the title file is written by "S"
// alone. This screen shows no titles, so none of these needs a redraw here.
void InfoSetup(ProgramState& s) {
  DrawInfoScreen(s);
  KitInputMap input{kInfoKeys};
  for (;;) {
    const KitInput in = KitNextInput(input);
    // The || binds before the ?:, so a button press and a key both yield in.area and other events
    // yield -1.
    const int choice = KitButtonDown(in) || in.kind == KitEvent::kKey ? in.area : -1;
    switch (choice) {
      case kQuitArea:
        FlashButton(kButtons, kQuitArea);
        DisableAreas(0, kResetArea);
        KitMouseHide();
        // Paints over QUIT INFO, then the strip with the remaining buttons, then a box in the top
        // left corner.
        KitFillBox(19, 327, 108, 345, kRed);
        KitFillBox(130, 310, 632, 346, kRed);
        KitFillBox(5, 2, 90, 31, kRed);
        return;
      case kTitlesArea:
        FlashButton(kButtons, kTitlesArea);
        TitlePanel(s.TitleTable);
        KitMouseShow();
        break;
      case kLoadArea:
        FlashButton(kButtons, kLoadArea);
        LoadTitles(s);
        break;
      case kSaveArea:
        FlashButton(kButtons, kSaveArea);
        SaveTitles(s);
        break;
      case kResetArea:
        FlashButton(kButtons, kResetArea);
        // This also switches word wrap on and puts the main menu's highlight back on category 1.
        ReadMenuTexts(s);
        break;
      default:
        break;
    }
  }
}
