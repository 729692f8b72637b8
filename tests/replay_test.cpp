// The replay tool: the whole program run from a script file in the current
// directory, with its snapshots written there.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>

#include "harness.h"
#include "mounts.h"
#include "xvfb.h"

namespace {

// Runs mervik-replay on `script` in `dir`; its exit status, stderr in *err.
int Replay(const std::string& dir, const std::string& script, std::string* err) {
  WriteBytes(dir + "script.txt", script);
  const std::string log = dir + "replay.log";
  pid_t pid = xvfb::Spawn({MERVIK_BINARY_DIR "/mervik-replay", "script.txt"}, "", dir, log);
  int status = xvfb::WaitExit(pid, 60000);
  if (status == -1) xvfb::Kill(pid);
  *err = ReadBytes(log);
  return status;
}

bool ReadPng(const std::string& path, std::vector<uint8_t>& rgb) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  rgb.assign(PNG_IMAGE_SIZE(image), 0);
  bool ok = image.width == 640 && image.height == 350 &&
            png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
  png_image_free(&image);
  return ok;
}

// The screen without its lowest rows (the free disk space shown there
// changes from run to run).
std::vector<uint8_t> AboveTheStatusLines(const std::string& png) {
  std::vector<uint8_t> rgb;
  EXPECT_TRUE(ReadPng(png, rgb)) << png;
  rgb.resize(std::min(rgb.size(), size_t(640 * 3 * 300)));
  return rgb;
}

// On a file system without locks (stood in for by a preloaded library that
// fails every lock call) the window says so in a box before it reads or
// writes anything; once the box is confirmed it starts as always.
TEST(ReplayTool, WithoutLocksTheWindowSaysSoThenStartsAsAlways) {
  TempDir plain, unlocked;
  std::string err;
  ASSERT_EQ(Replay(plain.path, "snap screen first.png\n", &err), 0) << err;
  {
    ScopedEnv preload("LD_PRELOAD", MERVIK_BINARY_DIR "/tests/libno_locks_preload.so");
    // The preloaded library comes before a sanitizer build's run-time.
    ScopedEnv asan("ASAN_OPTIONS", xvfb::AsanOptionsWith("verify_asan_link_order=0"));
    ASSERT_EQ(Replay(unlocked.path, "snap screen first.png\nkey Enter\nsnap screen second.png\n", &err), 0) << err;
  }
  const std::vector<uint8_t> usual = AboveTheStatusLines(plain.path + "first.png");
  ASSERT_FALSE(usual.empty());
  EXPECT_NE(AboveTheStatusLines(unlocked.path + "first.png"), usual) << "no box before the start";
  EXPECT_EQ(AboveTheStatusLines(unlocked.path + "second.png"), usual) << "after the box the start is not the usual one";
}

TEST(ReplayTool, RunsTheProgramAndWritesSnapshots) {
  TempDir dir;
  std::string err;
  int status = Replay(dir.path,
                      "mouse on\n"
                      "time 2024-03-05 09:15:00\n"
                      "snap cells start.txt\n"   // the start-up question is waiting
                      "snap screen start.png\n"
                      "key Left Enter\n"         // answers "2": no file selection box
                      "snap screen menu.png\n"
                      "key Esc\n",               // ends the program in the main menu
                      &err);
  EXPECT_EQ(status, 0) << err;
  std::string cells = ReadBytes(dir.path + "start.txt");
  EXPECT_NE(cells.find("Mausstatus =  1"), std::string::npos) << cells;
  EXPECT_EQ(std::count(cells.begin(), cells.end(), '\n'), 25);
  std::vector<uint8_t> start, menu;
  ASSERT_TRUE(ReadPng(dir.path + "start.png", start));
  ASSERT_TRUE(ReadPng(dir.path + "menu.png", menu));
  EXPECT_NE(start, menu) << "the snapshot after the answer shows the main menu";
  // The program ended by itself and wrote its end time from the scripted clock.
  EXPECT_NE(ReadBytes(dir.path + "working.tmp").find("\"09:15:"), std::string::npos)
      << ReadBytes(dir.path + "working.tmp");
}

TEST(ReplayTool, ScriptUsedUpWhileWaitingEndsTheRun) {
  TempDir dir;
  std::string err;
  EXPECT_EQ(Replay(dir.path, "snap screen menu.png\n", &err), 0) << err;
  std::vector<uint8_t> menu;
  EXPECT_TRUE(ReadPng(dir.path + "menu.png", menu));
  // Not ended through the main menu: no last-use file.
  EXPECT_EQ(access((dir.path + "working.tmp").c_str(), F_OK), -1);
}

TEST(ReplayTool, BadScriptIsRefusedWithItsLine) {
  TempDir dir;
  std::string err;
  EXPECT_EQ(Replay(dir.path, "mouse on\nkey Entr\n", &err), 1);
  EXPECT_NE(err.find("line 2"), std::string::npos) << err;
  EXPECT_NE(err.find("Entr"), std::string::npos) << err;
  EXPECT_EQ(Replay(dir.path, "", &err), 0) << "an empty script runs to the first wait";
}

}  // namespace
