// The one-page printout of the shown record, taken from the screen cells so
// that it always matches what the user sees.
#include <string>

#include "display/display.h"
#include "globals.h"
#include "kit/areas.h"
#include "kit/machine.h"
#include "text/cp437.h"
#include "ui/state.h"
#include "ui/ui.h"

void PrintRecord(const ScreenState& s) {
  static const char* const kHeading[] = {"STAMM-Datenausdruck", "-------------------", ""};
  KitMouseHide();
  for (const char* line : kHeading) KitPrinterLine(line);
  for (int row = 4; row <= 21; ++row) {
    if (row == 7) KitPrinterLine("");  // between text lines 2 and 3
    KitPrinterLine(PrintedScreenRow(row));
  }
  for (int i = 0; i < 3; ++i) KitPrinterLine("");
  KitPrinterLine("Rubrik    : " + s.TitleTable[s.CurrentCategory]);
  KitPrinterLine("Datensatz : " + NumText(s.CurrentRecordNo));
  KitPrinterLine("Programm  : MERVIK V1.0");
  // The queue tells printouts apart: category, record number, and the
  // keyword as shown (columns 16 to 75 of row 4).
  std::string keyword = PrintedScreenRow(4).substr(14, kKeywordLength);
  keyword.erase(keyword.find_last_not_of(' ') + 1);
  KitPrinterEnd(s.TitleTable[s.CurrentCategory] + NumText(s.CurrentRecordNo) + " " + keyword);
  KitMouseShow();
}
