// A Wayland desktop for the real window: weston, the reference compositor,
// with its X11 backend nested in an Xvfb display (its X window gives it a
// seat, keyboard and pointer, that xdotool drives) or with its headless
// backend (no seat at all). Where the program's window lies is read from
// weston's scene graph (weston-debug), in the compositor's logical units.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "xdo.h"
#include "xvfb.h"

namespace weston {

// False with what to install when a tool is missing.
inline bool ToolsThere(std::string& why) {
  for (const char* tool : {"weston", "weston-debug", "wl-copy", "wl-paste"})
    if (!xvfb::OnPath(tool)) {
      why = std::string(tool) + " is not installed (apt-get install weston wl-clipboard)";
      return false;
    }
  return true;
}

// A rectangle in logical units, x2 and y2 exclusive.
struct Box {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int w() const { return x2 - x1; }
  int h() const { return y2 - y1; }
};

// A client's window in the scene graph: its surface and the sub-surfaces
// drawn with it (libdecor's frame: title bar and shadow).
struct Window {
  Box surface;
  std::vector<Box> subsurfaces;
  // The title bar: a sub-surface as wide as the window, right above it.
  bool HasTitleBar(Box* bar = nullptr) const {
    for (const Box& b : subsurfaces)
      if (b.x1 == surface.x1 && b.x2 == surface.x2 && b.y2 == surface.y1 && b.h() > 0) {
        if (bar) *bar = b;
        return true;
      }
    return false;
  }
};

// The top-level windows of the scene graph, by the process that made them.
inline std::vector<std::pair<pid_t, Window>> Toplevels(const std::string& scene) {
  static const std::regex kView(R"(View \d+ \(role ([^,]+), PID (\d+),)");
  static const std::regex kPosition(R"(position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\))");
  std::vector<std::pair<pid_t, Window>> found;
  std::istringstream lines(scene);
  std::string role;
  pid_t pid = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, kView)) {
      role = m[1];
      pid = pid_t(std::stol(m[2]));
      continue;
    }
    if (role.empty() || !std::regex_search(line, m, kPosition)) continue;
    const Box b{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
    if (role == "xdg_toplevel") found.push_back({pid, Window{b, {}}});
    else if (role == "wl_subsurface")
      for (auto& [owner, w] : found)
        if (owner == pid) w.subsurfaces.push_back(b);
    role.clear();
  }
  return found;
}

