// The program in a desktop window (mervik [DATADIR]), or one command of
// the command line (mervik search ..., see --help).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/dirs.h"
#include "cli/cli.h"
#include "cli/language.h"
#include "dos/dos.h"
#include "frame/frame.h"
#include "host/host.h"
#include "window/sdl_host.h"

namespace {

// The menu's version line, and the release it belongs to.
constexpr const char* kVersion = "MERVIK V 1.0 d (" MERVIK_VERSION ")";

// The window's part of --help; the commands' part follows it.
constexpr const char* kUsage = N_(
    "Usage: mervik [DATADIR]\n"
    "       mervik COMMAND ...  (the commands below)\n"
    "\n"
    "The card-index database. All files live in the data directory; without\n"
    "DATADIR it is $XDG_DATA_HOME/mervik (else ~/.local/share/mervik). A\n"
    "missing directory is created; \"mervik .\" works in the current\n"
    "directory, for example in a copy of old DOS data. A DATADIR that does not\n"
    "exist yet is named with a slash (\"mervik ./daten\"), so that a mistyped\n"
    "command is not taken for one.\n"
    "\n"
    "  -h, --help     this help\n"
    "  -V, --version  the version\n"
    "\n"
    "Environment:\n"
    "  XDG_DATA_HOME           where the default data directory lives\n"
    "  MERVIK_PRINTER          a file instead of the printer\n"
    "  MERVIK_DRIVE_A..._Z     a drive's directory\n"
    "  DISPLAY, WAYLAND_DISPLAY  the display\n"
    "  LANG, LC_ALL, LC_MESSAGES  German messages when they name German\n");

int UsageError(const std::string& what) {
  std::fprintf(stderr, "mervik: %s\n%s\n", what.c_str(), Tr("Usage: mervik [DATADIR]  (mervik --help)"));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ChooseLanguage();
  if (argc > 1 && IsCommandLine(argv[1]))
    return CommandLineMain({argv + 1, argv + argc}, stdin, stdout, stderr);
  std::vector<std::string> dirs;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_done && (arg == "-h" || arg == "--help")) {
      std::fputs(Tr(kUsage), stdout);
      std::fputs(("\n" + CommandLineUsage()).c_str(), stdout);
      return 0;
    }
    if (!options_done && (arg == "-V" || arg == "--version")) {
      std::printf("%s\n", kVersion);
      return 0;
    }
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return UsageError(Msg("unknown option %1", {arg}));
    } else {
      dirs.push_back(arg);
    }
  }
  if (dirs.size() > 1) return UsageError(Tr("more than one data directory"));
  if (!dirs.empty() && dirs[0].empty()) return UsageError(Tr("empty data directory name"));

  std::string why;
  if (!OpenDisplay(why)) {
    std::fprintf(stderr, "mervik: %s\n", why.c_str());
    return 1;
  }
  const std::string dir = dirs.empty() ? DefaultDataDir() : dirs[0];
  if (dir.empty()) {
    std::fprintf(stderr, "mervik: %s\n", Tr("no data directory named and no home directory (HOME) for the default"));
    return 1;
  }
  // The default follows the XDG rule for data (0700); a named one the umask.
  if (!MakeDirectories(dir, dirs.empty() ? 0700 : 0777, &why) || chdir(dir.c_str()) != 0) {
    if (why.empty()) why = dir + ": " + std::strerror(errno);
    std::fprintf(stderr, "mervik: %s\n", Msg("cannot use the data directory %1", {why}).c_str());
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
