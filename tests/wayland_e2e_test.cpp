// The real window on a Wayland desktop: weston nested in Xvfb (a seat, at
// scale 1 and 2), driven through weston's X window with xdotool, the
// clipboard through wl-copy and wl-paste; and a compositor without a seat
// (weston's headless backend), which the program refuses in one line or
// leaves for X11.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "weston.h"
#include "window/sdl_host.h"
#include "xdo.h"
#include "xvfb.h"

namespace {

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// A caption centred in its button (8 x 8 font), as the kit draws it.
bool Caption(const RunResult& r, int x1, int y1, int x2, int y2, const std::string& utf8) {
  const std::string text = Cp(utf8);
  return TextDrawnAt(r, x1 + (x2 - x1 + 1 - 8 * int(text.size())) / 2, y1 + (y2 - y1 + 1 - 8) / 2, 8, 0, text);
}
bool StartQuestionShown(const RunResult& r) { return TextDrawnAt(r, 210, 160, 14, 1, Cp("Möchten Sie die Fileselectbox")); }
bool MainMenuShown(const RunResult& r) {
  return Caption(r, 120, 240, 200, 260, "QUIT") && Caption(r, 440, 270, 520, 285, "Memo") &&
         r.Row(4).find("Stichwort") == std::string::npos;
}
constexpr int kNewDataX = 430, kNewDataY = 250;  // the middle of "Neue Daten eingeben"
bool EditorShown(const RunResult& r) { return StartsWith(r.Row(4), " Stichwort   : "); }
std::string Keyword(const RunResult& r) { return r.Row(4).substr(15); }
bool CategoryChoiceShown(const RunResult& r) { return Caption(r, 420, 299, 600, 319, "ABBRUCH"); }

// The real program on the compositor, started in `dir` with the data
// directory as its argument; `x_display` set too when given.
class Program {
 public:
  Program(const weston::Compositor& compositor, const xdo::Desk& desk, const std::string& dir,
          const std::string& x_display, const std::vector<std::string>& env = {})
      : compositor_(compositor), display_(desk.display()), dir_(dir), palette_(xdo::ProgramPalette()) {
    std::vector<std::string> argv = {"env", "-u", "SDL_VIDEODRIVER"};
    if (x_display.empty()) argv.insert(argv.end(), {"-u", "DISPLAY"});
    const std::vector<std::string> on = compositor.Env();
    argv.insert(argv.end(), on.begin(), on.end());
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {MERVIK_BINARY_DIR "/mervik", dir});
    pid_ = xvfb::Spawn(argv, x_display, dir, dir + "mervik.log");
  }
  ~Program() { xvfb::Kill(pid_); }

  // Waits for the window in the scene graph and takes its place.
  bool Open(std::string& why) {
    if (!Refresh()) {
      why = "no MERVIK window with a title bar in weston's scene graph; program output:\n" + Log() + "\nscene:\n" +
            compositor_.Scene();
      return false;
    }
    return true;
  }
  bool Refresh() { return compositor_.WaitForWindow(pid_, window_); }
  // Waits until this program's window is weston's only one (a wl-copy or
  // wl-paste had a surface of its own for a moment, and the focus with it).
  bool WaitAlone() {
    return compositor_.WaitForScene([&](const std::vector<std::pair<pid_t, weston::Window>>& tops) {
      return tops.size() == 1 && tops[0].first == pid_;
    });
  }

  // Moves the window with Super and a drag, so that its top-left corner
  // comes to (x, y) in logical units. Weston's own binding: the move starts
  // with the press, not when the program asks for it. A first motion after
  // weston came up can pass unseen: then once more.
  bool MoveTo(int x, int y) {
    const int s = compositor_.scale();
    for (int attempt = 0; attempt < 5 && Refresh(); ++attempt) {
      if (window_.surface.x1 == x && window_.surface.y1 == y) return true;
      const int fx = (window_.surface.x1 + window_.surface.w() / 2) * s;
      const int fy = (window_.surface.y1 + window_.surface.h() / 2) * s;
      const int tx = fx + (x - window_.surface.x1) * s, ty = fy + (y - window_.surface.y1) * s;
      xvfb::Run({"xdotool", "mousemove", std::to_string(fx + 1), std::to_string(fy), "mousemove", std::to_string(fx),
                 std::to_string(fy), "keydown", "super", "mousedown", "1", "mousemove", std::to_string(tx),
                 std::to_string(ty), "mouseup", "1", "keyup", "super"},
                display_);
      if (WaitAt(x, y, 3000)) return true;
    }
    return false;
  }
  // Waits until the window's top-left corner is at (x, y).
  bool WaitAt(int x, int y, int timeout_ms) {
    return WaitWindow([&](const weston::Window& w) { return w.surface.x1 == x && w.surface.y1 == y; }, timeout_ms);
  }
  // Waits until the window is in the state wanted, and takes it.
  bool WaitWindow(const std::function<bool(const weston::Window&)>& ready, int timeout_ms = 10000) {
    return compositor_.WaitForScene([&](const std::vector<std::pair<pid_t, weston::Window>>& tops) {
      for (const auto& [owner, w] : tops)
        if (owner == pid_ && ready(w)) {
          window_ = w;
          return true;
        }
      return false;
    }, timeout_ms);
  }

