// The last-use file (working.tmp), and the title file of the data directory.
#include <cstdio>
#include <ctime>
#include <string>

#include "dos/directory.h"
#include "dos/dos.h"
#include "frame/frame.h"
#include "globals.h"
#include "kit/machine.h"
#include "kit/text.h"
#include "store/store.h"
#include "store/titles.h"
#include "ui/state.h"

namespace {

std::string LastUsePath() { return DataPath + "working.tmp"; }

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
  const WriteHold hold(LastUsePath());
  TextWriter out(LastUsePath(), TextWriter::kReplace);
  for (const std::string* value : {&LastUseDate, &LastUseStart, &LastUseEnd})
    out.Line("\"" + *value + "\"");
  out.Commit();
  SetHidden(LastUsePath());
}

void LoadTitles() { ReadTitleFile(DataPath, TitleTable); }

void SaveTitles() { WriteTitleFile(DataPath, TitleTable); }
