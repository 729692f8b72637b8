// Program start, the built-in tables, the entry loop and the program end.
#include <algorithm>
#include <cstdio>
#include <string>

#include "display/display.h"
#include "editor/editor.h"
#include "errors/errors.h"
#include "frame/frame.h"
#include "globals.h"
#include "kit/dos.h"
#include "kit/kit.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/ui.h"

void ReadMenuTexts() {
  LastwordOn = 1;
  for (int i = 0; i < 16; ++i) TitleTable[i] = Utf8ToCp437(kBuiltInTitles[i]);
  MenuCategory = 1;
  for (int i = 1; i <= kCategories; ++i) CategoryStem[i] = kBuiltInStems[i];
}

void StartUp() {
  KitInit();  // the 640 x 350 screen, areas, the kit's failing disk calls
  UseFileBox = KitMouseReset() == -1 ? 1 : 0;
  InitDataPath();
  KitMouseHide();
  std::string picture = SupportFile("mervik.pcx");
  if (!picture.empty()) KitLoadPcx(0, 0, picture, 0xC0);
  KitTextColor(15, 0);
  ReadMenuTexts();
  CountAllCategories();
  ShowLastUse();
  KitPrintCell(7, 25, "        Mausstatus = " + NumText(UseFileBox));
  if (UseFileBox == 1) {
    QuestionBox(200, 150, Utf8ToCp437("Möchten Sie die Fileselectbox"),
                Utf8ToCp437(" nutzen  (Mausunterstützt) ?"),
                "[1] = Ja          [2] = Nein");
    if (QuestionResult == 2) UseFileBox = 0;
  }
  LoadTitles();
}

std::vector<uint8_t> StartPictureIcon(int size) {
  KitInit();
  InitDataPath();
  const std::string picture = SupportFile("mervik.pcx");
  if (picture.empty() || size <= 0) return {};
  KitLoadPcx(0, 0, picture, 0xC0);
  // A square on the 4:3 screen (a pixel is 480 / 350 times as high as wide)
  // round the card box: 250 columns, 182 rows, each icon pixel the mean.
  constexpr int kLeft = 21, kTop = 99, kWidth = 250, kHeight = 182;
  const ScreenMemory& screen = KitScreen();
  std::vector<uint8_t> rgba(size_t(size) * size * 4);
  for (int iy = 0; iy < size; ++iy)
    for (int ix = 0; ix < size; ++ix) {
      const int x1 = kLeft + ix * kWidth / size, x2 = kLeft + (ix + 1) * kWidth / size;
      const int y1 = kTop + iy * kHeight / size, y2 = std::max(y1 + 1, kTop + (iy + 1) * kHeight / size);
      unsigned sum[3] = {0, 0, 0}, n = 0;
      for (int y = y1; y < y2; ++y)
        for (int x = x1; x < std::max(x2, x1 + 1); ++x, ++n) {
          const Rgb& c = screen.palette[screen.pixels[y][x] & 15];
          sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
        }
      uint8_t* p = &rgba[(size_t(iy) * size + ix) * 4];
      for (int i = 0; i < 3; ++i) p[i] = uint8_t((sum[i] + n / 2) / n);
      p[3] = 255;
    }
  return rgba;
}

int AfterEdit() {
  if (EditExit == 0) return 0;
  if (EditExit == 1) {
    SaveNewRecord();
    return 1;
  }
  return 2;
}

void EntryLoop(bool from_top) {
  for (;;) {
    if (from_top) CurrentRecordNo = 1;
    ClearRecordArea();
    KitMouseHide();
    KitFillBox(131, 310, 632, 345, 4);
    ShowThemeBar();
    ShowKeywordLabel();
    if (NewEntryMode == 0) {
      if (TopicIndex >= 1 && TopicIndex <= kCategories && CategoryCount[TopicIndex] > 0) {
        CurrentCategory = TopicIndex;
        OpenCategoryFiles();
        struct Closer {
          ~Closer() { CloseCategoryFiles(); }
        } closer;
        RecordDisplay();
      }
      return;
    }
    RecordTyping typing;  // until the record is stored or dropped
    for (;;) {
      KitTextColor(14, 0);
      EditKeywordField();
      int next = AfterEdit();
      if (next == 0) return;
      if (next == 1) break;
      KitTextColor(15, 0);
      EditTextField();
      next = AfterEdit();
      if (next == 0) return;
      if (next == 1) break;
    }
    from_top = true;
  }
}

void ExitProgram() {
  KitMouseHide();
  // A last-use file that cannot be written (read-only or full disk) is
  // reported, but the program still ends: the user must be able to quit.
  try {
    WriteLastUse();
  } catch (RunError& e) {
    ShowErrorBox(e.number);
  }
}

namespace {

// The desktop's end (close request, signal) is QUIT's. After a signal nobody
// may be there to confirm an error box, so a failure goes to stderr.
void EndOnRequest(const ProgramEnd& end) {
  if (!end.by_signal) {
    ExitProgram();
    return;
  }
  KitMouseHide();
  try {
    WriteLastUse();
  } catch (RunError& e) {
    std::fprintf(stderr, "mervik: working.tmp not written (error %d)\n", e.number);
  }
}

}  // namespace

int MervikMain() {
  ResetGlobals();
  try {
    try {
      // An error during start-up resumes at the main menu; the remaining
      // start-up steps are skipped.
      if (!Guarded(SafePoint::kMainMenu, [] { StartUp(); })) {
        if (CategoryStem[1].empty()) ReadMenuTexts();
      }
      MainMenu();
    } catch (const ProgramEnd& end) {
      EndOnRequest(end);
    }
  } catch (RunError&) {
    // An activity code without a safe point: the program ends.
    return 1;
  } catch (const ProgramEnd&) {
    // Asked again while the end's error box was shown.
  }
  return 0;
}