  // The window's pixels on the X display, which weston's X window fills
  // from (0, 0).
  xvfb::Geometry Pixels() const {
    const int s = compositor_.scale();
    return {window_.surface.x1 * s, window_.surface.y1 * s, window_.surface.w() * s, window_.surface.h() * s};
  }
  bool Keys(const std::vector<std::string>& keys) { return xdo::Keys(display_, keys); }
  bool Type(const std::string& text) { return xdo::Type(display_, text); }
  // A left click on the point (x, y) of the 640 x 350 screen.
  bool Click(int x, int y) {
    const xvfb::Geometry g = Pixels();
    const auto [wx, wy] = xdo::WindowPoint(g.w, g.h, x, y);
    return xvfb::Run({"xdotool", "mousemove", std::to_string(g.x + wx), std::to_string(g.y + wy), "click", "1"},
                     display_) == 0;
  }
  bool Shot(xvfb::Image& shot) {
    std::string why;
    return xvfb::Screenshot(display_, dir_ + "shot.ppm", shot, why);
  }
  // Looks at the window until `shown` holds; the last picture goes to *last.
  bool WaitFor(const std::function<bool(const RunResult&)>& shown, RunResult* last = nullptr) {
    RunResult r;
    bool ok = false;
    for (int tries = 0; tries < 100 && !ok; ++tries) {
      xvfb::Image shot;
      if (Shot(shot)) {
        r = xdo::Decode(shot, Pixels(), palette_);
        ok = shown(r);
      }
      if (!ok) xvfb::SleepMs(100);
    }
    if (last) *last = std::move(r);
    return ok;
  }

  int WaitExit(int timeout_ms) {
    const int status = xvfb::WaitExit(pid_, timeout_ms);
    if (status != -1) pid_ = -1;
    return status;
  }
  pid_t pid() const { return pid_; }
  const weston::Window& window() const { return window_; }
  std::string Log() const { return ReadBytes(dir_ + "mervik.log"); }

 private:
  const weston::Compositor& compositor_;
  std::string display_, dir_;
  std::vector<Rgb> palette_;
  pid_t pid_ = -1;
  weston::Window window_;
};

std::string Screen(const RunResult& r) {
  std::string s = "the window shows:\n";
  for (const auto& row : r.cells) s += "|" + row + "|\n";
  return s;
}

#define SEE(p, shown)                           \
  do {                                          \
    RunResult seen_;                            \
    ASSERT_TRUE((p).WaitFor(shown, &seen_)) << Screen(seen_); \
  } while (0)

// An X display with a German keyboard for weston's X11 backend to nest in.
class WaylandDesk : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!weston::ToolsThere(why)) GTEST_SKIP() << why;
    bool missing = false;
    if (!desk_.Start(why, &missing)) {
      if (missing) GTEST_SKIP() << why;
      FAIL() << why;
    }
  }
  // A tool run on the compositor.
  static std::vector<std::string> On(const weston::Compositor& c, std::vector<std::string> tool) {
    std::vector<std::string> argv = {"env"};
    const std::vector<std::string> on = c.Env();
    argv.insert(argv.end(), on.begin(), on.end());
    argv.insert(argv.end(), tool.begin(), tool.end());
    return argv;
  }
  xdo::Desk desk_;
};

class WaylandJourney : public WaylandDesk, public testing::WithParamInterface<int> {};