class Compositor {
 public:
  static constexpr const char* kSocket = "mervik-test";
  // x_display empty: the headless backend, without a seat.
  bool Start(const std::string& x_display, int width, int height, int scale, std::string& why) {
    char tmpl[] = "/tmp/mervik-weston-XXXXXX";  // 0700, as XDG_RUNTIME_DIR must be
    if (!mkdtemp(tmpl)) {
      why = "mkdtemp failed";
      return false;
    }
    runtime_ = std::string(tmpl) + "/";
    scale_ = scale;
    // No panel, no animations (a window that goes away gives the focus back
    // at once), no screen lock, a plain background.
    std::ofstream(runtime_ + "weston.ini")
        << "[core]\nidle-time=0\n[shell]\nbackground-color=0xff204060\npanel-position=none\nlocking=false\n"
           "animation=none\nclose-animation=none\nstartup-animation=none\nfocus-animation=none\n";
    std::vector<std::string> argv = {"env", "-u", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR=" + runtime_, "weston",
                                     std::string("--backend=") + (x_display.empty() ? "headless" : "x11") +
                                         "-backend.so",
                                     std::string("--socket=") + kSocket, "--config=" + runtime_ + "weston.ini",
                                     "--log=" + runtime_ + "weston.log", "--debug", "--use-pixman",
                                     "--width=" + std::to_string(width), "--height=" + std::to_string(height),
                                     "--scale=" + std::to_string(scale)};
    pid_ = xvfb::Spawn(argv, x_display);
    for (int waited = 0; access((runtime_ + kSocket).c_str(), F_OK) != 0; waited += 50) {
      if (xvfb::WaitExit(pid_, 0) != -1 || waited >= 20000) {
        why = "weston did not come up; its log:\n" + Log();
        return false;
      }
      xvfb::SleepMs(50);
    }
    if (x_display.empty()) return true;
    // Its X window takes the X keyboard: the keys go to weston.
    bool focused = false;
    for (int waited = 0; waited <= 20000 && !focused; waited += 100) {
      std::string id;
      if (xvfb::Run({"xdotool", "search", "--class", "Weston Compositor"}, x_display, &id) == 0 && !id.empty())
        focused = xvfb::Run({"xdotool", "windowfocus", "--sync", id.substr(0, id.find('\n'))}, x_display) == 0;
      if (!focused) xvfb::SleepMs(100);
    }
    if (!focused) {
      why = "no weston window on " + x_display + "; its log:\n" + Log();
      return false;
    }
    // Weston sees no motion of a pointer that was in its X window from the
    // start, until the pointer has been to a corner: the pointer is moved
    // until weston's cursor follows it.
    const int cx = width * scale / 2, cy = height * scale / 2;
    for (int tries = 0; tries < 50; ++tries) {
      xvfb::Run({"xdotool", "mousemove", "1", "1", "mousemove", std::to_string(cx), std::to_string(cy)}, x_display);
      if (CursorNear(cx / scale, cy / scale)) return true;
      xvfb::SleepMs(100);
    }
    why = "weston's pointer does not follow the X pointer; its log:\n" + Log();
    return false;
  }
  // Whether weston's cursor is within 64 units of (x, y).
  bool CursorNear(int x, int y) const {
    static const std::regex kCursor(R"(role wl_pointer-cursor[^\n]*\n\s*position: \((-?\d+), (-?\d+)\))");
    const std::string scene = Scene();
    std::smatch m;
    if (!std::regex_search(scene, m, kCursor)) return false;
    return std::abs(std::stoi(m[1]) - x) < 64 && std::abs(std::stoi(m[2]) - y) < 64;
  }
  ~Compositor() {
    xvfb::Kill(pid_);
    if (!runtime_.empty()) std::filesystem::remove_all(runtime_);
  }

  // The env(1) arguments that put a program on this compositor.
  std::vector<std::string> Env() const {
    return {"XDG_RUNTIME_DIR=" + runtime_, std::string("WAYLAND_DISPLAY=") + kSocket};
  }
  std::string Scene() const {
    std::vector<std::string> argv = {"env"};
    for (const std::string& e : Env()) argv.push_back(e);
    argv.insert(argv.end(), {"weston-debug", "scene-graph"});
    std::string out;
    xvfb::Run(argv, "", &out, 5000);
    return out;
  }
  // The window of process pid once it is there with its title bar (false
  // after timeout_ms; *window is then the last one seen, if any).
  bool WaitForWindow(pid_t pid, Window& window, int timeout_ms = 20000) const {
    return WaitForScene([&](const std::vector<std::pair<pid_t, Window>>& tops) {
      for (const auto& [owner, w] : tops)
        if (owner == pid) {
          window = w;
          return w.HasTitleBar();
        }
      return false;
    }, timeout_ms);
  }
  bool WaitForScene(const std::function<bool(const std::vector<std::pair<pid_t, Window>>&)>& ready,
                    int timeout_ms = 10000) const {
    for (int waited = 0;; waited += 50) {
      if (ready(Toplevels(Scene()))) return true;
      if (waited >= timeout_ms) return false;
      xvfb::SleepMs(50);
    }
  }
  int scale() const { return scale_; }
  std::string Log() const { return ReadBytes(runtime_ + "weston.log"); }

 private:
  pid_t pid_ = -1;
  std::string runtime_;
  int scale_ = 1;
};

}  // namespace weston
