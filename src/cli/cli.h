// The command line: searching, listing, showing, exporting, importing and
// adding records without a window, for scripts and terminals. Text in and
// out is UTF-8; the files stay code page 437 as the window writes them.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "dos/directory.h"
#include "store/store.h"

// True when `word` (the program's first argument) names a command.
bool IsCommand(const std::string& word);
// True when the program's first argument is for the command line: a
// command, or a word that is neither an option nor a data directory for
// the window (one that exists, or a path with a slash), which the command
// line refuses as an unknown command.
bool IsCommandLine(const std::string& word);

// "mervik -d DIR ..." (git's -C habit): DIR and the words after it. False
// when args does not start with -d or -d has no directory.
bool SplitLeadingDataDir(const std::vector<std::string>& args, std::string& dir,
                         std::vector<std::string>& rest);

// Runs the command args[0] with its arguments args[1..]: standard input is
// read from `in`, the results (UTF-8) go to `out`, messages and errors to
// `err`; "-d DIR" may come before the command. Returns the exit status:
// 0 done, 1 nothing found, 2 an error (a usage error too).
int CommandLineMain(const std::vector<std::string>& args, std::FILE* in, std::FILE* out,
                    std::FILE* err);

// The usage text of the commands (UTF-8, ends in a line end), for --help.
std::string CommandLineUsage();

// The data directory a command works in. Every command opens it here and
// keeps the object for as long as it works in the directory.
struct HeldDataDir : DataDir {
  std::string shown;   // as it was named, for messages (a writer's path goes through the locked directory)
  DirectoryLock lock;  // a writer's run, held while the command works
  ReadHold read;       // a reader's hold, while the command reads
};
// The path of the data directory `dir` names ("" for DefaultDataDir), with
// its closing slash.
std::string DataDirPath(const std::string& dir);
// True when no -d was given and the default directory is not made yet: a
// command that only reads reads it as an empty directory.
bool FirstRun(const std::string& dir, const std::string& path);

// `dir` ("" for DefaultDataDir, whose parents are made only below an
// existing home); one that is missing is created when `creates`, else
// raises 76 (the default one reads as empty, FirstRun). A command that writes holds the directory's run: another
// command's is waited for a few seconds, then refused; a window's is refused
// at once (WindowHasTheDirectory). A command that only reads runs beside a
// writer, waiting only for a write under way, and puts right a write cut off
// by a crash only where no writer runs. What is said of a directory that
// cannot be locked goes to `err`.
HeldDataDir OpenDataDir(const std::string& dir, bool writes, bool creates, std::FILE* err = stderr);
// What a command that writes is told while a window has the directory open.
std::string WindowHasTheDirectory(const std::string& dir);
// How long a command waits for a data directory in use.
constexpr double kDataDirWaitSeconds = 3;
