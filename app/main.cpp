// The program in a desktop window. The data directory is the current one.
#include <cstdio>
#include <memory>

#include "frame/frame.h"
#include "host/host.h"
#include "host/sdl_host.h"

int main() {
  std::unique_ptr<Host> host = MakeSdlHost();
  if (!host) {
    std::fprintf(stderr, "mervik: no display available\n");
    return 1;
  }
  SetHost(host.get());
  int rc = MervikMain();
  SetHost(nullptr);
  return rc;
}
