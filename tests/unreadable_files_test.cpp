// The window when a category file cannot be read (another user's link in
// its place, a failing device): the error box of that error at the start,
// after which the titles and the other categories' counts are there, and a
// search that fails with it, leaving the last memo as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/log.h"
#include "frame/frame.h"
#include "globals.h"
#include "harness.h"
#include "mounts.h"
#include "numbered_source.h"
#include "records.h"
#include "store/store.h"
#include "store/titles.h"
#include "strace_inject.h"
#include "text/cp437.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;

bool ErrorBoxShows(const RunResult& r, int error) {
  return TextDrawnAt(r, 210, 110, 14, 1, " !!! FEHLER !!! Nr.: " + std::to_string(error));
}

// The log's lines that say the box of `error` was shown, naming `file`.
int BoxesLogged(const std::string& log, int error, const std::string& file) {
  int n = 0;
  const std::string head = " error " + std::to_string(error) + " shown: " + file;
  for (size_t at = 0; (at = log.find(head, at)) != std::string::npos; at += head.size()) ++n;
  return n;
}

// Runs mervik-replay on `script` in `dir` behind the `before` arguments (strace's).
int Replay(const std::string& dir, const std::vector<std::string>& before, const std::string& script) {
  WriteBytes(dir + "script.txt", script);
  std::vector<std::string> argv = before;
  argv.insert(argv.end(), {MERVIK_BINARY_DIR "/mervik-replay", dir + "script.txt"});
  const pid_t pid = xvfb::Spawn(argv, "", dir, dir + "replay.log");
  const int status = xvfb::WaitExit(pid, 60000);
  if (status == -1) xvfb::Kill(pid);
  return status;
}

}  // namespace

// A link another user put in place of category 2's keyword file: the start
// shows error 75 (and names the link in the log) once the titles are read
// and categories 1 and 3 counted; a search of all categories fails with it
// and the memo of the last search stays.
TEST(UnreadableCategory, AnotherUsersLinkIsTheWindowsErrorAtTheStartAndInTheSearch) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant the link as another user";
  if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is not installed";
  TempDir base;
  ASSERT_EQ(chmod(base.path.c_str(), 0755), 0);
  const std::string dir = base.path + "geteilt/", secret = base.path + "privat";
  ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  WriteBytes(secret, std::string(kKeywordLength, 'k'));
  WriteTestCategory(dir, 1, {{"Apfelkuchen", {{1, "Mehl"}}}, {"Brot", {{1, "Roggen"}}}});
  WriteTestCategory(dir, 2, {{"Kuchenblech", {{1, "Putzen"}}}});
  WriteTestCategory(dir, 3, {{"Streuselkuchen", {{1, "Butter"}}}});
  std::string titles[kCategories + 1];
  for (int c = 1; c <= kCategories; ++c) titles[c] = Utf8ToCp437(kBuiltInTitles[c]);
  titles[3] = "Eigener Titel";
  WriteTitleFile(DataDir(dir), titles);
  const std::string search = "key s\ntype kuchen\nkey Enter\n";
  RunMervik(dir, search);  // the memo of a search while all was readable
  const std::string memo = ReadBytes(dir + "O.tmp");
  ASSERT_NE(memo.find("Kuchenblech"), std::string::npos) << memo;

  fs::remove(dir + "KTLGBS.mer");
  ASSERT_TRUE(PlantOtherUsersLink(secret, dir + "KTLGBS.mer")) << dir + "KTLGBS.mer";
  const size_t logged = ReadBytes(LogPath()).size();
  const RunResult start = RunMervik(dir, "");
  EXPECT_TRUE(ErrorBoxShows(start, 75));
  EXPECT_EQ(BoxesLogged(ReadBytes(LogPath()).substr(logged), 75, dir + "KTLGBS.mer"), 1);
  EXPECT_EQ(TestState().CategoryCount(1), 2);
  EXPECT_EQ(TestState().CategoryCount(2), 0);
  EXPECT_EQ(TestState().CategoryCount(3), 1);
  EXPECT_EQ(TestState().TitleTable[3], "Eigener Titel");

  const RunResult searched = RunMervik(dir, "key Enter\n" + search);
  EXPECT_TRUE(ErrorBoxShows(searched, 75)) << "the search did not fail";
  EXPECT_EQ(ReadBytes(dir + "O.tmp"), memo);
  EXPECT_EQ(ReadBytes(secret), std::string(kKeywordLength, 'k'));
}

