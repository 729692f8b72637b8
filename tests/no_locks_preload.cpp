// A file system without locks, for a program started with this library
// preloaded: flock and the lock calls of fcntl fail with ENOLCK, as they do
// on a network or user-space file system that has none.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdarg>

namespace {

bool IsLockCall(int cmd) {
  return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_GETLK || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW ||
         cmd == F_OFD_GETLK;
}

using Fcntl = int (*)(int, int, ...);

// The call refused when it locks, else passed on to the C library's own.
int Refused(const char* name, int fd, int cmd, void* arg) {
  if (IsLockCall(cmd)) {
    errno = ENOLCK;
    return -1;
  }
  return reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, name))(fd, cmd, arg);
}

void* Argument(va_list ap) { return va_arg(ap, void*); }

}  // namespace

extern "C" int flock(int, int) {
  errno = ENOLCK;
  return -1;
}

extern "C" int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = Argument(ap);
  va_end(ap);
  return Refused("fcntl", fd, cmd, arg);
}

extern "C" int fcntl64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = Argument(ap);
  va_end(ap);
  return Refused("fcntl64", fd, cmd, arg);
}
