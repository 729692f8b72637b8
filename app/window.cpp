// The window program: `mervik [DATADIR]` starts it in its own process (the
// same process id and arguments), so that only the window loads SDL.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/dirs.h"
#include "dos/dos.h"
#include "frame/frame.h"
#include "host/host.h"
#include "start.h"
#include "window/sdl_host.h"

int main(int argc, char** argv) {
  const WindowArguments args = ParseWindowArguments(argc, argv);
  if (args.kind == WindowArguments::kUsageError) return UsageError(args.error);
  if (args.kind != WindowArguments::kRun) return UsageError("mervik answers --help and --version");

  std::string why;
  if (!OpenDisplay(why)) {
    std::fprintf(stderr, "mervik: %s\n", why.c_str());
    return 1;
  }
  const std::string dir = args.named ? args.dir : DefaultDataDir();
  if (dir.empty()) {
    std::fprintf(stderr, "mervik: no data directory named and no home directory (HOME) for the default\n");
    return 1;
  }
  // The default follows the XDG rule for data (0700); a named one the umask.
  const bool made = args.named ? MakeDirectories(dir, 0777, &why) : MakeDefaultDirectory(dir, &why);
  if (!made || chdir(dir.c_str()) != 0) {
    if (why.empty()) why = dir + ": " + std::strerror(errno);
    std::fprintf(stderr, "mervik: cannot use the data directory %s\n", why.c_str());
    return 1;
  }
  std::unique_ptr<Host> host = MakeSdlHost(WindowTitle(CurrentDirectory(), HomeDirectory()), why);
  if (!host) {
    std::fprintf(stderr, "mervik: %s\n", why.c_str());
    return 1;
  }
  SetHost(host.get());
  int rc = MervikMain();
  SetHost(nullptr);
  return rc;
}
