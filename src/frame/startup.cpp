// Program start, the built-in tables, the entry loop and the program end.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "base/log.h"
#include "display/display.h"
#include "dos/directory.h"
#include "dos/dos.h"
#include "editor/editor.h"
#include "errors/errors.h"
#include "exchange/exchange.h"
#include "frame/frame.h"
#include "globals.h"
#include "kit/areas.h"
#include "kit/colours.h"
#include "kit/pcx.h"
#include "kit/screen.h"
#include "kit/text.h"
#include "search/engine.h"
#include "store/store.h"
#include "store/titles.h"
#include "text/cp437.h"
#include "ui/state.h"
#include "ui/ui.h"

void ReadMenuTexts(ProgramState& s) {
  WordWrapOn(s);
  for (int i = 0; i < 16; ++i) s.TitleTable[i] = Utf8ToCp437(kBuiltInTitles[i]);
  s.MenuCategory = 1;
}

void ShowStartPicture() {
  KitMouseHide();
  std::string picture = SupportFile(ScreenState::CurrentDataPath(), "mervik.pcx");
  if (!picture.empty()) KitLoadPcx(0, 0, picture, 0xC0);
}

namespace {

// An error at start-up or in the main menu shows the start picture again.
const RepairRegistration kMenuRepair{kActivityMenu, ShowStartPicture};

constexpr int kExitDataDirectoryInUse = 3;

// Another program works in the data directory: said in a box, and the run
// ends before any file is touched. An end of input while the box waits
// (a closed window) ends it the same way.
void ShowRefusal(const std::string& line1, const std::string& line2, const std::string& line3) {
  try {
    MessageBox(200, 150, line1, line2, line3);
  } catch (...) {
    LogCaught("the box of a data directory refused");
  }
}

void ShowDataDirectoryInUse() { ShowRefusal("Das Datenverzeichnis wird", "bereits von einem anderen", "MERVIK benutzt."); }

// The lock file is another user's and cannot be replaced: writing without
// it would let readers see records half written, so the run ends as for a
// directory in use.
void ShowForeignLockFile(const ScreenState& s, const DirectoryLock& lock) {
  LogError(kErrAccessDenied, "the lock file refused", s.DataPath + kLockFileName + ": " + lock.Refusal());
  ShowRefusal("Die Sperrdatei .mervik.lock", Utf8ToCp437("gehört einem anderen"), "Benutzer.");
}

// A directory that cannot be locked (its file system has none): said
// before anything is written, then the program goes on.
void ShowCannotLock() {
  MessageBox(200, 150, "Das Datenverzeichnis kann", "nicht gesperrt werden: nur", "ein MERVIK zur Zeit darauf!");
}

}  // namespace

bool StartUp(ProgramState& s, DirectoryLock& data_lock) {
  KitInit();  // the 640 x 350 screen, areas, the kit's failing disk calls
  s.UseFileBox = KitMouseReset() == -1 ? 1 : 0;
  s.InitDataPath();
  // One program writing per data directory, before any of its files is
  // read. A directory that cannot be locked at all is said to be so.
  switch (data_lock.Take(s.DataPath, DirectoryLock::Holder::kWindow)) {
    case DirectoryLock::Result::kTaken:
      break;
    case DirectoryLock::Result::kNoLocks:
      ShowCannotLock();
      break;
    case DirectoryLock::Result::kForeignLockFile:
      ShowForeignLockFile(s, data_lock);
      return false;
    default:
      ShowDataDirectoryInUse();
      return false;
  }
  ShowStartPicture();
  KitTextColor(kWhite, kBlack);
  ReadMenuTexts(s);
  // A category file that cannot be read: its error box once the start is
  // done, so the titles and the other counts are there behind it.
  std::exception_ptr unreadable;
  try {
    s.CountAllCategories();
  } catch (const RunError&) {
    unreadable = std::current_exception();
  }
  ShowLastUse(s);
  KitPrintCell(7, 25, "        Mausstatus = " + NumText(s.UseFileBox));
  if (s.UseFileBox == 1) {
    if (QuestionBox(200, 150, Utf8ToCp437("Möchten Sie die Fileselectbox"),
                    Utf8ToCp437(" nutzen  (Mausunterstützt) ?"), "[1] = Ja          [2] = Nein") == 2)
      s.UseFileBox = 0;
  }
  LoadTitles(s);
  if (unreadable) std::rethrow_exception(unreadable);
  return true;
}

