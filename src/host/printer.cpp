// The printer: a file that lines are appended to, as a printer port
// redirected to a file, or one spooler job (`lp`) per printout.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "host/host.h"
#include "text/cp437.h"

extern char** environ;

namespace {

const char* PrinterFile() {
  const char* path = std::getenv("MERVIK_PRINTER");
  return path && *path ? path : nullptr;
}

// Writes all bytes; false with errno set on failure.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

void AppendToFile(const char* path, const std::string& line) {
  // Opened without waiting: a pipe that nobody reads is a printer that is
  // off (ENXIO), not a program that hangs. A pipe with a reader is written
  // as a file is, waiting while it is full.
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) throw RunError(kErrPrinterOff, std::string("printer file ") + path + ": " + std::strerror(errno));
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  bool ok = WriteAll(fd, line + "\r\n");
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) throw RunError(kErrDeviceIo, std::string("printer file ") + path + ": " + std::strerror(saved));
}

// The spooler's stderr kept for the log: enough for its message.
constexpr size_t kMessageKeep = 2048;

// A spooler started for one job; stopped and reaped when left early (a
// timeout, the program ending while it waits).
class SpoolerChild {
 public:
  SpoolerChild() = default;
  ~SpoolerChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    for (int fd : {in_, err_})
      if (fd >= 0) close(fd);
  }
  SpoolerChild(const SpoolerChild&) = delete;
  SpoolerChild& operator=(const SpoolerChild&) = delete;

  // lp with its arguments, found on PATH and run directly (execvp's rule),
  // never through a shell: the title is one argument whatever it holds.
  void Start(const std::vector<std::string>& args) {
    int in[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw RunError(kErrPrinterOff, "pipe failed");
    if (pipe2(err, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      throw RunError(kErrPrinterOff, "pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    // lp tells the job id on standard output; the window has no use for it.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(in[0]);
    close(err[1]);
    in_ = in[1];
    err_ = err[0];
    if (rc != 0) {
      pid_ = 0;
      throw RunError(kErrPrinterOff, std::string("lp: ") + std::strerror(rc));
    }
    fcntl(in_, F_SETFL, fcntl(in_, F_GETFL) | O_NONBLOCK);
    fcntl(err_, F_SETFL, fcntl(err_, F_GETFL) | O_NONBLOCK);
  }

  // Hands `job` over and waits for lp's end, polling a little at a time so
  // that `waiting` can serve the window; false after timeout_ms.
  bool Run(const std::string& job, int timeout_ms, const std::function<void()>& waiting) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    size_t sent = 0;
    if (job.empty()) CloseInput();
    for (;;) {
      pollfd fds[2] = {{err_, POLLIN, 0}, {in_, POLLOUT, 0}};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      if (poll(fds, in_ >= 0 ? 2 : 1, int(std::min<long long>(left, 50))) < 0 && errno != EINTR)
        throw RunError(kErrPrinterOff, std::string("poll: ") + std::strerror(errno));
      if (in_ >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
        const ssize_t n = write(in_, job.data() + sent, job.size() - sent);
        if (n > 0) sent += size_t(n);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
          written_ = false;  // lp quit without reading it all
          CloseInput();
        } else if (sent == job.size()) {
          CloseInput();
        }
      }
      bool err_open = ReadMessage();
      if (!err_open && Reaped()) return true;
      if (waiting) waiting();
    }
  }

  bool Succeeded() const { return written_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }
  // lp's own words, on one line.
  std::string Message() const {
    std::string m = message_;
    for (char& c : m)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    m.erase(m.find_last_not_of(' ') + 1);
    return m;
  }

 private:
  void CloseInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  // Reads what lp said so far; false once its stderr is closed.
  bool ReadMessage() {
    if (err_ < 0) return false;
    char buf[512];
    for (;;) {
      const ssize_t n = read(err_, buf, sizeof buf);
      if (n > 0) {
        message_.append(buf, std::min(size_t(n), kMessageKeep - std::min(kMessageKeep, message_.size())));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
      close(err_);
      err_ = -1;
      return false;
    }
  }
  bool Reaped() {
    const pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) pid_ = 0;
    return pid_ == 0;
  }
  pid_t pid_ = 0;
  int in_ = -1, err_ = -1;
  int status_ = 0;
  bool written_ = true;
  std::string message_;
};

// Without trailing blanks: a padded row wraps on a printer that fits fewer
// columns than the page's 78.
std::string JobText(const std::vector<std::string>& lines) {
  std::string utf8;
  for (std::string line : lines) {
    std::replace(line.begin(), line.end(), '\0', ' ');
    line.erase(line.find_last_not_of(' ') + 1);
    utf8 += Cp437ToUtf8(line) + "\n";
  }
  return utf8;
}

void Spool(const std::string& utf8, const PrintJobEnd& end, int timeout_ms) {
  std::string title = end.title;
  std::replace(title.begin(), title.end(), '\0', ' ');
  title.erase(title.find_last_not_of(' ') + 1);
  title = Cp437ToUtf8(title.empty() ? "MERVIK" : title);
  // A spooler that quits early must not take the program with it.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old);
  struct RestorePipe {
    struct sigaction* old;
    ~RestorePipe() { sigaction(SIGPIPE, old, nullptr); }
  } restore{&old};
  SpoolerChild lp;
  lp.Start({"lp", "-t", title, "-o", "cpi=12", "-o", "lpi=7"});
  if (!lp.Run(utf8, timeout_ms, end.waiting))
    throw RunError(kErrPrinterOff, "lp took no job within " + std::to_string(timeout_ms / 1000) + " s" +
                                       (lp.Message().empty() ? "" : ": " + lp.Message()));
  if (!lp.Succeeded()) throw RunError(kErrPrinterOff, "lp failed" + (lp.Message().empty() ? "" : ": " + lp.Message()));
}

}  // namespace

void PrinterSink::Line(const std::string& cp437) {
  if (const char* path = PrinterFile()) {
    AppendToFile(path, cp437);
    return;
  }
  job_.push_back(cp437);
}

void PrinterSink::End(const PrintJobEnd& end) {
  const std::vector<std::string> job = std::move(job_);
  job_.clear();
  if (!job.empty()) Spool(JobText(job), end, timeout_ms_);
}
