// Directory identity and the data directory's locks over Linux.
#include "dos/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "base/log.h"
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

std::string WithSlash(std::string dir) {
  if (dir.empty()) dir = "./";
  if (dir.back() != '/') dir += '/';
  return dir;
}

// The bytes of the lock file, each a lock of its own.
enum : off_t { kRunByte = 0, kWindowByte = 1, kWriteByte = 2 };

// The lock belongs to the open file description, not the process: two opens conflict even within
// one program, and closing an unrelated descriptor of the file drops nothing. With `wait` it
// blocks until the byte is free.
bool LockByte(int fd, off_t byte, short type, bool wait) {
  // Zeroed because these lock commands require l_pid to be 0.
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Another program holds a lock on `byte` that keeps one of `type` out.
bool Locked(int fd, off_t byte, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

bool Close(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
  return false;
}

void (*g_hold_waiting)() = nullptr;

// One step of a wait for another program: the window's events, then a
// short sleep, longer as the wait goes on.
void WaitStep(int& step) {
  if (g_hold_waiting) g_hold_waiting();
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(1 << std::min(step++, 5), 25)));
}

// The process's command line, its arguments joined by blanks.
std::string CommandLineOf(const std::string& pid) {
  std::FILE* f = std::fopen(("/proc/" + pid + "/cmdline").c_str(), "rb");
  if (!f) return "";
  char buffer[200];
  const size_t n = std::fread(buffer, 1, sizeof buffer, f);
  std::fclose(f);
  std::string line(buffer, n);
  while (!line.empty() && line.back() == '\0') line.pop_back();
  std::replace(line.begin(), line.end(), '\0', ' ');
  return line;
}

// Who holds `byte` of the lock file `fd` against a lock of `type`, as far as
// this user may see other processes' open files: "process N (its command)".
std::string HolderOf(int fd, off_t byte) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return "another program";
  char want[64];
  std::snprintf(want, sizeof want, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  const std::string self = std::to_string(getpid());
  DIR* proc = opendir("/proc");
  if (!proc) return "another program";
  std::string found;
  for (dirent* e; found.empty() && (e = readdir(proc));) {
    const std::string pid = e->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    DIR* fds = opendir(("/proc/" + pid + "/fdinfo").c_str());
    if (!fds) continue;
    for (dirent* f; found.empty() && (f = readdir(fds));) {
      std::FILE* info = std::fopen(("/proc/" + pid + "/fdinfo/" + f->d_name).c_str(), "r");
      if (!info) continue;
      // "lock:\t1: OFDLCK  ADVISORY  READ -1 fe:00:1234 2 2"
      for (char line[256]; std::fgets(line, sizeof line, info);) {
        if (std::strncmp(line, "lock:", 5) != 0) continue;
        const char* at = std::strstr(line, want);
        if (!at || (at[std::strlen(want)] != ' ')) continue;
        long long first = 0, last = 0;
        char end[24] = "";
        if (std::sscanf(at + std::strlen(want), " %lld %23s", &first, end) != 2) continue;
        last = std::strcmp(end, "EOF") == 0 ? byte : std::atoll(end);
        if (first <= byte && byte <= last) {
          const std::string command = CommandLineOf(pid);
          found = "process " + pid + (command.empty() ? "" : " (" + command + ")");
          break;
        }
      }
      std::fclose(info);
    }
    closedir(fds);
  }
  closedir(proc);
  return found.empty() ? "another program" : found;
}

std::string PathOf(int fd) {
  char path[4096];
  const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string(kLockFileName);
}

// Takes `type` on `byte`, waiting up to kHoldWaitSeconds for the program
// that holds it (serving the window meanwhile); false where the file system
// has no locks. Raises 75 naming the holder when it is not let go in time.
bool AwaitByte(int fd, off_t byte, short type) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHoldWaitSeconds);
  const auto noted = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  bool logged = false;
  for (int step = 0;;) {
    if (LockByte(fd, byte, type, false)) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    if (!logged && std::chrono::steady_clock::now() >= noted) {
      logged = true;  // a long wait is worth a line: who keeps the directory
      LogError(0, "waiting for the data directory", PathOf(fd) + ": held by " + HolderOf(fd, byte));
    }
    if (std::chrono::steady_clock::now() >= deadline)
      throw RunError(kErrAccessDenied,
                     PathOf(fd) + ": " + HolderOf(fd, byte) + (type == F_RDLCK ? " writes" : " reads") +
                         " the directory and did not let go within " +
                         std::to_string(int(kHoldWaitSeconds)) + " s");
    WaitStep(step);
  }
}