// The whole way on native Wayland at each scale: the frame, keys, a click,
// the clipboard, fullscreen and the frame's close button. The output is
// 1600 x 1130 pixels, so the first window is 1280 x 960 pixels (85 %),
// whatever the scale, and the screen reads back as on X11.
TEST_P(WaylandJourney, FrameKeysClickAndClipboardOnANativeWindow) {
  const int scale = GetParam();
  weston::Compositor compositor;
  std::string why;
  ASSERT_TRUE(compositor.Start(desk_.display(), 1600 / scale, 1130 / scale, scale, why)) << why;
  TempDir data;
  // DISPLAY is set as well: native Wayland comes first.
  Program p(compositor, desk_, data.path, desk_.display());
  ASSERT_TRUE(p.Open(why)) << why;
  EXPECT_NE(xvfb::Run({"xdotool", "search", "--name", "^MERVIK"}, desk_.display()), 0)
      << "an X11 window besides the Wayland one";
  EXPECT_EQ(p.window().surface.w(), 1280 / scale);
  EXPECT_EQ(p.window().surface.h(), 960 / scale);

  // The frame: libdecor's title bar above the window, drawn.
  weston::Box bar;
  ASSERT_TRUE(p.window().HasTitleBar(&bar)) << compositor.Scene();
  EXPECT_EQ(p.Log().find("No plugins found"), std::string::npos) << p.Log();
  // Weston places a window at random and may put the title bar above the
  // screen: first to where all of it shows (Super and a drag).
  const int out_w = 1600 / scale, out_h = 1130 / scale, w = p.window().surface.w(), h = p.window().surface.h();
  ASSERT_TRUE(p.MoveTo((out_w - w) / 2, bar.h() + (out_h - h - bar.h()) / 2)) << compositor.Scene();
  ASSERT_TRUE(p.window().HasTitleBar(&bar));
  // Its middle row on the screen: nothing of the background, the title
  // and buttons on it (weston shows a move a frame later).
  auto title_bar_drawn = [&] {
    for (int tries = 0; tries < 50; ++tries) {
      xvfb::Image shot;
      if (!p.Shot(shot)) return false;
      std::set<int> colours;
      int background = 0;
      const int y = (bar.y1 + bar.h() / 2) * scale;
      for (int x = bar.x1 * scale; x < bar.x2 * scale; ++x) {
        const uint8_t* px = shot.At(x, y);
        colours.insert(px[0] << 16 | px[1] << 8 | px[2]);
        background += px[0] == 0x20 && px[1] == 0x40 && px[2] == 0x60;
      }
      if (background == 0 && colours.size() >= 2) return true;
      xvfb::SleepMs(100);
    }
    return false;
  };
  EXPECT_TRUE(title_bar_drawn()) << "no title bar on the screen";

  // Keys, then a click (the mouse mapped through the scale).
  SEE(p, StartQuestionShown);
  p.Keys({"Left", "Return"});
  SEE(p, MainMenuShown);
  p.Click(kNewDataX, kNewDataY);
  SEE(p, EditorShown);

  // Ctrl+V pastes what wl-copy offers; Ctrl+C gives the page to wl-paste.
  // wl-copy serves the text in the background until the program takes the
  // clipboard (weston's own copy of a clipboard that was served once has
  // only text/plain, which SDL does not ask for).
  ASSERT_EQ(xvfb::WaitExit(xvfb::Spawn(On(compositor, {"wl-copy", "Käse überbacken"}), ""), 10000), 0);
  ASSERT_TRUE(p.WaitAlone()) << compositor.Scene();
  // The frame, drawn anew as the focus went to wl-copy and came back, shows.
  EXPECT_TRUE(title_bar_drawn()) << "the title bar went with the focus";
  p.Keys({"ctrl+v"});
  SEE(p, [](const RunResult& r) { return StartsWith(Keyword(r), "Käse überbacken "); });
  p.Keys({"Return"});
  p.Type("mit Brot");
  SEE(p, [](const RunResult& r) { return StartsWith(r.Row(5), " mit Brot "); });
  p.Keys({"ctrl+c"});
  const std::string want = "Käse überbacken\nmit Brot\n";
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (xvfb::Run(On(compositor, {"wl-paste", "--no-newline"}), "", &got, 5000), got != want &&
         std::chrono::steady_clock::now() < end)
    xvfb::SleepMs(100);
  EXPECT_EQ(got, want);
  ASSERT_TRUE(p.WaitAlone()) << compositor.Scene();

  // Stored under the first category, then Esc twice ends the program.
  p.Keys({"alt+u"});
  SEE(p, CategoryChoiceShown);
  p.Keys({"Return"});
  SEE(p, [](const RunResult& r) { return EditorShown(r) && Keyword(r).find_first_not_of(' ', 1) == std::string::npos; });
  std::string keyword = Cp("Käse überbacken");
  for (char& c : keyword)
    if (c == ' ') c = '\0';
  EXPECT_TRUE(xdo::WaitForFile(data.path + "KTLGAS.mer", [&](const std::string& b) { return StartsWith(b, keyword); }))
      << ReadBytes(data.path + "KTLGAS.mer");
  p.Keys({"Escape"});
  SEE(p, MainMenuShown);

  // F11: fullscreen, the picture letterboxed in it; F11 again: the window
  // as it was, with its frame.
  const weston::Box windowed = p.window().surface;
  p.Keys({"F11"});
  ASSERT_TRUE(p.WaitWindow([&](const weston::Window& w) { return w.surface.w() == out_w && w.surface.h() == out_h; }))
      << compositor.Scene();
  SEE(p, MainMenuShown);
  p.Keys({"F11"});
  ASSERT_TRUE(p.WaitWindow([&](const weston::Window& w) {
    return w.surface.w() == windowed.w() && w.surface.h() == windowed.h() && w.HasTitleBar();
  })) << compositor.Scene();
  SEE(p, MainMenuShown);

  // The frame's close button (the right end of the title bar) ends the
  // program as QUIT does: the last-use file gets its end time.
  ASSERT_TRUE(p.window().HasTitleBar(&bar));
  const int s = scale;
  ASSERT_EQ(xvfb::Run({"xdotool", "mousemove", std::to_string((bar.x2 - 12) * s),
                       std::to_string((bar.y1 + bar.h() / 2) * s), "click", "1"},
                      desk_.display()),
            0);
  EXPECT_EQ(p.WaitExit(10000), 0) << p.Log();
  const std::string lastuse = ReadBytes(data.path + "working.tmp");
  EXPECT_TRUE(std::regex_match(lastuse, std::regex("\"[^\"]*\"\r\n\"[^\"]*\"\r\n\"[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\"\r\n")))
      << lastuse;
}

