// The last-use file (working.tmp), and the title file of the data directory.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "base/log.h"
#include "base/run_error.h"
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

std::string LastUsePath(const ScreenState& s) { return s.DataPath + "working.tmp"; }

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

void ShowLastUse(ProgramState& s) {
  const std::string path = LastUsePath(s);
  struct stat st;
  // None there: a first run, whose end is written without a start.
  if (stat(ResolvePath(path).c_str(), &st) != 0 && errno == ENOENT) return;
  // One there that cannot be opened (a failing disk) is not shown, but this
  // run still records its start: its end must not write a first run's file
  // over a later run's.
  std::optional<TextReader> in;
  try {
    if (KitDosCheck(2, path) == 0) in.emplace(path);
  } catch (const RunError&) {
    LogCaught("opening the last-use file");
  }
  if (in) {
    s.LastUseDate = in->ReadField();
    s.LastUseStart = in->ReadField();
    s.LastUseEnd = in->ReadField();
    in.reset();
    KitPrintCell(4, 25, "Letzter MERVIK-Aufruf am " + s.LastUseDate);
    KitPrintCell(5, 25, "        Start : " + s.LastUseStart);
    KitPrintCell(6, 25, "        Ende  : " + s.LastUseEnd);
  }
  s.LastUseStart = CurrentTime();
  s.LastUseDate = CurrentDate();
}

void WriteLastUse(ProgramState& s) {
  s.LastUseEnd = CurrentTime();
  const std::string path = LastUsePath(s);
  const WriteHold hold(path);
  TextWriter out(path, TextWriter::kReplace);
  for (const std::string* value : {&s.LastUseDate, &s.LastUseStart, &s.LastUseEnd})
    out.Line("\"" + *value + "\"");
  out.Commit();
  SetHidden(path);
}

void LoadTitles(ScreenState& s) { ReadTitleFile(s.Dir(), s.TitleTable); }

void SaveTitles(const ScreenState& s) { WriteTitleFile(s.Dir(), s.TitleTable); }
