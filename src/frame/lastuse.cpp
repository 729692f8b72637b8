// The last-use file (working.tmp) and the title file (mertitel.dat).
#include <algorithm>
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
#include "ui/state.h"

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

// A title as the field reader gives it back: between double quotes when it
// holds a comma, starts with a blank or holds a byte the plain field drops
// or ends at; a double quote, which would end the value, as an apostrophe;
// the end-of-file byte, which ends the file anywhere, as a blank.
std::string TitleField(std::string title) {
  std::replace(title.begin(), title.end(), '"', '\'');
  std::replace(title.begin(), title.end(), '\x1a', ' ');
  bool quoted = title.starts_with(' ') || title.find_first_of(",\t\r\n") != std::string::npos;
  return quoted ? '"' + title + '"' : title;
}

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

void LoadTitles() {
  if (KitDosCheck(2, TitlePath()) != 0) return;
  TextReader in(TitlePath());
  for (int i = 1; i <= kCategories; ++i) TitleTable[i] = in.ReadField();
}

void SaveTitles() {
  const WriteHold hold(TitlePath());
  TextWriter out(TitlePath(), TextWriter::kReplace);
  for (int i = 1; i <= kCategories; ++i) out.Line(TitleField(TitleTable[i]));
  out.Commit();
}
