// The last-use file (working.tmp) and the title file (mertitel.dat).
#include <cstdio>
#include <ctime>
#include <string>

#include "frame/frame.h"
#include "globals.h"
#include "kit/dos.h"
#include "kit/kit.h"

namespace {

std::string LastUsePath() { return DataPath + "working.tmp"; }
std::string TitlePath() { return DataPath + "mertitel.dat"; }

std::string Clock(const char* format) {
  std::time_t now = KitNow();
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

std::string CurrentDate() { return Clock("%m-%d-%Y"); }
std::string CurrentTime() { return Clock("%H:%M:%S"); }

}  // namespace

void ShowLastUse() {
  if (KitDosCheck(2, LastUsePath()) != 0) return;
  {
    TextReader in(LastUsePath());
    LastUseDate = in.ReadField();
    LastUseStart = in.ReadField();
    LastUseEnd = in.ReadField();
  }
  KitPrintCell(4, 25, "Letzter MERVIK-Aufruf am " + LastUseDate);
  KitPrintCell(5, 25, "        Start : " + LastUseStart);
  KitPrintCell(6, 25, "        Ende  : " + LastUseEnd);
  LastUseStart = CurrentTime();
  LastUseDate = CurrentDate();
}

void WriteLastUse() {
  LastUseEnd = CurrentTime();
  TextWriter out(LastUsePath(), TextWriter::kReplace);
  for (const std::string* value : {&LastUseDate, &LastUseStart, &LastUseEnd})
    out.Line("\"" + *value + "\"");
  out.Commit();
  SetHidden(LastUsePath());
}

void LoadTitles() {
  if (KitDosCheck(2, TitlePath()) != 0) return;
  TextReader in(TitlePath());
  for (int i = 1; i <= kCategories; ++i) TitleTable[i] = in.ReadField();
}

void SaveTitles() {
  TextWriter out(TitlePath(), TextWriter::kReplace);
  for (int i = 1; i <= kCategories; ++i) out.Line(TitleTable[i]);
  out.Commit();
}
