// The program: one command of the command line (mervik search ..., see
// --help), or the desktop window (mervik [DATADIR]). The window is its own
// program, started in this process in place of this one, so that a command
// never loads SDL and its libraries.
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/cli.h"
#include "start.h"

namespace {

// The window program, found from where this program is (not from PATH or
// the environment): MERVIK_WINDOW_FROM_BIN is its path relative to the
// folder of `mervik`, in the build tree as where it is installed.
std::string WindowProgram() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string path(self, size_t(n));
  return path.substr(0, path.rfind('/') + 1) + MERVIK_WINDOW_FROM_BIN;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && IsCommand(argv[1]))
    return CommandLineMain({argv + 1, argv + argc}, stdin, stdout, stderr);
  const WindowArguments args = ParseWindowArguments(argc, argv);
  switch (args.kind) {
    case WindowArguments::kHelp:
      std::fputs(kWindowUsage, stdout);
      std::fputs("\n", stdout);
      std::fputs(CommandLineUsage().c_str(), stdout);
      return 0;
    case WindowArguments::kVersion:
      std::printf("%s\n", kVersionLine);
      return 0;
    case WindowArguments::kUsageError:
      return UsageError(args.error);
    case WindowArguments::kRun:
      break;
  }
  const std::string window = WindowProgram();
  if (!window.empty()) execv(window.c_str(), argv);
  std::fprintf(stderr, "mervik: cannot start the window program %s: %s\n",
               window.empty() ? "(the program's own path is unknown)" : window.c_str(),
               std::strerror(errno));
  return 1;
}
