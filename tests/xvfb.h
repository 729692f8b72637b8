// A virtual X display for running the real window: Xvfb on a free display
// number, programs started on it, and screenshots. Used by the window
// end-to-end test and the idle benchmark.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace xvfb {

inline bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits up to timeout_ms for the child to end; its exit status, or -1
// when it is still running.
inline int WaitExit(pid_t pid, int timeout_ms) {
  for (int waited = 0;; waited += 20) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0 || waited >= timeout_ms) return -1;
    SleepMs(20);
  }
}

inline void Kill(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (WaitExit(pid, 3000) == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// ASAN_OPTIONS as this process has them, with one more option.
inline std::string AsanOptionsWith(const std::string& option) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return std::string(asan && *asan ? std::string(asan) + ":" : "") + option;
}

// Starts argv with DISPLAY set, in `dir` (if given), output to `log` (if
// given, else discarded); standard output to `out_fd` when >= 0.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& display,
                   const std::string& dir = "", const std::string& log = "", int out_fd = -1) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (!display.empty()) {
    setenv("DISPLAY", display.c_str(), 1);
    // The program prefers a Wayland display: the desktop this suite runs in
    // is not the one under test.
    unsetenv("WAYLAND_DISPLAY");
  }
  // In a sanitizer build the window program's leak report is about the X,
  // D-Bus and GL libraries (unloaded drivers that cannot be suppressed by
  // name); the program's own code is leak-checked by the scripted tests.
  setenv("ASAN_OPTIONS", AsanOptionsWith("detect_leaks=0").c_str(), 1);
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
  int devnull = open("/dev/null", O_RDWR);
  int logfd = log.empty() ? devnull : open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  dup2(devnull, STDIN_FILENO);
  dup2(out_fd >= 0 ? out_fd : logfd, STDOUT_FILENO);
  dup2(logfd, STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// Runs a command to its end (at most timeout_ms) and returns its exit
// status; its standard output goes to *out.
inline int Run(const std::vector<std::string>& argv, const std::string& display, std::string* out = nullptr,
               int timeout_ms = 10000) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = Spawn(argv, display, "", "", fds[1]);
  close(fds[1]);
  std::string text;
  char buf[4096];
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    pollfd p{fds[0], POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, size_t(n));
  }
  close(fds[0]);
  int status = WaitExit(pid, std::max(0, int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   end - std::chrono::steady_clock::now()).count())));
  if (status == -1) {
    Kill(pid);
    status = -1;
  }
  if (out) *out = text;
  return status;
}

// One Xvfb server on a display number it picks itself (-displayfd).
class Server {
 public:
  // False with a reason when there is no Xvfb or it does not come up.
  bool Start(std::string& why, const std::string& screen = "1280x1024x24") {
    if (!OnPath("Xvfb")) {
      why = "Xvfb is not installed";
      return false;
    }
    int fds[2];
    if (pipe(fds) != 0) {
      why = "pipe failed";
      return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, STDIN_FILENO);
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char buf[32];
    while (number.find('\n') == std::string::npos && poll(&p, 1, 15000) > 0) {
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, size_t(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      why = "Xvfb did not start";
      Kill(pid_);
      pid_ = -1;
      return false;
    }
    display_ = ':' + number.substr(0, number.find('\n'));
    return true;
  }
  ~Server() { Kill(pid_); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The id of the visible window with this title, alone or followed by " - "
// and more (the program's data directory), "" after timeout_ms. With a pid,
// only that process's window counts: with two programs on the desk the
// first one's window is found at once, before the second has mapped its own.
inline std::string WaitForWindow(const std::string& display, const std::string& title, int timeout_ms,
                                 pid_t pid = 0) {
  std::vector<std::string> argv = {"xdotool", "search", "--all", "--onlyvisible", "--name", "^" + title + "( - .*)?$"};
  if (pid > 0) argv.insert(argv.begin() + 3, {"--pid", std::to_string(pid)});
  for (int waited = 0; waited <= timeout_ms; waited += 200) {
    std::string out;
    if (Run(argv, display, &out, 5000) == 0 && !out.empty())
      return out.substr(0, out.find('\n'));
    SleepMs(200);
  }
  return "";
}

struct Geometry { int x = 0, y = 0, w = 0, h = 0; };

// The values of KEY=VALUE lines (xdotool --shell) for the keys asked.
inline bool ShellValues(const std::string& out, const std::vector<std::pair<const char*, int*>>& keys) {
  std::istringstream lines(out);
  size_t found = 0;
  for (std::string line; std::getline(lines, line);)
    for (const auto& [key, v] : keys) {
      size_t n = std::strlen(key);
      if (line.compare(0, n, key) == 0 && line[n] == '=') {
        *v = std::atoi(line.c_str() + n + 1);
        ++found;
      }
    }
  return found == keys.size();
}

// The window's size, and its place on the screen: where the pointer lands at
// the window's (0, 0) (getwindowgeometry counts a window manager's frame
// offset twice); the pointer is put back afterwards.
inline bool WindowGeometry(const std::string& display, const std::string& id, Geometry& g) {
  std::string out;
  if (Run({"xdotool", "getwindowgeometry", "--shell", id}, display, &out) != 0 ||
      !ShellValues(out, {{"WIDTH", &g.w}, {"HEIGHT", &g.h}}))
    return false;
  int px = 0, py = 0;
  if (Run({"xdotool", "getmouselocation", "--shell"}, display, &out) != 0 ||
      !ShellValues(out, {{"X", &px}, {"Y", &py}}))
    return false;
  const bool placed = Run({"xdotool", "mousemove", "--sync", "--window", id, "0", "0", "getmouselocation", "--shell"},
                          display, &out) == 0 &&
                      ShellValues(out, {{"X", &g.x}, {"Y", &g.y}});
  Run({"xdotool", "mousemove", std::to_string(px), std::to_string(py)}, display);
  return placed;
}

// The whole screen as 8-bit RGB.
struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
};

// A screenshot of the root window through ImageMagick's `import` (PPM).
inline bool Screenshot(const std::string& display, const std::string& file, Image& image, std::string& why) {
  if (Run({"import", "-window", "root", "ppm:" + file}, display, nullptr, 20000) != 0) {
    why = "import failed";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> image.w >> image.h >> maxval;
  in.get();
  if (magic != "P6" || image.w <= 0 || image.h <= 0 || maxval <= 0 || maxval > 65535) {
    why = "not a PPM screenshot";
    return false;
  }
  const int bytes = maxval > 255 ? 2 : 1;
  std::vector<uint8_t> raw(size_t(image.w) * image.h * 3 * bytes);
  in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()));
  if (!in) {
    why = "short PPM screenshot";
    return false;
  }
  image.rgb.resize(size_t(image.w) * image.h * 3);
  for (size_t i = 0; i < image.rgb.size(); ++i)
    image.rgb[i] = uint8_t(bytes == 2 ? raw[i * 2] : raw[i] * 255 / maxval);
  return true;
}

}  // namespace xvfb
