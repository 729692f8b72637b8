// The printer: a file that lines are appended to, as a printer port
// redirected to a file, or one spooler job (`lp`) per printout.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

// Runs `lp` with the job on its standard input; no shell in between.
void Spool(const std::string& utf8) {
  int pipe_fd[2];
  if (pipe2(pipe_fd, O_CLOEXEC) != 0) throw RunError(kErrPrinterOff, "pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fd[0], STDIN_FILENO);
  // lp tells the job id on standard output; the program's window has no use for it.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  char arg0[] = "lp", arg1[] = "-t", arg2[] = "MERVIK";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "lp", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(pipe_fd[0]);
  if (rc != 0) {
    close(pipe_fd[1]);
    throw RunError(kErrPrinterOff, std::string("lp: ") + std::strerror(rc));
  }
  // A spooler that quits early must not take the program with it.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old);
  bool written = WriteAll(pipe_fd[1], utf8);
  close(pipe_fd[1]);
  sigaction(SIGPIPE, &old, nullptr);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!written || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw RunError(kErrPrinterOff, "lp failed");
}

}  // namespace

void PrinterSink::Line(const std::string& cp437) {
  if (const char* path = PrinterFile()) {
    AppendToFile(path, cp437);
    return;
  }
  job_.push_back(cp437);
}

void PrinterSink::End() {
  std::string utf8;
  for (const std::string& line : job_) utf8 += Cp437ToUtf8(line) + "\n";
  bool had_lines = !job_.empty();
  job_.clear();
  if (had_lines) Spool(utf8);
}
