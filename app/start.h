// The arguments of `mervik [DATADIR]`, shared by the command line program
// (which answers --help and --version and refuses bad arguments without
// loading the window) and the window program it starts.
#pragma once
#include <string>

struct WindowArguments {
  enum Kind { kRun, kHelp, kVersion, kUsageError } kind = kRun;
  std::string dir;    // kRun: the data directory named, "" for the default
  bool named = false; // kRun: one was named
  std::string error;  // kUsageError: what is wrong
};
WindowArguments ParseWindowArguments(int argc, char** argv);

// The menu's version line, and the release it belongs to.
extern const char* const kVersionLine;

// Prints the usage error with the hint to --help; returns the exit status 2.
int UsageError(const std::string& what);
