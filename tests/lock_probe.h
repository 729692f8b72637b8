// Looking at the data directory's locks from outside, as another program
// would, and waiting for a state another process brings about.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "dos/directory.h"

// Another program holds `byte` of the lock file in `dir` against a lock of `type`.
inline bool HeldAgainst(const std::string& dir, off_t byte, short type) {
  const int fd = open((dir + kLockFileName).c_str(), O_RDONLY);
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  const bool held = fd >= 0 && fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  if (fd >= 0) close(fd);
  return held;
}

// True once `state` holds; false when it still does not after 30 s.
inline bool WaitUntil(const std::function<bool()>& state) {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30); !state();) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
