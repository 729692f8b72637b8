// The error log: where it is, what one line holds, and that a log that
// cannot be written changes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <new>
#include <regex>
#include <stdexcept>
#include <string>

#include "base/log.h"
#include "base/run_error.h"
#include "harness.h"
#include "mounts.h"

namespace {

// Checks the error log through the file itself: after the path test, each test points
// XDG_STATE_HOME at a temporary place with ScopedEnv, calls LogError or LogCaught, and looks at
// what that left on disk. LogText asks LogPath() anew on every call, so it reads the log of the
// environment in force at that moment, and a log that does not exist reads as "". The guards put
// the old environment back at scope end.
std::string LogText() {
  const std::string path = LogPath();
  return std::filesystem::exists(path) ? ReadBytes(path) : "";
}

TEST(Log, PathFollowsTheStateHomeElseTheHome) {
  struct Case {
    const char* state;  // nullptr: unset
    const char* home;
    // Expected LogPath(): "" means neither variable gives an absolute directory, as in the last
    // row, where both are relative.
    const char* path;
  } cases[] = {
      {"/var/st", "/home/u", "/var/st/mervik/mervik.log"},
      {nullptr, "/home/u", "/home/u/.local/state/mervik/mervik.log"},
      {"", "/home/u", "/home/u/.local/state/mervik/mervik.log"},
      {"relativ/st", "/home/u", "/home/u/.local/state/mervik/mervik.log"},  // relative: invalid
      {nullptr, "", ""},
      {"relativ", "auch-relativ", ""},
  };
  for (const Case& c : cases) {
    ScopedEnv home("HOME", c.home);
    ScopedEnv state("XDG_STATE_HOME", c.state ? c.state : "");
    // Unset and empty are separate cases. The guard has already saved the old value, so its
    // destructor still restores it after this.
    if (!c.state) unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(LogPath(), c.path) << (c.state ? c.state : "(unset)") << " " << c.home;
  }
}

TEST(Log, OneLineEachWithTimeNumberAndDetail) {
  TempDir state;
  // A $XDG_STATE_HOME outside the home is used where it exists; the log's
  // folder is made in it.
  std::filesystem::create_directories(state.path + "neu/tiefer");
  ScopedEnv env("XDG_STATE_HOME", state.path + "neu/tiefer");
  LogError(53, "shown", "/daten/KTLGAS.mer: No such file or directory");
  // Control characters of a file name cannot split or forge a line.
  LogError(61, "ignored cutting\ta file back", "name\nwith\r\x1b bytes");
  const std::string text = LogText();
  EXPECT_EQ(LogPath(), state.path + "neu/tiefer/mervik/mervik.log");
  const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4})";
  // regex_match must cover the whole text, so an extra line or a missing last newline fails. A tab
  // has to come back as the four characters \x09.
  EXPECT_TRUE(std::regex_match(
      text, std::regex(stamp + " error 53 shown: /daten/KTLGAS\\.mer: No such file or directory\n" + stamp +
                       R"( error 61 ignored cutting\\x09a file back: name\\x0awith\\x0d\\x1b bytes\n)")))
      << text;
  struct stat st;
  ASSERT_EQ(stat(LogPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Log, ALogThatCannotBeWrittenIsIgnored) {
  TempDir state;
  // A plain file under the folder's name blocks the log even for root, whom permission bits would
  // not stop.
  WriteBytes(state.path + "mervik", "a file where the folder would be");
  ScopedEnv env("XDG_STATE_HOME", state.path);
  EXPECT_NO_THROW(LogError(57, "shown", "x"));
  EXPECT_EQ(ReadBytes(state.path + "mervik"), "a file where the folder would be");
  // Now there is no path at all. These guards go before env does, so the original XDG_STATE_HOME
  // is restored last.
  ScopedEnv home("HOME", "");
  ScopedEnv none("XDG_STATE_HOME", "");
  EXPECT_NO_THROW(LogError(57, "shown", "x"));
}

// A state home that is named but not there yet is made (0700, parents and
// all); only a missing home is never made up.
TEST(Log, AStateHomeThatIsNotThereYetIsMade) {
  TempDir base;
  const std::string state = base.path + "neu/zustand";
  ScopedEnv env("XDG_STATE_HOME", state.c_str()), home("HOME", (base.path + "fehlt").c_str());
  LogError(61, "tried", "detail");
  EXPECT_NE(LogText().find("error 61 tried: detail"), std::string::npos);
  for (const std::string& dir : {state, state + "/mervik"}) {
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
  }
  // The relative state home is passed over, which leaves the missing HOME as the fallback: neither
  // directory may appear.
  ScopedEnv relative("XDG_STATE_HOME", "relativ/zustand");
  LogError(61, "tried", "again");
  EXPECT_FALSE(std::filesystem::exists(base.path + "fehlt"));
  EXPECT_FALSE(std::filesystem::exists("relativ"));
}

TEST(Log, CaughtErrorsKeepTheirNumber) {
  TempDir state;
  ScopedEnv env("XDG_STATE_HOME", state.path);
  auto drop = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      // LogCaught gets no exception object, so it has to run while the handler is active.
      LogCaught("in a test");
    }
  };
  drop([] { throw RunError(70, "KTLGA.jnl: Read-only file system"); });
  drop([] { throw std::bad_alloc(); });
  drop([] { throw std::runtime_error("odd"); });
  LogCaught("outside any catch");  // no error being handled: nothing
  std::string text = LogText();
  std::regex line(R"(^\S+ \S+ \S+ (error .*)$)");
  std::vector<std::string> entries;
  const std::regex non_empty(R"([^\n]+)");
  for (std::sregex_iterator it(text.begin(), text.end(), non_empty), end; it != end; ++it) {
    std::smatch m;
    // The match keeps iterators into the string, so the line needs a name that outlives the call.
    std::string l = it->str();
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    entries.push_back(m[1]);
  }
  // RunError keeps its 70, bad_alloc becomes 7 with a fixed text, another std::exception becomes 0
  // with its what(). Exactly three entries also show that the call outside a catch wrote nothing.
  std::vector<std::string> want = {"error 70 ignored in a test: KTLGA.jnl: Read-only file system",
                                   "error 7 ignored in a test: out of memory", "error 0 ignored in a test: odd"};
  EXPECT_EQ(entries, want);
}

}  // namespace
