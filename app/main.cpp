// The program in a desktop window (the data directory is the current one),
// or one command of the command line.
#include <cstdio>
#include <memory>

#include "frame/cli.h"
#include "frame/frame.h"
#include "host/host.h"
#include "host/sdl_host.h"

int main(int argc, char** argv) {
  if (argc > 1 && IsCommand(argv[1]))
    return CommandLineMain({argv + 1, argv + argc}, stdin, stdout, stderr);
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