INSTANTIATE_TEST_SUITE_P(Scales, WaylandJourney, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& i) { return "Scale" + std::to_string(i.param); });

// On a scaled output windows are sized in logical units: the smallest
// window keeps its 640 x 480 pixels, fewer units.
TEST(WaylandWindow, TheSmallestWindowIsCountedInPixels) {
  const struct {
    int usable_w, usable_h;
    double pixels_per_unit;
    int w, h, least_w, least_h;
  } cases[] = {
      {640, 512, 2.0, 544, 408, 320, 240},    {360, 270, 2.0, 320, 240, 320, 240},
      {1920, 1080, 2.0, 1224, 918, 320, 240}, {1280, 720, 1.5, 816, 612, 427, 320},
      {640, 512, 1.0, 640, 480, 640, 480},    {100, 80, 3.0, 216, 162, 214, 160},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.usable_w) + "x" + std::to_string(c.usable_h) + " at " +
                 std::to_string(c.pixels_per_unit));
    const WindowSize first = FirstWindowSize(c.usable_w, c.usable_h, c.pixels_per_unit);
    EXPECT_EQ(first.w, c.w);
    EXPECT_EQ(first.h, c.h);
    const WindowSize least = MinimumWindowSize(c.pixels_per_unit);
    EXPECT_EQ(least.w, c.least_w);
    EXPECT_EQ(least.h, c.least_h);
    EXPECT_GE(first.w * c.pixels_per_unit, kMinWindowWidth);
    EXPECT_GE(first.h * c.pixels_per_unit, kMinWindowHeight);
  }
}

// The usable area SDL gives is taken in window units; one that cannot be
// (more units than the output has pixels) counts pixels.
TEST(WaylandWindow, AUsableAreaInPixelsIsTakenAsPixels) {
  const struct {
    WindowSize usable;
    double pixels_per_unit;
    WindowSize output, want;
  } cases[] = {
      {{640, 512}, 2.0, {1280, 1024}, {640, 512}},    // logical, as SDL 2.26 gives it
      {{1280, 1024}, 2.0, {1280, 1024}, {640, 512}},  // pixels
      {{1280, 1024}, 1.0, {1280, 1024}, {1280, 1024}},
      {{1920, 1080}, 2.0, {0, 0}, {1920, 1080}},      // no mode known: as given
      {{1280, 984}, 2.0, {2560, 2048}, {1280, 984}},  // logical, a panel off
  };
  for (const auto& c : cases) {
    const WindowSize got = UsableInUnits(c.usable, c.pixels_per_unit, c.output);
    EXPECT_EQ(got.w, c.want.w) << c.usable.w << "x" << c.usable.h << " at " << c.pixels_per_unit;
    EXPECT_EQ(got.h, c.want.h) << c.usable.w << "x" << c.usable.h << " at " << c.pixels_per_unit;
  }
}

