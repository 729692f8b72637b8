// The real program in its window under a virtual X display, driven as a
// user would: it must show its start picture, take keys, and end on Esc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "harness.h"
#include "kit/pcx.h"
#include "kit/screen.h"
#include "window/sdl_host.h"
#include "xvfb.h"

namespace {

struct Match {
  int samples = 0, matching = 0;
  // The same for the points of colours that are not near black, so that an
  // empty black window cannot pass for the picture's black parts.
  int coloured = 0, coloured_matching = 0;
  double Share() const { return samples ? double(matching) / samples : 0.0; }
  double ColouredShare() const { return coloured ? double(coloured_matching) / coloured : 0.0; }
};

// Compares the window's content with the screen memory's picture at the
// points whose 5 x 5 neighbourhood has one colour (scaling keeps those exact).
Match CompareWithPicture(const xvfb::Image& shot, const xvfb::Geometry& g, const ScreenMemory& picture) {
  ViewRect view = LetterboxRect(g.w, g.h);
  Match m;
  for (int y = 2; y < kScreenHeight - 2; y += 5)
    for (int x = 2; x < kScreenWidth - 2; x += 5) {
      const int c = picture.pixels[y][x];
      bool uniform = true;
      for (int dy = -2; dy <= 2 && uniform; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
          if (picture.pixels[y + dy][x + dx] != c) uniform = false;
      if (!uniform) continue;
      int wx = g.x + view.x + int((x + 0.5) * view.w / kScreenWidth);
      int wy = g.y + view.y + int((y + 0.5) * view.h / kScreenHeight);
      if (wx < 0 || wy < 0 || wx >= shot.w || wy >= shot.h) continue;
      const uint8_t* p = shot.At(wx, wy);
      const Rgb& want = picture.palette[c];
      const bool match =
          std::abs(p[0] - want.r) <= 6 && std::abs(p[1] - want.g) <= 6 && std::abs(p[2] - want.b) <= 6;
      ++m.samples;
      m.matching += match;
      if (want.r + want.g + want.b > 60) {
        ++m.coloured;
        m.coloured_matching += match;
      }
    }
  return m;
}

TEST(WindowE2E, ShowsTheStartPictureTakesKeysAndEndsOnEsc) {
  for (const char* tool : {"xdotool", "import"})
    if (!xvfb::OnPath(tool)) GTEST_SKIP() << tool << " is not installed (apt-get install xdotool imagemagick)";
  xvfb::Server server;
  std::string why;
  if (!server.Start(why)) GTEST_SKIP() << why << ": the window test needs Xvfb (apt-get install xvfb)";

  // What the program shows first: its start picture with its palette.
  const std::string pcx = MERVIK_BINARY_DIR "/data/mervik.pcx";
  ASSERT_EQ(access(pcx.c_str(), R_OK), 0) << "start picture missing: " << pcx;
  KitInit();
  KitLoadPcx(0, 0, pcx, 0xC0);
  const ScreenMemory picture = KitScreen();

  TempDir data;
  const std::string log = data.path + "mervik.log";
  pid_t pid = xvfb::Spawn({MERVIK_BINARY_DIR "/mervik", data.path}, server.display(), data.path, log);
  ASSERT_GT(pid, 0);
  struct Reaper {
    pid_t pid;
    ~Reaper() { xvfb::Kill(pid); }
  } reaper{pid};

  std::string id = xvfb::WaitForWindow(server.display(), "MERVIK", 20000, pid);
  ASSERT_FALSE(id.empty()) << "no MERVIK window; program output:\n" << ReadBytes(log);
  xvfb::Geometry g;
  ASSERT_TRUE(xvfb::WindowGeometry(server.display(), id, g));
  EXPECT_EQ(LetterboxRect(g.w, g.h).w * 3, LetterboxRect(g.w, g.h).h * 4) << "not 4:3";

  // The picture covers the screen; the start-up texts and the question box
  // cover only a small part of it.
  Match m;
  for (int tries = 0; tries < 40; ++tries) {
    xvfb::Image shot;
    ASSERT_TRUE(xvfb::Screenshot(server.display(), data.path + "shot.ppm", shot, why)) << why;
    m = CompareWithPicture(shot, g, picture);
    if (m.Share() >= 0.6 && m.ColouredShare() >= 0.6) break;
    xvfb::SleepMs(250);
  }
  ASSERT_GT(m.coloured, 500);
  EXPECT_GE(m.Share(), 0.6) << m.matching << " of " << m.samples << " points show the start picture";
  EXPECT_GE(m.ColouredShare(), 0.6) << m.coloured_matching << " of " << m.coloured
                                    << " coloured points show the start picture";

  // Left moves the start-up question's highlight from "ESC" to "2" (no file
  // selection box), Enter answers; Esc in the main menu ends the program.
  ASSERT_EQ(xvfb::Run({"xdotool", "mousemove", "--window", id, "20", "20"}, server.display()), 0);
  ASSERT_EQ(xvfb::Run({"xdotool", "windowfocus", "--sync", id}, server.display()), 0);
  ASSERT_EQ(xvfb::Run({"xdotool", "key", "--delay", "150", "Left", "Return"}, server.display()), 0);
  xvfb::SleepMs(500);
  ASSERT_EQ(xvfb::Run({"xdotool", "key", "Escape"}, server.display()), 0);
  int status = xvfb::WaitExit(pid, 10000);
  EXPECT_EQ(status, 0) << (status == -1 ? "still running after Esc" : "exit status") << "; program output:\n"
                       << ReadBytes(log);
  if (status != -1) reaper.pid = -1;
}

}  // namespace