int AfterEdit(ProgramState& s, int exit) {
  if (exit == kEditQuit) return 0;
  if (exit == kEditTakeOver) {
    if (const int c = SaveNewRecord(s)) s.CurrentCategory = c;
    return 1;
  }
  return 2;
}

void EntryLoop(ProgramState& s, int64_t first_record) {
  for (;;) {
    ClearRecordArea();
    KitMouseHide();
    KitFillBox(131, 310, 632, 345, kRed);
    ShowThemeBar(s);
    ShowKeywordLabel();
    if (s.NewEntryMode == 0) {
      if (s.TopicIndex >= 1 && s.TopicIndex <= kCategories && s.CategoryCount(s.TopicIndex) > 0) {
        s.CurrentCategory = s.TopicIndex;
        s.OpenCategoryFiles();
        struct Closer {
          ScreenState& s;
          ~Closer() { s.CloseCategoryFiles(); }
        } closer{s};
        RecordDisplay(s, first_record);
      }
      return;
    }
    RecordTyping typing;  // until the record is stored or dropped
    for (;;) {
      KitTextColor(kYellow, kBlack);
      int next = AfterEdit(s, EditKeywordField(s));
      if (next == 0) return;
      if (next == 1) break;
      KitTextColor(kWhite, kBlack);
      next = AfterEdit(s, EditTextField(s));
      if (next == 0) return;
      if (next == 1) break;
    }
  }
}

void ExitProgram(ProgramState& s) {
  KitMouseHide();
  // A last-use file that cannot be written (read-only or full disk) is
  // reported, but the program still ends: the user must be able to quit.
  try {
    WriteLastUse(s);
  } catch (RunError& e) {
    LogError(e.number, "shown at the end", e.detail);
    ShowErrorBox(e.number);
  }
}

namespace {

// The desktop's end (close request, signal) is QUIT's. After a signal nobody
// may be there to confirm an error box, so a failure goes to stderr.
void EndOnRequest(ProgramState& s, const ProgramEnd& end) {
  if (end.while_held) {
    std::fprintf(stderr, "mervik: working.tmp not written (the data directory is held by another program)\n");
    return;
  }
  if (!end.by_signal) {
    ExitProgram(s);
    return;
  }
  KitMouseHide();
  try {
    WriteLastUse(s);
  } catch (RunError& e) {
    std::fprintf(stderr, "mervik: working.tmp not written (error %d)\n", e.number);
  }
}

}  // namespace

int MervikMain() {
  ProgramState s;  // the run's state, handed to the screens
  return MervikMain(s);
}

int MervikMain(ProgramState& s) {
  FollowDeletesInMemos();
  DirectoryLock data_lock;  // held for the whole run
  try {
    try {
      // An error during start-up resumes at the main menu; the remaining
      // start-up steps are skipped.
      bool in_use = false;
      if (!Guarded(SafePoint::kMainMenu, s.ActivityCode, [&] { in_use = !StartUp(s, data_lock); })) {
        if (s.TitleTable[1].empty()) ReadMenuTexts(s);
      }
      if (in_use) return kExitDataDirectoryInUse;
      MainMenu(s);
    } catch (const ProgramEnd& end) {
      EndOnRequest(s, end);
    }
  } catch (RunError& e) {
    // An activity code without a safe point: the program ends.
    LogError(e.number, "ended the program", e.detail);
    return 1;
  } catch (const ProgramEnd&) {
    // Asked again while the end's error box was shown.
  }
  return 0;
}
