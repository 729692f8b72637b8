// A user at the real window: an X display with a German keyboard, the
// program started in a data directory, keys, typed text and clicks through
// xdotool, and the window's picture read back as the program's 640 x 350
// screen (colour indices and text cells) so that checks can be written as
// for the scripted host. Used by the journey tests.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "kit/pcx.h"
#include "kit/screen.h"
#include "kit/text.h"
#include "text/cp437.h"
#include "window/sdl_host.h"
#include "xvfb.h"

namespace xdo {

// xdotool key names (Return, Escape, Tab, Left, alt+u, F10, n, 3 ...), to
// the window that has the focus on `display`.
inline bool Keys(const std::string& display, const std::vector<std::string>& keys) {
  std::vector<std::string> argv = {"xdotool", "key", "--delay", "40"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  return xvfb::Run(argv, display) == 0;
}
inline bool Type(const std::string& display, const std::string& utf8) {
  return xvfb::Run({"xdotool", "type", "--delay", "30", utf8}, display, nullptr, 30000) == 0;
}
// The middle of the screen point (x, y) of the 640 x 350 screen in a window
// of w x h pixels, which shows the screen letterboxed.
inline std::pair<int, int> WindowPoint(int w, int h, int x, int y) {
  const ViewRect view = LetterboxRect(w, h);
  return {view.x + int((x + 0.5) * view.w / kScreenWidth), view.y + int((y + 0.5) * view.h / kScreenHeight)};
}

// A display on which the first window (85 % of its height) opens at twice
// the screen's width, 1280 x 960: every column of the screen is then
// exactly two window columns, and each screen row covers almost three
// window rows, so the middle of every screen pixel shows its colour unblended.
inline constexpr const char* kScreenSize = "1600x1130x24";

class Desk {
 public:
  // False with a reason when a tool is missing (*missing set) or the
  // display does not come up as it should.
  bool Start(std::string& why, bool* missing) {
    *missing = true;
    for (const char* tool : {"Xvfb", "xdotool", "import", "setxkbmap"})
      if (!xvfb::OnPath(tool)) {
        why = std::string(tool) + " is not installed (apt-get install xvfb xdotool imagemagick x11-xkb-utils)";
        return false;
      }
    *missing = false;
    if (!server_.Start(why, kScreenSize)) return false;
    // A German layout has every umlaut and ß on a key of its own, with
    // Shift for the capitals, as the program's users type them.
    if (xvfb::Run({"setxkbmap", "de"}, display()) != 0) {
      why = "setxkbmap de failed (no xkb data?)";
      return false;
    }
    return true;
  }
  const std::string& display() const { return server_.display(); }

 private:
  xvfb::Server server_;
};

// What the window shows, as screen memory: colour indices and the 25 x 80
// cells read back by matching the 8 x 14 glyphs, as the program reads them.
inline std::vector<std::string> ReadCells(const std::vector<uint8_t>& screen) {
  std::vector<std::string> rows;
  for (int row = 0; row < 25; ++row) {
    std::string line;
    for (int col = 0; col < 80; ++col) {
      uint8_t bits[14];
      bool any = false;
      for (int gy = 0; gy < 14; ++gy) {
        bits[gy] = 0;
        for (int gx = 0; gx < 8; ++gx)
          if (screen[size_t(row * 14 + gy) * kScreenWidth + col * 8 + gx]) bits[gy] |= uint8_t(0x80 >> gx);
        any |= bits[gy] != 0;
      }
      int found = 0;
      for (int c = 1; any && c < 256 && !found; ++c) {
        const uint8_t* g = KitGlyph8x14(c);
        bool same = true;
        for (int gy = 0; gy < 14 && same; ++gy) same = g[gy] == bits[gy];
        if (same) found = c;
      }
      line += found == 0 || found == ' ' ? std::string(" ") : Cp437ToUtf8(std::string(1, char(found)));
    }
    rows.push_back(line);
  }
  return rows;
}

// The program's colours: the palette of its start picture.
inline std::vector<Rgb> ProgramPalette() {
  KitInit();
  KitLoadPcx(0, 0, MERVIK_BINARY_DIR "/data/mervik.pcx", 0xC0);
  const ScreenMemory& s = KitScreen();
  return std::vector<Rgb>(s.palette, s.palette + 16);
}

// The screen in the window's picture: each screen pixel is the palette
// colour nearest to the window pixel at its middle.
inline RunResult Decode(const xvfb::Image& shot, const xvfb::Geometry& g, const std::vector<Rgb>& palette) {
  const ViewRect view = LetterboxRect(g.w, g.h);
  RunResult r;
  r.screen.assign(size_t(kScreenWidth) * kScreenHeight, 0);
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      const int wx = g.x + view.x + int((x + 0.5) * view.w / kScreenWidth);
      const int wy = g.y + view.y + int((y + 0.5) * view.h / kScreenHeight);
      if (wx >= shot.w || wy >= shot.h) continue;
      const uint8_t* p = shot.At(wx, wy);
      int best = 0, best_d = 1 << 30;
      for (int c = 0; c < 16; ++c) {
        const int dr = p[0] - palette[c].r, dg = p[1] - palette[c].g, db = p[2] - palette[c].b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < best_d) best_d = d, best = c;
      }
      r.screen[size_t(y) * kScreenWidth + x] = uint8_t(best);
    }
  r.cells = ReadCells(r.screen);
  return r;
}

