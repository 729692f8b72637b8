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

int PassOn(const char* name, int fd, int cmd, void* arg) {
  using Fcntl = int (*)(int, int, ...);
  static Fcntl real = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, name));
  return real(fd, cmd, arg);
}

}  // namespace

extern "C" int flock(int, int) {
  errno = ENOLCK;
  return -1;
}

extern "C" int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (IsLockCall(cmd)) {
    errno = ENOLCK;
    return -1;
  }
  return PassOn("fcntl", fd, cmd, arg);
}

extern "C" int fcntl64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (IsLockCall(cmd)) {
    errno = ENOLCK;
    return -1;
  }
  return PassOn("fcntl64", fd, cmd, arg);
}
