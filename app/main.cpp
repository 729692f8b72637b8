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
#include <vector>

#include "cli/cli.h"
#include "cli/language.h"
#include "start.h"

namespace {

// The window's part of --help, in the run's language; the commands' part follows it.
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
    "  -d DIR         the data directory, also before a command (\"mervik -d DIR\n"
    "                 list\"); \"mervik -d DIR\" opens the window on DIR\n"
    "  -h, --help     this help\n"
    "  -V, --version  the version\n"
    "\n"
    "Environment:\n"
    "  XDG_DATA_HOME        where the default data directory lives\n"
    "  MERVIK_PRINTER       a file instead of the printer\n"
    "  MERVIK_DRIVE_A..._Z  a drive's directory\n"
    "  MERVIK_THREADS       the threads a search scans with, 1 to 256 (default:\n"
    "                       one for each core)\n"
    "  DISPLAY, WAYLAND_DISPLAY  the display\n"
    "  LANGUAGE, LC_ALL, LC_MESSAGES, LANG  German messages when the first one\n"
    "                       set names German (LANGUAGE not in the C locale)\n");

// The window's argument errors (ParseWindowArguments) in the run's language.
constexpr const char* kArgumentErrors[] = {N_("more than one data directory"), N_("empty data directory name")};
int ArgumentError(const std::string& error) {
  const std::string option = "unknown option ";
  std::string what = error.rfind(option, 0) == 0 ? Msg("unknown option %1", {error.substr(option.size())}) : error;
  for (const char* known : kArgumentErrors)
    if (error == known) what = Tr(known);
  std::fprintf(stderr, "mervik: %s\n%s\n", what.c_str(), Tr("Usage: mervik [DATADIR]  (mervik --help)"));
  return 2;
}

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
  ChooseLanguage();
  const std::vector<std::string> words(argv + 1, argv + argc);
  std::string leading_dir;
  std::vector<std::string> rest;
  const bool leading = SplitLeadingDataDir(words, leading_dir, rest);
  if (argc > 1 && (IsCommandLine(argv[1]) || (leading && !rest.empty() && IsCommandLine(rest[0]))))
    return CommandLineMain(words, stdin, stdout, stderr);
  // "mervik -d DIR" without a command is "mervik DIR": the window on DIR.
  std::vector<std::string> window_words;
  std::vector<char*> window_argv{argv[0]};
  if (leading) {
    window_words = rest;
    window_words.insert(window_words.end(), {"--", leading_dir});
    for (std::string& w : window_words) window_argv.push_back(w.data());
    window_argv.push_back(nullptr);
    argc = int(window_argv.size()) - 1;
    argv = window_argv.data();
  }
  const WindowArguments args = ParseWindowArguments(argc, argv);
  switch (args.kind) {
    case WindowArguments::kHelp:
      std::fputs(Tr(kUsage), stdout);
      std::fputs("\n", stdout);
      std::fputs(CommandLineUsage().c_str(), stdout);
      return 0;
    case WindowArguments::kVersion:
      std::printf("%s\n", kVersionLine);
      return 0;
    case WindowArguments::kUsageError:
      return ArgumentError(args.error);
    case WindowArguments::kRun:
      break;
  }
  const std::string window = WindowProgram();
  // The window and what it starts get the environment as the user gave it.
  RestoreUserLanguage();
  if (!window.empty()) execv(window.c_str(), argv);
  const int e = errno;
  ChooseLanguage();
  std::fprintf(stderr, "mervik: %s\n",
               Msg("cannot start the window program %1: %2",
                   {window.empty() ? Tr("(the program's own path is unknown)") : window, std::strerror(e)})
                   .c_str());
  return 1;
}