// Sets environment variables for the programs started while it lives, and
// puts the old values back.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::vector<std::pair<std::string, std::string>>& vars) {
    for (const auto& [name, value] : vars) {
      const char* old = std::getenv(name.c_str());
      old_.push_back({name, old ? std::string(old) : std::string(), old != nullptr});
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    for (const auto& o : old_) {
      if (o.had) setenv(o.name.c_str(), o.value.c_str(), 1);
      else unsetenv(o.name.c_str());
    }
  }

 private:
  struct Old { std::string name, value; bool had; };
  std::vector<Old> old_;
};

using Env = std::vector<std::pair<std::string, std::string>>;

// A window manager on the desk (openbox), so that close requests and
// fullscreen act as on a desktop.
class WindowManager {
 public:
  bool Start(const Desk& desk, std::string& why) {
    pid_ = xvfb::Spawn({"openbox", "--sm-disable"}, desk.display());
    for (int waited = 0; waited < 10000; waited += 100) {
      if (xvfb::Run({"wmctrl", "-m"}, desk.display()) == 0) return true;
      xvfb::SleepMs(100);
    }
    why = "openbox did not start";
    return false;
  }
  ~WindowManager() { xvfb::Kill(pid_); }

 private:
  pid_t pid_ = -1;
};

// The real program in its window, started in `dir` (its log and the
// screenshots go there too) with the data directory as its argument, or
// with `args` when given.
class Program {
 public:
  Program(const Desk& desk, const std::string& dir, const Env& env = {},
          const std::optional<std::vector<std::string>>& args = std::nullopt)
      : display_(desk.display()), dir_(dir), log_(dir + "mervik.log"), shot_(dir + "shot.ppm"),
        palette_(ProgramPalette()) {
    ScopedEnv scoped(env);
    std::vector<std::string> argv = {MERVIK_BINARY_DIR "/mervik"};
    for (const std::string& a : args ? *args : std::vector<std::string>{dir_}) argv.push_back(a);
    pid_ = xvfb::Spawn(argv, display_, dir_, log_);
  }
  ~Program() { xvfb::Kill(pid_); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Waits for the window, takes its place and size and gives it the focus.
  bool Open(std::string& why) {
    if (pid_ <= 0) {
      why = "fork failed";
      return false;
    }
    window_ = xvfb::WaitForWindow(display_, "MERVIK", 20000, pid_);
    if (window_.empty()) {
      why = "no MERVIK window; program output:\n" + Log();
      return false;
    }
    if (!xvfb::WindowGeometry(display_, window_, geometry_)) {
      why = "no window geometry";
      return false;
    }
    if (!Focus()) {
      why = "cannot focus the window";
      return false;
    }
    return true;
  }
  // Gives the window the focus (again, after another window had it).
  bool Focus() { return xvfb::Run({"xdotool", "windowfocus", "--sync", window_}, display_) == 0; }

  // xdotool key names (Return, Escape, Tab, Left, alt+u, F10, n, 3 ...).
  bool Keys(const std::vector<std::string>& keys) { return xdo::Keys(display_, keys); }
  bool Type(const std::string& utf8) { return xdo::Type(display_, utf8); }
  // A left click on the screen point (x, y) of the 640 x 350 screen.
  bool Click(int x, int y) {
    const auto [wx, wy] = WindowPoint(geometry_.w, geometry_.h, x, y);
    return xvfb::Run({"xdotool", "mousemove", "--window", window_, std::to_string(wx), std::to_string(wy),
                      "click", "1"},
                     display_) == 0;
  }

  bool Grab(RunResult& r) {
    xvfb::Image shot;
    std::string why;
    if (!xvfb::Screenshot(display_, shot_, shot, why)) return false;
    r = Decode(shot, geometry_, palette_);
    return true;
  }

  // Looks at the window until `shown` holds (true) or timeout_ms has passed
  // (false); *last is the last picture seen.
  bool WaitFor(const std::function<bool(const RunResult&)>& shown, RunResult* last = nullptr,
               int timeout_ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    RunResult r;
    bool ok = false;
    for (;;) {
      if (Grab(r) && shown(r)) {
        ok = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= end) break;
      xvfb::SleepMs(80);
    }
    if (last) *last = std::move(r);
    return ok;
  }

  // The exit status, -1 while it still runs after timeout_ms.
  int WaitExit(int timeout_ms) {
    int status = xvfb::WaitExit(pid_, timeout_ms);
    if (status != -1) pid_ = -1;
    return status;
  }
  // Reads the window's place and size again (after fullscreen).
  bool UpdateGeometry() { return xvfb::WindowGeometry(display_, window_, geometry_); }
  bool Signal(int sig) const { return pid_ > 0 && kill(pid_, sig) == 0; }
  std::string Log() const { return ReadBytes(log_); }
  const xvfb::Geometry& geometry() const { return geometry_; }
  const std::string& window() const { return window_; }

 private:
  std::string display_, dir_, log_, shot_;
  std::vector<Rgb> palette_;
  pid_t pid_ = -1;
  std::string window_;
  xvfb::Geometry geometry_;
};

// A file's bytes once it has reached the wanted size or content: the
// program writes some files a moment after the screen shows the result.
inline bool WaitForFile(const std::string& path, const std::function<bool(const std::string&)>& ready,
                        int timeout_ms = 5000) {
  for (int waited = 0;; waited += 50) {
    if (ready(ReadBytes(path))) return true;
    if (waited >= timeout_ms) return false;
    xvfb::SleepMs(50);
  }
}

}  // namespace xdo