// Every open of a category file fails (a failing device, strace's
// injection into the real program): the keyword file's error is shown at
// the start and again by the search; the text file's, which the start does
// not read, by the search alone. The memo of the last search stays, where
// the same search without the failure writes a new one.
TEST(UnreadableCategory, AFailingDeviceIsTheWindowsErrorAndTheMemoStays) {
  if (!CanInject()) GTEST_SKIP() << "strace is not installed or cannot inject failures here";
  struct Case {
    const char* file;
    std::string script;
    int boxes;  // error boxes of 57 naming the file
  };
  const std::string search = "key s\ntype satz\nkey Enter\n";
  const Case cases[] = {{"KTLGBS.mer", "key Enter\n" + search, 2}, {"KTLGBT.mer", search, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir data, state;
    ScopedEnv log_home("XDG_STATE_HOME", state.path);
    const std::string log = state.path + "mervik/mervik.log";
    NumberedSource::InTurn(12, 4).WriteOwn(data.path);
    ASSERT_EQ(Replay(data.path, {}, "key s\ntype zeile\nkey Enter\n"), 0);
    const std::string memo = ReadBytes(data.path + "O.tmp");
    ASSERT_NE(memo.find("Satz 10"), std::string::npos) << memo;

    EXPECT_EQ(Replay(data.path, FailingOpensOf(data.path + c.file, "EIO"), c.script), 0)
        << ReadBytes(data.path + "replay.log");
    EXPECT_EQ(BoxesLogged(ReadBytes(log), 57, data.path + c.file), c.boxes) << ReadBytes(log);
    EXPECT_EQ(ReadBytes(data.path + "O.tmp"), memo);
    EXPECT_EQ(NumberedSource::InTurn(12, 4).Kept(data.path), 12);

    ASSERT_EQ(Replay(data.path, {}, search), 0);
    EXPECT_NE(ReadBytes(data.path + "O.tmp"), memo) << "the search writes no new memo even without the failure";
  }
}

// A category the start could not count (its file failed once) is not
// passed over by the search: the search counts it then, and its memo is
// the memo of a start that had no failure.
TEST(UnreadableCategory, ACategoryTheStartCouldNotCountIsSearchedAll) {
  if (!CanInject()) GTEST_SKIP() << "strace is not installed or cannot inject failures here";
  const std::string search = "key s\ntype satz\nkey Enter\n";
  TempDir clean, failed, state;
  ScopedEnv log_home("XDG_STATE_HOME", state.path);
  const std::string log = state.path + "mervik/mervik.log";
  NumberedSource::InTurn(12, 4).WriteOwn(clean.path);
  NumberedSource::InTurn(12, 4).WriteOwn(failed.path);
  ASSERT_EQ(Replay(clean.path, {}, search), 0);
  const std::string memo = ReadBytes(clean.path + "O.tmp");
  ASSERT_NE(memo.find("Satz 2"), std::string::npos) << memo;

  std::vector<std::string> once = FailingOpensOf(failed.path + "KTLGBS.mer", "EIO");
  once.back() += ":when=1";
  EXPECT_EQ(Replay(failed.path, once, "key Enter\n" + search), 0) << ReadBytes(failed.path + "replay.log");
  EXPECT_EQ(BoxesLogged(ReadBytes(log), 57, failed.path + "KTLGBS.mer"), 1) << ReadBytes(log);
  EXPECT_EQ(ReadBytes(failed.path + "O.tmp"), memo);
}
