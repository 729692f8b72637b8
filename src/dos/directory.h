// Directories as things rather than spellings: the same directory under two
// paths, and a lock that keeps one program at a time on a directory.
#pragma once
#include <string>

// True when both paths name the same existing directory (device and inode),
// whatever the spelling: "DIR/./", "DIR/sub/../", a symbolic link, case.
bool SameDirectory(const std::string& a, const std::string& b);

// A lock on a directory itself (flock on a descriptor of the directory): no
// file is made, and it works on a read-only medium. Released when the
// object goes or the process ends, also by a crash or a kill.
class DirectoryLock {
 public:
  enum class Mode { kExclusive, kShared };
  enum class Result {
    kTaken,        // held now
    kBusy,         // another program holds it (still so after the wait)
    kUnavailable,  // the directory cannot be opened or locked here (no lock taken)
  };

  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(DirectoryLock&& other) noexcept;
  DirectoryLock& operator=(DirectoryLock&& other) noexcept;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Takes the lock on `dir` (a lock held before is released first). While
  // another program holds it, tries again for up to `wait_seconds` (0: once).
  Result Take(const std::string& dir, Mode mode, double wait_seconds = 0);
  bool Held() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};
