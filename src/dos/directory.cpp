// Directory identity and the data directory's locks over Linux.
#include "dos/directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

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

bool Close(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
  return false;
}

// Another program's run of the directory is a window's.
bool WindowRuns(int dir_fd) {
  const int fd = openat(dir_fd, kLockFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kWindowByte;
  fl.l_len = 1;
  // Only asks whether a write lock would fit; the kernel sets F_UNLCK when nothing stands in the
  // way. No lock is taken.
  const bool window = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  close(fd);
  return window;
}

// The lock file for writing, made when missing: writable by those who may
// write the directory (a shared directory's other writers must lock it
// too), readable by all (readers take their hold on it).
int OpenLockFile(int dir_fd, bool make) {
  if (!make) return openat(dir_fd, kLockFileName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  // O_EXCL shows whether this call made the file, so only its maker sets the mode.
  int fd = openat(dir_fd, kLockFileName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    struct stat st {};
    // fchmod is not narrowed by the umask. A directory of mode 0775 gives 0444 | 0220 = 0664.
    if (fstat(dir_fd, &st) == 0) fchmod(fd, 0444 | (st.st_mode & 0222));
    return fd;
  }
  // The file was there already, or another run made it first.
  return openat(dir_fd, kLockFileName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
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
  Release();
  const std::string named = WithSlash(dir);
  const std::string p = Resolved(named);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_seconds);
  for (;;) {
    // O_CLOEXEC throughout: a spooler started for a printout must not
    // inherit the locks. O_PATH reaches a directory that cannot be listed.
    dir_fd_ = open(p.empty() ? "." : p.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd_ < 0) return Result::kNoLocks;
    bool busy = false;
    // An O_PATH descriptor cannot be locked, so the directory is opened again for reading. Where
    // that is not allowed, the lock file has to do alone.
    flock_fd_ = openat(dir_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (flock_fd_ >= 0 && flock(flock_fd_, LOCK_EX | LOCK_NB) != 0) {
      // Other errors mean that flock does not work here, not that someone holds the directory.
      // errno is read before Close can change it.
      busy = errno == EWOULDBLOCK;
      Close(flock_fd_);
    }
    if (!busy) {
      // kRunInto leaves a missing lock file missing as long as the flock is held; without the
      // flock the file is needed.
      lock_fd_ = OpenLockFile(dir_fd_, who != Holder::kRunInto || flock_fd_ < 0);
      if (lock_fd_ >= 0 && !LockByte(lock_fd_, kRunByte, F_WRLCK, false)) {
        // Either value may report a conflicting lock.
        busy = errno == EAGAIN || errno == EACCES;
        Close(lock_fd_);
      }
    }
    if (!busy && lock_fd_ < 0 && flock_fd_ < 0) {
      Release();
      return Result::kNoLocks;
    }
    if (!busy) {
      // Marks the run as a window's for WindowRuns; the run itself is already secured by the locks
      // above.
      if (who == Holder::kWindow && lock_fd_ >= 0) LockByte(lock_fd_, kWindowByte, F_WRLCK, false);
      named_ = named;
      struct stat st {};
      // Lets WriteHold find this run. A run held by flock alone is not listed, so its writes take
      // no hold.
      if (lock_fd_ >= 0 && fstat(dir_fd_, &st) == 0) HeldRuns().push_back({st.st_dev, st.st_ino, named_, lock_fd_, 0});
      return Result::kTaken;
    }
    // Asked before Release, which closes `dir_fd_`.
    const bool window = WindowRuns(dir_fd_);
    Release();
    // A window in the way ends the wait at once for other holders; only another window waits on
    // for it.
    if ((window && who != Holder::kWindow) || std::chrono::steady_clock::now() >= deadline)
      return window ? Result::kWindowHas : Result::kBusy;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
  fd_ = open((WithSlash(Resolved(WithSlash(dir))) + kLockFileName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // A shared lock: readers do not block each other, but wait for a write to end. Without a lock
  // file there is no hold and reading goes on.
  if (fd_ >= 0 && !LockByte(fd_, kWriteByte, F_RDLCK, true)) Close(fd_);
}

ReadHold::~ReadHold() { Close(fd_); }

ReadHold::ReadHold(ReadHold&& other) noexcept { std::swap(fd_, other.fd_); }

ReadHold& ReadHold::operator=(ReadHold&& other) noexcept {
  if (this != &other) {
    Close(fd_);
    std::swap(fd_, other.fd_);
  }
  return *this;
}

WriteHold::WriteHold(const std::string& path) {
  if (HeldRuns().empty()) return;
  // "a/b.dat" gives "a/", and a bare "b.dat" gives "./"; a path ending in a slash is the directory
  // itself.
  const std::string dir = path.empty() || path.back() == '/' ? WithSlash(path) : WithSlash(path.substr(0, path.rfind('/') + 1));
  struct stat st {};
  const bool found = StatDirectory(dir, st);
  for (HeldRun& run : HeldRuns()) {
    if (found && run.dev == st.st_dev && run.ino == st.st_ino) {
      // Only the outermost hold locks, and it waits for the readers. Nested holds share the
      // descriptor, so they are merely counted.
      if (run.depth++ == 0) LockByte(run.lock_fd, kWriteByte, F_WRLCK, true);
      fd_ = run.lock_fd;
      return;
    }
  }
  // The name is that of a locked run but the directory behind it is another one, so the write is
  // refused rather than made unlocked.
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
