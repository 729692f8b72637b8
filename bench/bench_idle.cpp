// How much CPU the real window uses while it waits for the user: the
// program runs under a virtual X display and is left alone for 10 s.
// Usage: bench_idle [PATH/TO/mervik] [SECONDS]; goal: below 1 % of one core.
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../tests/xvfb.h"

namespace {

// utime + stime of a process, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Fields after the name start at 3 (state); utime is 14, stime 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

std::string DefaultProgram() {
  char self[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "mervik";
  return (std::filesystem::path(self).parent_path().parent_path() / "mervik").string();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : DefaultProgram();
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  xvfb::Server server;
  std::string why;
  if (!server.Start(why)) {
    std::printf("bench_idle: skipped: %s\n", why.c_str());
    return 0;
  }
  char tmpl[] = "/tmp/mervik-bench-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 1;
  const std::string log = std::string(dir) + "/mervik.log";
  pid_t pid = xvfb::Spawn({program, dir}, server.display(), dir, log);
  if (xvfb::WaitForWindow(server.display(), "MERVIK", 20000).empty()) {
    std::printf("bench_idle: no MERVIK window from %s\n", program.c_str());
    xvfb::Kill(pid);
    return 1;
  }
  xvfb::SleepMs(1500);  // start-up drawing is not waiting
  const double cpu0 = CpuSeconds(pid);
  const auto t0 = std::chrono::steady_clock::now();
  xvfb::SleepMs(seconds * 1000);
  const double cpu1 = CpuSeconds(pid);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const bool ended = xvfb::WaitExit(pid, 0) != -1;
  if (!ended) xvfb::Kill(pid);
  std::filesystem::remove_all(dir);
  if (ended || cpu0 < 0 || cpu1 < 0) {
    std::printf("bench_idle: the program ended while waiting\n");
    return 1;
  }
  const double percent = 100.0 * (cpu1 - cpu0) / wall;
  std::printf("idle window: %.3f s CPU in %.1f s waiting = %.2f %% of one core (goal < 1 %%: %s)\n",
              cpu1 - cpu0, wall, percent, percent < 1.0 ? "met" : "NOT met");
  std::printf("RESULT|idle|CPU of the waiting window|%.2f %% of a core|-|< 1 %%|%s\n", percent,
              percent < 1.0 ? "yes" : "NO");
  return 0;
}
