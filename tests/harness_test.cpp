// The test toolbox itself: the host guard puts everything back, file
// writes that fail say so.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "base/run_error.h"
#include "globals.h"
#include "frame/frame.h"
#include "harness.h"
#include "store/store.h"
#include "host/script_host.h"
#include "ui/state.h"

namespace {

// The host the kit runs on is the given one (the fallback is another object).
bool HostIs(Host& host) { return &TheHost() == &host; }

TEST(OnHostGuard, PutsBackHostAndDirectoryWhateverEndsTheProcedure) {
  struct Case {
    const char* what;
    std::function<void()> procedure;
    bool globals_reset;  // left by an exception: the globals start afresh
  } cases[] = {
      {"a procedure that returns", [] {}, false},
      {"the end of the script", [] { throw ScriptEnd(); }, true},
      {"a run-time error", [] { throw RunError(61, "full"); }, true},
      {"any other exception", [] { throw std::runtime_error("test"); }, true},
  };
  TempDir dir;
  const std::filesystem::path before = std::filesystem::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptHost host("");
    try {
      OnHost on(host, dir.path);
      EXPECT_TRUE(HostIs(host));
      EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir.path).parent_path());
      TestState().CurrentCategory = 7;
      TestState().DataPath = dir.path;
      c.procedure();
    } catch (...) {
    }
    EXPECT_FALSE(HostIs(host));
    EXPECT_EQ(std::filesystem::current_path(), before);
    EXPECT_EQ(TestState().CurrentCategory == 7, !c.globals_reset);
    EXPECT_EQ(TestState().DataPath == dir.path, !c.globals_reset);
    ResetTestState();
  }
}

TEST(OnHostGuard, StartsTheGlobalsAfresh) {
  TestState().CurrentCategory = 9;
  ScriptHost host("");
  OnHost on(host);
  EXPECT_NE(TestState().CurrentCategory, 9);
}

TEST(WriteBytesCheck, AFileThatCannotBeWrittenThrows) {
  TempDir dir;
  EXPECT_THROW(WriteBytes(dir.path + "missing/file.txt", "x"), std::runtime_error);
  EXPECT_THROW(WriteBytes(dir.path, "x"), std::runtime_error);  // a directory
  EXPECT_THROW(WriteBytes("/dev/full", "x"), std::runtime_error);  // opens, but the write fails
  WriteBytes(dir.path + "file.txt", std::string("a\0b", 3));
  EXPECT_EQ(ReadBytes(dir.path + "file.txt"), std::string("a\0b", 3));
}

}  // namespace
