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
#include "dos/dos.h"
#include "frame/frame.h"
#include "host/host.h"
#include "window/sdl_host.h"

namespace {

// The menu's version line, and the release it belongs to.
constexpr const char* kVersion = "MERVIK V 1.0 d (" MERVIK_VERSION ")";

constexpr const char* kUsage =
    "Aufruf: mervik [DATENVERZEICHNIS]\n"
    "Usage:  mervik [DATADIR]\n"
    "\n"
    "Die elektronische Kartei. Alle Dateien liegen im Datenverzeichnis;\n"
    "ohne Angabe ist es $XDG_DATA_HOME/mervik (sonst ~/.local/share/mervik).\n"
    "Ein fehlendes Verzeichnis wird angelegt; \"mervik .\" arbeitet im\n"
    "aktuellen Verzeichnis, etwa in einer Kopie alter DOS-Daten.\n"
    "\n"
    "The card-index database. All files live in the data directory; without\n"
    "DATADIR it is $XDG_DATA_HOME/mervik (else ~/.local/share/mervik). A\n"
    "missing directory is created; \"mervik .\" works in the current\n"
    "directory, for example in a copy of old DOS data.\n"
    "\n"
    "  -h, --help     diese Hilfe / this help\n"
    "  -V, --version  Version / version\n"
    "\n"
    "Umgebung / environment:\n"
    "  XDG_DATA_HOME           Ort des voreingestellten Datenverzeichnisses /\n"
    "                          where the default data directory lives\n"
    "  MERVIK_PRINTER          Datei statt Drucker / file instead of the printer\n"
    "  MERVIK_DRIVE_A..._Z     Verzeichnis eines Laufwerks / a drive's directory\n"
    "  DISPLAY, WAYLAND_DISPLAY  die Anzeige / the display\n";

int UsageError(const std::string& what) {
  std::fprintf(stderr, "mervik: %s\nAufruf / usage: mervik [DATADIR]  (mervik --help)\n", what.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && IsCommand(argv[1]))
    return CommandLineMain({argv + 1, argv + argc}, stdin, stdout, stderr);
  std::vector<std::string> dirs;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_done && (arg == "-h" || arg == "--help")) {
      std::fputs(kUsage, stdout);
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
      return UsageError("unknown option " + arg);
    } else {
      dirs.push_back(arg);
    }
  }
  if (dirs.size() > 1) return UsageError("more than one data directory");
  if (!dirs.empty() && dirs[0].empty()) return UsageError("empty data directory name");

  std::string why;
  if (!OpenDisplay(why)) {
    std::fprintf(stderr, "mervik: %s\n", why.c_str());
    return 1;
  }
  const std::string dir = dirs.empty() ? DefaultDataDir() : dirs[0];
  if (dir.empty()) {
    std::fprintf(stderr, "mervik: no data directory named and no home directory (HOME) for the default\n");
    return 1;
  }
  // The default follows the XDG rule for data (0700); a named one the umask.
  if (!MakeDirectories(dir, dirs.empty() ? 0700 : 0777, &why) || chdir(dir.c_str()) != 0) {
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
