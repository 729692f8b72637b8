#include "base/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <new>

#include "base/dirs.h"
#include "base/run_error.h"

namespace {

void AppendPrintable(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    } else {
      out += char(c);
    }
  }
}

}  // namespace

std::string LogPath() {
  const std::string state = XdgBaseDir("XDG_STATE_HOME", ".local/state");
  return state.empty() ? "" : state + "/mervik/mervik.log";
}

void LogError(int number, std::string_view context, std::string_view detail) noexcept {
  try {
    const std::string path = LogPath();
    if (path.empty() || !MakeDefaultDirectory(path.substr(0, path.rfind('/')), nullptr)) return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[40] = "";
    if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S %z", &local);
    std::string line = std::string(stamp) + " error " + std::to_string(number) + " ";
    AppendPrintable(line, context);
    line += ": ";
    AppendPrintable(line, detail);
    line += '\n';
    // Non-blocking: a FIFO in its place must not stop the program.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) return;
    // One write, so concurrent runs do not interleave inside a line.
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
  } catch (...) {
    // No memory for the line: the log is best effort.
  }
}

void LogCaught(std::string_view where) noexcept {
  if (!std::current_exception()) return;
  try {
    int number = 0;
    std::string detail;
    try {
      throw;
    } catch (const RunError& e) {
      number = e.number;
      detail = e.detail;
    } catch (const std::bad_alloc&) {
      number = kErrOutOfMemory;
      detail = "out of memory";
    } catch (const std::exception& e) {
      detail = e.what();
    } catch (...) {
      detail = "unknown exception";
    }
    LogError(number, "ignored " + std::string(where), detail);
  } catch (...) {
    // No memory for the line: the log is best effort.
  }
}