// The first window is the largest 4:3 size within 85 % of the output in
// logical units, at least 640 x 480 pixels; with its title bar it fits.
TEST_F(WaylandDesk, TheFirstWindowFitsTheOutputAtScaleOneAndTwo) {
  const struct {
    int scale, out_w, out_h, w, h;
  } cases[] = {
      {1, 1280, 1024, 1088, 816},
      {2, 640, 512, 544, 408},  // 1088 x 816 pixels
      {2, 360, 270, 320, 240},  // the smallest window: 640 x 480 pixels
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.out_w) + "x" + std::to_string(c.out_h) + " at scale " + std::to_string(c.scale));
    weston::Compositor compositor;
    std::string why;
    ASSERT_TRUE(compositor.Start(desk_.display(), c.out_w, c.out_h, c.scale, why)) << why;
    TempDir data;
    Program p(compositor, desk_, data.path, "");
    ASSERT_TRUE(p.Open(why)) << why;
    EXPECT_EQ(p.window().surface.w(), c.w);
    EXPECT_EQ(p.window().surface.h(), c.h);
    weston::Box bar;
    ASSERT_TRUE(p.window().HasTitleBar(&bar)) << compositor.Scene();
    EXPECT_LE(c.h + bar.h(), c.out_h) << "the title bar cannot show";
    kill(p.pid(), SIGTERM);
    EXPECT_EQ(p.WaitExit(10000), 0) << p.Log();
  }
}

// Weston's headless backend has no seat, on which SDL would crash: the
// program says so in one line and ends with status 1, or, where DISPLAY is
// set, opens its window on X11. A display that is not there is named too.
TEST_F(WaylandDesk, WithoutASeatOneLineOrTheWindowOnX11) {
  weston::Compositor headless;
  std::string why;
  ASSERT_TRUE(headless.Start("", 1024, 640, 1, why)) << why;
  const std::string no_seat =
      "mervik: no display: wayland not available (WAYLAND_DISPLAY=mervik-test): the compositor has no input seat\n";
  const struct {
    std::vector<std::string> env;
    std::string says;
  } cases[] = {
      {{}, no_seat},
      {{"SDL_VIDEODRIVER=wayland"}, no_seat},
      {{"WAYLAND_DISPLAY=nirgends"},
       "mervik: no display: wayland not available (WAYLAND_DISPLAY=nirgends): cannot connect (No such file or "
       "directory)\n"},
      {{"DISPLAY=:999"}, "mervik: no display: wayland not available (WAYLAND_DISPLAY=mervik-test): the compositor "
                         "has no input seat; x11 not available (DISPLAY=:999)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    TempDir data;
    std::vector<std::string> argv = {"env", "-u", "DISPLAY", "-u", "SDL_VIDEODRIVER"};
    const std::vector<std::string> on = headless.Env();
    argv.insert(argv.end(), on.begin(), on.end());
    argv.insert(argv.end(), c.env.begin(), c.env.end());
    argv.insert(argv.end(), {MERVIK_BINARY_DIR "/mervik", data.path + "daten/"});
    const pid_t pid = xvfb::Spawn(argv, "", data.path, data.path + "out.txt");
    const int status = xvfb::WaitExit(pid, 20000);
    if (status == -1) xvfb::Kill(pid);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ReadBytes(data.path + "out.txt"), c.says);
    EXPECT_FALSE(std::filesystem::exists(data.path + "daten")) << "no data directory is made";
  }
  TempDir data;
  Program p(headless, desk_, data.path, desk_.display());
  EXPECT_FALSE(xvfb::WaitForWindow(desk_.display(), "MERVIK", 20000, p.pid()).empty()) << p.Log();
  kill(p.pid(), SIGTERM);
  EXPECT_EQ(p.WaitExit(10000), 0) << p.Log();
}

// SDL_VIDEODRIVER decides when it is set: x11 beside a Wayland display
// with a seat opens an X11 window.
TEST_F(WaylandDesk, SdlVideodriverStillDecides) {
  weston::Compositor compositor;
  std::string why;
  ASSERT_TRUE(compositor.Start(desk_.display(), 800, 600, 1, why)) << why;
  TempDir data;
  Program p(compositor, desk_, data.path, desk_.display(), {"SDL_VIDEODRIVER=x11"});
  EXPECT_FALSE(xvfb::WaitForWindow(desk_.display(), "MERVIK", 20000, p.pid()).empty()) << p.Log();
  EXPECT_TRUE(weston::Toplevels(compositor.Scene()).empty()) << compositor.Scene();
  kill(p.pid(), SIGTERM);
  EXPECT_EQ(p.WaitExit(10000), 0) << p.Log();
}

}  // namespace
