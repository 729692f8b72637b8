// Directories as things rather than spellings: the same directory under two
// paths, and the locks that let one program at a time write a data
// directory while any number of others read it.
#pragma once
#include <string>

// True when both paths name the same existing directory (device and inode),
// whatever the spelling: "DIR/./", "DIR/sub/../", a symbolic link, case.
bool SameDirectory(const std::string& a, const std::string& b);

// The file in a data directory that every program on it locks. It is made
// by the first program that writes there and never removed (a lock file
// removed while another waits on it would let two in).
inline constexpr const char* kLockFileName = ".mervik.lock";

// How long a write waits for the readers under way, and a reader for a
// write under way, before it gives up with 75 naming who holds the
// directory. Readers hold it only while they read, never while their output
// waits, and a write is one record or one block: a longer hold is a program
// that stopped (a job stopped in a terminal, a hung disk).
inline constexpr double kHoldWaitSeconds = 10;
// Called now and then while a hold or a run waits for another program; the
// window serves its events there (its close button, SIGTERM), and may throw
// ProgramEnd out of the wait. Nothing is held when it throws.
void SetHoldWaiting(void (*serve)());

// The run of a program that writes into a directory: held alone for the
// whole run (by the window, by a command that writes, by a run that appends
// into another directory). Readers do not need it. Taken on the lock file
// (open file description locks on its bytes: 0 the run, 1 "a window runs",
// 2 a write) and, where the directory can be opened, with flock on the
// directory itself as well, so a program that cannot make the lock file
// (a read-only medium) still keeps a second one out. The lock file is made
// writable by all who may write the directory; one this user cannot lock
// for writing (another user's, a link) is replaced while nobody runs on it,
// or the run is refused: no write goes without its hold. Released when the
// object goes or the process ends, also by a crash or a kill.
class DirectoryLock {
 public:
  // kRunInto: a run of the program into a directory other than its data
  // directory (export, import); it makes no lock file there unless the
  // directory cannot be locked without one.
  enum class Holder { kWindow, kCommand, kRunInto };
  enum class Result {
    kTaken,      // held now
    kBusy,       // another program's run holds it (still so after the wait)
    kWindowHas,  // another program's run holds it, and that one is a window
    kNoLocks,    // the directory cannot be locked here (no locks in its file
                 // system, no way to open it): nothing is held
    kForeignLockFile,  // its lock file cannot be locked for writing by this
                       // user (another user's, a link) and cannot be
                       // replaced: nothing is held, nothing may be written
  };

  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(DirectoryLock&& other) noexcept;
  DirectoryLock& operator=(DirectoryLock&& other) noexcept;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Takes the run of `dir` for `who` (a lock held before is released
  // first). While another program's run holds it, tries again for up to
  // `wait_seconds` (0: once); a command does not wait for a window.
  Result Take(const std::string& dir, Holder who, double wait_seconds = 0);
  bool Held() const { return dir_fd_ >= 0; }
  void Release();
  // The held directory as a path that stays this directory when it is
  // renamed or another is put at its old path (through the descriptor the
  // lock keeps, "/proc/self/fd/N/"); the path given to Take where that is
  // not to be had. Ends in "/". "" when nothing is held.
  std::string Path() const;
  // The path given to Take, ending in "/".
  const std::string& Named() const { return named_; }
  // After kForeignLockFile: why the lock file could not be replaced.
  const std::string& Refusal() const { return refusal_; }

 private:
  Result TakeOnce(const std::string& dir, Holder who, double wait_seconds);
  int dir_fd_ = -1;   // the directory (O_PATH), kept for Path and the writes' check
  int lock_fd_ = -1;  // the lock file, -1 when it could not be opened for writing
  int flock_fd_ = -1; // the directory opened for flock, -1 when it cannot be read
  std::string named_;
  std::string refusal_;
};

// A reader's hold on a directory: while it lives no write of another
// program changes what is read there, so the reader sees the files as of
// one moment. Readers share it; taking it waits for a write under way (one
// record, one block of a run), never for a writer's run, and gives up after
// kHoldWaitSeconds with 75. Writers wait for it, so it is held only while
// the files are read, never while the reader's output waits. A directory
// without locks is read as it is; one without the lock file (nobody has
// written there yet) too, and LockFileCame tells afterwards whether a
// writer may have begun meanwhile.
class ReadHold {
 public:
  ReadHold() = default;
  explicit ReadHold(const std::string& dir);
  bool Held() const { return fd_ >= 0; }
  // The directory had no lock file when the hold was taken and has one now:
  // the first writer may have written while it was read, so read it again
  // under a new hold.
  bool LockFileCame() const;
  ~ReadHold();
  ReadHold(ReadHold&& other) noexcept;
  ReadHold& operator=(ReadHold&& other) noexcept;
  ReadHold(const ReadHold&) = delete;
  ReadHold& operator=(const ReadHold&) = delete;

 private:
  int fd_ = -1;
  std::string missing_;  // the lock file that was not there, "" otherwise
};

// Held around each write into a directory whose run this process holds
// (the store's record writes, the notes, the delete, the title file): waits
// for the readers under way and keeps new ones out until the write is done.
// A reader that holds on longer than kHoldWaitSeconds makes it raise 75,
// naming the reader. `path` is the directory or a file in it. Raises 76 when the directory at
// that path is no longer the one the run locked (moved away and replaced):
// nothing is written into a directory nobody holds. Writes into a directory
// this process does not hold (a test's files) are not held. Nests.
class WriteHold {
 public:
  explicit WriteHold(const std::string& path);
  ~WriteHold();
  WriteHold(const WriteHold&) = delete;
  WriteHold& operator=(const WriteHold&) = delete;

 private:
  int fd_ = -1;
};