// The lock file `fd` is still the one its name in the directory leads to
// (a lock file replaced while it was opened is locked again by its name).
bool StillNamed(int dir_fd, int fd) {
  struct stat named {}, held {};
  return fstatat(dir_fd, kLockFileName, &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &held) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// Another program's run of the directory is a window's.
bool WindowRuns(int dir_fd) {
  const int fd = openat(dir_fd, kLockFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool window = Locked(fd, kWindowByte, F_WRLCK);
  close(fd);
  return window;
}

// A new lock file writable by those who may write the directory (a shared
// directory's other writers must lock it too), readable by all (readers
// take their hold on it): the directory's group where that may write it,
// and where root makes it, the directory's owner's.
void ShareLockFile(int fd, int dir_fd) {
  struct stat st {};
  if (fstat(dir_fd, &st) != 0) return;
  if (geteuid() == 0 && st.st_uid != 0) {
    if (fchown(fd, st.st_uid, st.st_gid) != 0) LogError(0, "giving the lock file to the directory's owner", std::strerror(errno));
  } else if ((st.st_mode & S_IWGRP) && fchown(fd, uid_t(-1), st.st_gid) != 0) {
    LogError(0, "giving the lock file to the directory's group", std::strerror(errno));
  }
  fchmod(fd, 0444 | (st.st_mode & 0222));
}

// The lock file for writing, made when missing (`make`); -1 with errno
// when it cannot be had.
int OpenLockFile(int dir_fd, bool make) {
  if (!make) return openat(dir_fd, kLockFileName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  int fd = openat(dir_fd, kLockFileName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ShareLockFile(fd, dir_fd);
    return fd;
  }
  if (errno != EEXIST) return -1;
  return openat(dir_fd, kLockFileName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
}

enum class Replaced { kDone, kBusy, kRefused };

// A lock file this user may not write (made by another user, a link put in
// its place) is replaced by one of this user's, with the run already taken
// on it, while no program runs on the old one; readers still holding the
// old one are waited for before anything is written. `fd` gets the new
// file; `why` says what refused it.
Replaced ReplaceLockFile(int dir_fd, int& fd, std::string& why) {
  int old = openat(dir_fd, kLockFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  // Nobody may run on the old file meanwhile: a read lock on its run byte.
  if (old >= 0 && !LockByte(old, kRunByte, F_RDLCK, false) && (errno == EAGAIN || errno == EACCES)) {
    Close(old);
    return Replaced::kBusy;
  }
  // Named as every replace's temporary, so a kill leaves nothing for long.
  const std::string name = std::string(kLockFileName) + ".new-" + std::to_string(getpid());
  fd = openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 || (ShareLockFile(fd, dir_fd), !LockByte(fd, kRunByte, F_WRLCK, false)) ||
      renameat(dir_fd, name.c_str(), dir_fd, kLockFileName) != 0) {
    why = std::strerror(errno);
    if (fd >= 0) unlinkat(dir_fd, name.c_str(), 0);
    Close(fd);
    Close(old);
    return Replaced::kRefused;
  }
  LogError(0, "replaced a lock file this user could not write", PathOf(fd));
  // Readers that took their hold on the old file before it was replaced.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHoldWaitSeconds);
  bool waited_out = false;
  try {
    for (int step = 0; !waited_out && old >= 0 && Locked(old, kWriteByte, F_WRLCK);) {
      waited_out = std::chrono::steady_clock::now() >= deadline;
      if (!waited_out) WaitStep(step);
    }
  } catch (...) {
    Close(fd);
    Close(old);
    throw;
  }
  Close(old);
  if (waited_out) Close(fd);
  return waited_out ? Replaced::kBusy : Replaced::kDone;
}

// The runs this process holds, for the writes' holds.
struct HeldRun {
  // Device and inode identify the directory however its path is spelled. `lock_fd` is borrowed
  // from the DirectoryLock, and `depth` counts the WriteHolds now open on it.
  dev_t dev;
  ino_t ino;
  std::string named;
  int lock_fd;
  int depth;
};
std::vector<HeldRun>& HeldRuns() {
  static std::vector<HeldRun> runs;
  return runs;
}

}  // namespace

void SetHoldWaiting(void (*serve)()) { g_hold_waiting = serve; }

bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return StatDirectory(a, sa) && StatDirectory(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// ---- the run -----------------------------------------------------------------

DirectoryLock::~DirectoryLock() { Release(); }

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept { *this = std::move(other); }

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
  if (this != &other) {
    // Own locks go first; the swaps then leave `other` with the emptied members. The HeldRuns
    // entry stays valid, since it is found by descriptor number and that number moves along.
    Release();
    std::swap(dir_fd_, other.dir_fd_);
    std::swap(lock_fd_, other.lock_fd_);
    std::swap(flock_fd_, other.flock_fd_);
    std::swap(named_, other.named_);
  }
  return *this;
}

void DirectoryLock::Release() {
  // Must come before the closing: a later open may get the same number, and a stale entry would
  // then match it.
  std::erase_if(HeldRuns(), [&](const HeldRun& r) { return lock_fd_ >= 0 && r.lock_fd == lock_fd_; });
  // Closing the descriptors drops the locks.
  Close(lock_fd_);
  Close(flock_fd_);
  Close(dir_fd_);
  named_.clear();
}

DirectoryLock::Result DirectoryLock::Take(const std::string& dir, Holder who, double wait_seconds) {
  try {
    return TakeOnce(dir, who, wait_seconds);
  } catch (...) {
    Release();  // the window ended while it waited
    throw;
  }
}

DirectoryLock::Result DirectoryLock::TakeOnce(const std::string& dir, Holder who, double wait_seconds) {
  Release();
  refusal_.clear();
  const std::string named = WithSlash(dir);
  const std::string p = Resolved(named);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_seconds);
  for (int step = 0;;) {
    // O_CLOEXEC throughout: a spooler started for a printout must not
    // inherit the locks. O_PATH reaches a directory that cannot be listed.
    dir_fd_ = open(p.empty() ? "." : p.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd_ < 0) return Result::kNoLocks;
    bool busy = false;
    flock_fd_ = openat(dir_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (flock_fd_ >= 0 && flock(flock_fd_, LOCK_EX | LOCK_NB) != 0) {
      busy = errno == EWOULDBLOCK;
      Close(flock_fd_);
    }
    if (!busy) {
      lock_fd_ = OpenLockFile(dir_fd_, who != Holder::kRunInto || flock_fd_ < 0);
      // A lock file there that this user cannot write would leave the
      // writes without their hold: it is replaced, or nothing is written.
      // (Where this user cannot write the directory, no write can begin,
      // as no note can be made: the flock keeps it, as on a read-only medium.)
      struct stat there {};
      if (lock_fd_ < 0 && (errno == EACCES || errno == EPERM || errno == ELOOP) &&
          fstatat(dir_fd_, kLockFileName, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
          faccessat(dir_fd_, ".", W_OK, AT_EACCESS) == 0) {
        switch (ReplaceLockFile(dir_fd_, lock_fd_, refusal_)) {
          case Replaced::kDone: break;
          case Replaced::kBusy: busy = true; break;
          case Replaced::kRefused:
            Release();
            return Result::kForeignLockFile;
        }
      }
      if (lock_fd_ >= 0 && !LockByte(lock_fd_, kRunByte, F_WRLCK, false)) {
        busy = errno == EAGAIN || errno == EACCES;
        Close(lock_fd_);
      }
      if (lock_fd_ >= 0 && !StillNamed(dir_fd_, lock_fd_)) {
        // Replaced by another program while it was opened: its new one.
        Release();
        continue;
      }
    }
    if (!busy && lock_fd_ < 0 && flock_fd_ < 0) {
      Release();
      return Result::kNoLocks;
    }
    if (!busy) {
      if (who == Holder::kWindow && lock_fd_ >= 0) LockByte(lock_fd_, kWindowByte, F_WRLCK, false);
      named_ = named;
      struct stat st {};
      if (lock_fd_ >= 0 && fstat(dir_fd_, &st) == 0) HeldRuns().push_back({st.st_dev, st.st_ino, named_, lock_fd_, 0});
      return Result::kTaken;
    }
    const bool window = WindowRuns(dir_fd_);
    Release();
    if ((window && who != Holder::kWindow) || std::chrono::steady_clock::now() >= deadline)
      return window ? Result::kWindowHas : Result::kBusy;
    for (const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
         std::chrono::steady_clock::now() < next;)
      WaitStep(step);
  }
}

std::string DirectoryLock::Path() const {
  if (!Held()) return "";
  // This path leads to the locked directory even after a rename, but only while the descriptor is
  // open. Without a usable /proc the name given to Take serves instead.
  const std::string through = "/proc/self/fd/" + std::to_string(dir_fd_) + "/";
  struct stat a {}, b {};
  if (stat(through.c_str(), &a) == 0 && fstat(dir_fd_, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
    return through;
  return named_;
}

// ---- readers and writes ------------------------------------------------------

ReadHold::ReadHold(const std::string& dir) {
  const std::string where = WithSlash(Resolved(WithSlash(dir)));
  const std::string path = where + kLockFileName;
  for (;;) {
    fd_ = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
      if (errno == ENOENT) missing_ = path;
      return;
    }
    bool locked = false;
    try {
      locked = AwaitByte(fd_, kWriteByte, F_RDLCK);
    } catch (...) {
      Close(fd_);
      throw;
    }
    if (!locked) {
      Close(fd_);  // no locks here: read as it is
      return;
    }
    const int dir_fd = open(where.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const bool current = dir_fd < 0 || StillNamed(dir_fd, fd_);
    if (dir_fd >= 0) close(dir_fd);
    if (current) return;
    Close(fd_);  // replaced meanwhile: held by its new one
  }
}

bool ReadHold::LockFileCame() const {
  struct stat st {};
  return !missing_.empty() && lstat(missing_.c_str(), &st) == 0;
}

ReadHold::~ReadHold() { Close(fd_); }

ReadHold::ReadHold(ReadHold&& other) noexcept {
  std::swap(fd_, other.fd_);
  std::swap(missing_, other.missing_);
}

ReadHold& ReadHold::operator=(ReadHold&& other) noexcept {
  if (this != &other) {
    Close(fd_);
    missing_.clear();
    std::swap(fd_, other.fd_);
    std::swap(missing_, other.missing_);
  }
  return *this;
}

WriteHold::WriteHold(const std::string& path) {
  if (HeldRuns().empty()) return;
  const std::string dir = path.empty() || path.back() == '/' ? WithSlash(path) : WithSlash(path.substr(0, path.rfind('/') + 1));
  struct stat st {};
  const bool found = StatDirectory(dir, st);
  for (HeldRun& run : HeldRuns()) {
    if (found && run.dev == st.st_dev && run.ino == st.st_ino) {
      if (run.depth == 0) AwaitByte(run.lock_fd, kWriteByte, F_WRLCK);
      ++run.depth;
      fd_ = run.lock_fd;
      return;
    }
  }
  for (const HeldRun& run : HeldRuns())
    if (run.named == dir)
      throw RunError(kErrPathNotFound, dir + ": no longer the directory this run locked (moved away)");
}

WriteHold::~WriteHold() {
  if (fd_ < 0) return;
  // The last hold unlocks the byte. The descriptor stays open, as it belongs to the DirectoryLock;
  // if that was released meanwhile, no entry matches and nothing happens.
  for (HeldRun& run : HeldRuns())
    if (run.lock_fd == fd_ && --run.depth == 0) LockByte(run.lock_fd, kWriteByte, F_UNLCK, false);
}
