/*
 * Sorts the window's arguments into a run, an answer or an error, and prints usage errors. The
 * parser prints nothing itself; its callers act on the returned kind.
 */
#include "start.h"

#include <cstdio>

const char* const kVersionLine = "MERVIK V 1.0 d (" MERVIK_VERSION ")";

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
    // Returns at once, so the first of help, version or an unknown option decides.
    if (!options_done && (arg == "-h" || arg == "--help")) return {WindowArguments::kHelp, {}, false, {}};
    if (!options_done && (arg == "-V" || arg == "--version")) return {WindowArguments::kVersion, {}, false, {}};
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short to match and counts as a directory, as does "-h" after "--".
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
