#include "start.h"

#include <cstdio>

const char* const kVersionLine = "MERVIK V 1.0 d (" MERVIK_VERSION ")";

const char* const kWindowUsage =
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

WindowArguments ParseWindowArguments(int argc, char** argv) {
  WindowArguments a;
  int dirs = 0;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_done && (arg == "-h" || arg == "--help")) return {WindowArguments::kHelp, {}, false, {}};
    if (!options_done && (arg == "-V" || arg == "--version")) return {WindowArguments::kVersion, {}, false, {}};
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return {WindowArguments::kUsageError, {}, false, "unknown option " + arg};
    } else {
      if (++dirs == 1) a.dir = arg;
    }
  }
  // Every argument is looked at first: --help after two directories still helps.
  if (dirs > 1) return {WindowArguments::kUsageError, {}, false, "more than one data directory"};
  if (dirs == 1 && a.dir.empty()) return {WindowArguments::kUsageError, {}, false, "empty data directory name"};
  a.named = dirs == 1;
  return a;
}
