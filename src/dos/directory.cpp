// Directory identity and the directory lock over Linux.
#include "dos/directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "base/run_error.h"
#include "dos/dos.h"

namespace {

// The resolved path (drive letters, case); "" when it cannot be resolved.
std::string Resolved(const std::string& path) {
  try {
    return ResolvePath(path);
  } catch (const RunError&) {
    return "";
  }
}

bool StatDirectory(const std::string& path, struct stat& st) {
  const std::string p = Resolved(path);
  return stat(p.empty() ? "." : p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return StatDirectory(a, sa) && StatDirectory(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

DirectoryLock::~DirectoryLock() { Release(); }

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void DirectoryLock::Release() {
  if (fd_ >= 0) close(fd_);  // closing the descriptor drops the lock
  fd_ = -1;
}

DirectoryLock::Result DirectoryLock::Take(const std::string& dir, Mode mode, double wait_seconds) {
  Release();
  const std::string p = Resolved(dir);
  // O_CLOEXEC: a spooler started for a printout must not inherit the lock.
  const int fd = open(p.empty() ? "." : p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Result::kUnavailable;
  const int op = (mode == Mode::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_seconds);
  for (;;) {
    if (flock(fd, op) == 0) {
      fd_ = fd;
      return Result::kTaken;
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      close(fd);
      return err == EWOULDBLOCK ? Result::kBusy : Result::kUnavailable;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
