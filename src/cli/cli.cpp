// The command line. Each command parses its options, opens the data
// directory, runs the same engines as the window and prints what they give.
// Here: the table of commands, their options, the data directory they work
// in and how a run ends; the commands themselves live by family beside it.
#include "cli/cli.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/dirs.h"
#include "base/log.h"
#include "base/run_error.h"
#include "cli/commands.h"
#include "cli/language.h"
#include "dos/dos.h"
#include "search/engine.h"
#include "store/store.h"

namespace cli {

// ---- the table of commands ----------------------------------------------------

const Command kCommands[] = {
    {"search", kDir | kCategory | kJson, Access::kReads, N_("search [-d DIR] [-c N] [--json] TERM"),
     N_("The text search, as the window's: small and capital letters alike, \"+\"\n"
        "for AND, the keyword and lines 1 to 15, in all categories or in category N.\n"
        "One line per hit: category, tab, record number, tab, keyword, and for a\n"
        "hit in the text a tab and the first line that holds the term (\"3: text\").\n"
        "Exit status 1 when nothing is found.\n"),
     Search},
    {"list", kDir | kCategory | kJson, Access::kReads, N_("list [-d DIR] [-c N] [--json]"),
     N_("The keywords of all categories or of category N: category, tab, record\n"
        "number, tab, keyword.\n"),
     List},
    {"show", kDir | kJson, Access::kReads, N_("show [-d DIR] [--json] N R"),
     N_("Record R of category N: the keyword, then lines 1 to the last one that is\n"
        "not blank.\n"),
     Show},
    {"titles", kDir | kJson, Access::kReads, N_("titles [-d DIR] [--json]"),
     N_("The ten categories, one a line: number, tab, title, tab, records.\n"), Titles},
    {"export", kDir | kCategory | kRange | kFormat | kDos, Access::kReads,
     "export [-d DIR] [-c N] [--range A-B] [--format text|own|json] [--dos] TARGET",
     N_("The records of all categories or of category N (all, or records A to B)\n"
        "into TARGET, a file (replaced) or \"-\" for standard output. text (the\n"
        "default) is the window's plain-text export in UTF-8 with LF, or with --dos\n"
        "in the window's bytes (code page 437, CR LF); json is one JSON object per\n"
        "record that keeps every byte; own appends the category files to the\n"
        "directory TARGET.\n"),
     Export},
    {"import", kDir | kFormat, Access::kCreates, N_("import [-d DIR] [--format text|own|json] SOURCE"),
     N_("Appends the records of SOURCE to their categories: text is a plain-text\n"
        "file in UTF-8 or code page 437, json the lines of \"export --format json\"\n"
        "(\"-\" for standard input), own a directory with category files.\n"),
     Import},
    {"add", kDir | kCategory | kCut, Access::kNone, N_("add [-d DIR] -c N [--cut] [KEYWORD]"),
     N_("Appends a record to category N. On a terminal the editor opens on an\n"
        "empty page (line 1 the keyword, lines 2 to 18 the record's lines);\n"
        "otherwise KEYWORD and up to 17 lines come from standard input (UTF-8), or\n"
        "without KEYWORD the whole page. A keyword over 60 or a line over 78\n"
        "characters, more than 17 lines, an empty keyword or a character the code\n"
        "page lacks store nothing, unless --cut is given.\n"),
     Add},
    {"edit", kDir | kCut, Access::kNone, N_("edit [-d DIR] [--cut] N R"),
     N_("Changes record R of category N in place: on a terminal in $VISUAL, else\n"
        "$EDITOR, else editor or vi, as a page (line 1 the keyword, lines 2 to 18\n"
        "the record's lines); otherwise the new page comes from standard input.\n"
        "Text that does not fit is refused as by add and kept in a file.\n"),
     Edit},
    {"delete", kDir | kYes, Access::kNone, N_("delete [-d DIR] [-y] N R"),
     N_("Deletes record R of category N: the records after it move down by one,\n"
        "the memo files follow. On a terminal it names the record and asks first.\n"
        "The record is kept in the trash (see trash and restore).\n"),
     Delete},
    {"trash", kDir | kJson, Access::kReads, N_("trash [-d DIR] [--json]"),
     N_("What deletes and changes removed, newest first: id, tab, time, tab,\n"
        "category, tab, record number, tab, keyword, tab, delete or change. The\n"
        "newest 1000 entries of the last 90 days are kept.\n"),
     Trash},
    {"restore", kDir, Access::kWrites, N_("restore [-d DIR] ID"),
     N_("Appends entry ID of the trash to its category, byte for byte, prints it\n"
        "with its new number and takes it out of the trash.\n"),
     Restore},
    {"check", kDir | kJson, Access::kNone, N_("check [-d DIR] [--json]"),
     N_("Reads the data directory and changes nothing: names, one a line, every\n"
        "pair of files that disagree, every note of a write cut off, every leftover\n"
        "of a run that died, a memo or title file that does not read back, the\n"
        "trash if damaged, and copies that sync tools left beside a data file.\n"
        "Exit status 0 when all is sound, 1 when something is named.\n"),
     Check},
    {"help", kDir, Access::kNone, N_("help [COMMAND]"), N_("The commands, or the help of one command.\n"), Help},
    {"__complete", kDir, Access::kNone, "__complete commands|options COMMAND|operands COMMAND|formats|categories",
     "", Complete, true},
};


std::span<const Command> Commands() { return kCommands; }

const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

std::string OptionValue(const std::vector<std::string>& args, size_t& i, const std::string& name) {
  const std::string& arg = args[i];
  if (arg.size() > name.size()) return arg.substr(name.size() + (arg[name.size()] == '=' ? 1 : 0));
  if (i + 1 >= args.size()) throw UsageError(Msg("option %1 needs a value", {name}));
  return args[++i];
}

// Starts with the option's name ("-d", "-dDIR"; "--range", "--range=...").
bool IsOption(const std::string& arg, const std::string& name) {
  if (arg.compare(0, name.size(), name) != 0) return false;
  if (arg.size() == name.size()) return true;
  return name.size() == 2 || arg[name.size()] == '=';
}

Options ParseOptions(const Command& cmd, const std::vector<std::string>& args) {
  Options o;
  bool operands_only = false;
  unsigned given = 0;
  // A second -c would quietly win over the first: the call is refused instead.
  auto allowed = [&](unsigned bit, const std::string& arg) {
    if (!(cmd.options & bit)) throw UsageError(Msg("%1 takes no option %2", {cmd.name, arg}));
    if (given & bit) throw UsageError(Msg("option %1 given twice", {arg.substr(0, arg.find('='))}));
    given |= bit;
  };
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (operands_only || arg == "-" || arg.empty() || arg[0] != '-') {
      o.operands.push_back(arg);
    } else if (arg == "--") {
      operands_only = true;
    } else if (IsOption(arg, "-d")) {
      allowed(kDir, "-d");
      o.dir = OptionValue(args, i, "-d");
      if (o.dir.empty()) throw UsageError(Tr("-d needs a directory"));
    } else if (IsOption(arg, "-c")) {
      allowed(kCategory, "-c");
      o.category = CategoryArgument(OptionValue(args, i, "-c"));
    } else if (IsOption(arg, "--range")) {
      allowed(kRange, "--range");
      const std::string value = OptionValue(args, i, "--range");
      const size_t dash = value.find('-');
      o.first = dash == std::string::npos ? -1 : WholeNumber(value.substr(0, dash));
      o.last = dash == std::string::npos ? -1 : WholeNumber(value.substr(dash + 1));
      if (o.first < 0 || o.last < 0) throw UsageError(Tr("--range needs A-B, two record numbers"));
      o.range = true;
    } else if (IsOption(arg, "--format")) {
      allowed(kFormat, "--format");
      const std::string value = OptionValue(args, i, "--format");
      if (value == "text")
        o.format = Format::kText;
      else if (value == "own")
        o.format = Format::kOwn;
      else if (value == "json")
        o.format = Format::kJson;
      else
        throw UsageError(Msg("unknown format '%1' (text, own or json)", {value}));
    } else if (arg == "--dos") {
      allowed(kDos, "--dos");
      o.dos = true;
    } else if (arg == "--json") {
      allowed(kJson, "--json");
      o.json = true;
    } else if (arg == "--cut") {
      allowed(kCut, "--cut");
      o.cut = true;
    } else if (arg == "-y" || arg == "--yes") {
      allowed(kYes, arg);
      o.yes = true;
    } else {
      throw UsageError(Msg("unknown option %1", {arg}));
    }
  }
  return o;
}

// A run-time error as the window names it (in German; in English when the
// run is), with what failed.
std::string ErrorLine(int number, const std::string& detail) {
  const char* first;
  const char* second;
  ErrorTexts(number, first, second);
  // The box's two lines as one message: the window's German is its id.
  std::string text = first;
  if (*second) text += std::string(" ") + second;
  text = Msg("Error %1: %2", {std::to_string(number), Tr(text.c_str())});
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

}  // namespace cli

using namespace cli;

bool IsCommand(const std::string& word) { return FindCommand(word) != nullptr; }

bool IsCommandLine(const std::string& word) {
  if (IsCommand(word)) return true;
  // A data directory for the window: one that exists, or a path.
  return !word.empty() && word[0] != '-' && word.find('/') == std::string::npos && !DirExists(word);
}

std::string WindowHasTheDirectory(const std::string& dir) {
  return Msg("the window has the directory %1 open: close it to change records from here", {dir});
}

namespace {

// The locked directory's path of the last directory opened (a writer's
// files go through it) and its path as named, so that messages show the
// name.
std::string g_run_path, g_shown_path;

// The run of a command that writes: taken in turn with other commands, never
// beside a window; a directory that cannot be locked is said to be so.
void TakeTheRun(HeldDataDir& d, std::FILE* err) {
  switch (d.lock.Take(d.path, DirectoryLock::Holder::kCommand, kDataDirWaitSeconds)) {
    case DirectoryLock::Result::kTaken:
      break;
    case DirectoryLock::Result::kWindowHas:
      throw Failure(WindowHasTheDirectory(d.path));
    case DirectoryLock::Result::kBusy:
      throw Failure(Msg("the data directory %1 is in use by another MERVIK", {d.path}));
    case DirectoryLock::Result::kForeignLockFile:
      throw Failure(Msg("the lock file %1 belongs to another user and cannot be replaced (%2): nothing is written",
                        {d.path + kLockFileName, d.lock.Refusal()}));
    case DirectoryLock::Result::kNoLocks:
      Put(err, "mervik: " +
                   Msg("the data directory %1 cannot be locked: nothing keeps another MERVIK from writing at the same time",
                       {d.path}) + "\n");
      break;
  }
}

}  // namespace

std::string DataDirPath(const std::string& dir) {
  std::string path = dir.empty() ? DefaultDataDir() : dir;
  if (path.empty()) throw Failure(Tr("no data directory: HOME is not set; name one with -d DIR"));
  if (path.back() != '/') path += '/';
  return path;
}

bool FirstRun(const std::string& dir, const std::string& path) { return dir.empty() && !DirExists(path); }

HeldDataDir OpenDataDir(const std::string& dir, bool writes, bool creates, std::FILE* err) {
  HeldDataDir d{DataDir(DataDirPath(dir)), {}, {}, {}};
  // Before the first write the default directory is an empty one: read, not made.
  if (!writes && !creates && FirstRun(dir, d.path)) {
    d.shown = d.path;
    g_run_path = g_shown_path = d.path;
    return d;
  }
  if (!DirExists(d.path)) {
    std::error_code ec;
    // Made when missing for a command that creates it; a file of that name stays.
    if (!creates || std::filesystem::exists(d.path.substr(0, d.path.size() - 1), ec))
      throw RunError(kErrPathNotFound, Msg("%1: no data directory", {d.path}));
    std::string why;
    if (dir.empty() && !MakeDefaultDirectory(d.path, &why))
      throw Failure(Msg("no data directory: %1; name one with -d DIR", {why}));
    std::filesystem::create_directories(d.path, ec);
    if (ec) RaiseErrno(ec.value(), d.path);
  }
  d.shown = d.path;
  const bool notes = HasCutWrites(d);
  if (writes) {
    TakeTheRun(d, err);
    // Every file through the locked directory itself: one renamed during
    // the run and replaced by another is still the one written.
    if (d.lock.Held()) d.path = d.lock.Path();
  }
  // A command that only reads changes no file, notes or not: a note is put
  // right by the next program that writes here, and until then the records
  // it would take back are not counted (ReadLimit).
  if (!writes) d.read = ReadHold(d.path);
  if (writes) RemoveLeftovers(d.path);  // a reader changes no file
  // As the window does at start: a pair a crash left half-written is put right
  // before anything is read from it.
  if (writes && notes) UndoCutWrites(d);
  g_run_path = d.path;
  g_shown_path = d.shown;
  return d;
}

namespace {

// The output a reading command made under its hold, to `out` (`name` in messages).
void CopyOut(std::FILE* spool, const std::string& tmp, std::FILE* out, const std::string& name) {
  if (std::fflush(spool) != 0 || std::fseek(spool, 0, SEEK_SET) != 0)
    RaiseErrno(errno ? errno : EIO, tmp + " (" + name + ")");
  std::vector<char> block(64 * 1024);
  for (size_t n; (n = std::fread(block.data(), 1, block.size(), spool)) > 0;)
    if (std::fwrite(block.data(), 1, n, out) != n) RaiseErrno(errno ? errno : EIO, name);
  if (std::ferror(spool)) RaiseErrno(errno ? errno : EIO, tmp + " (" + name + ")");
}

// A command that only reads does its work under the directory's read hold,
// printing into a file of its own, and the hold is let go before that file
// is copied out: the output is the files as of one moment, and a reader of
// it that stops (a pager, a pipe nobody empties) keeps no writer waiting.
// What was printed before an error still goes out.
int ReadAndPrint(const Command& cmd, const Options& options, const Io& io) {
  std::string tmp;
  const int fd = UnnamedTemporary(tmp, "output");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> spool(fdopen(fd, "w+b"), std::fclose);
  if (!spool) {
    close(fd);
    RaiseErrno(ENOMEM, tmp);
  }
  int status = kFailed;
  std::exception_ptr failed;
  std::string out_to;
  for (bool again = true; again;) {
    HeldDataDir dir = OpenDataDir(options.dir, false, false, io.err);
    try {
      ReadTitles(&dir);
      status = cmd.run(options, dir, {io.in, spool.get(), io.err, &out_to});
    } catch (...) {
      failed = std::current_exception();
    }
    // Read without a lock file, and a writer made one meanwhile: again, under it.
    again = dir.read.LockFileCame();
    if (again) {
      failed = nullptr;
      std::fflush(spool.get());
      if (ftruncate(fileno(spool.get()), 0) != 0 || std::fseek(spool.get(), 0, SEEK_SET) != 0)
        RaiseErrno(errno, tmp);
    }
  }
  if (out_to.empty()) {
    CopyOut(spool.get(), tmp, io.out, Tr("standard output"));
  } else {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> target(std::fopen(out_to.c_str(), "wb"), std::fclose);
    if (!target) RaiseErrno(errno, out_to);
    CopyOut(spool.get(), tmp, target.get(), out_to);
    if (std::fclose(target.release()) != 0) RaiseErrno(errno ? errno : EIO, out_to);
  }
  if (failed) std::rethrow_exception(failed);
  return status;
}

}  // namespace

bool SplitLeadingDataDir(const std::vector<std::string>& args, std::string& dir,
                         std::vector<std::string>& rest) {
  if (args.empty() || !IsOption(args[0], "-d")) return false;
  size_t i = 0;
  if (args[0].size() == 2 && args.size() < 2) return false;
  dir = OptionValue(args, i, "-d");
  if (dir.empty()) return false;
  rest.assign(args.begin() + long(i) + 1, args.end());
  return true;
}

int CommandLineMain(const std::vector<std::string>& given, std::FILE* in, std::FILE* out,
                    std::FILE* err) {
  ChooseLanguage();
  const Io io{in, out, err};
  FollowDeletesInMemos();
  // "mervik -d DIR COMMAND ..." runs as "mervik COMMAND -d DIR ...".
  std::vector<std::string> args = given;
  std::string leading_dir;
  if (std::vector<std::string> rest; SplitLeadingDataDir(given, leading_dir, rest) && !rest.empty()) {
    args = {rest[0], "-d", leading_dir};
    args.insert(args.end(), rest.begin() + 1, rest.end());
  }
  const Command* cmd = args.empty() ? nullptr : FindCommand(args[0]);
  int status = kFailed;
  g_run_path = g_shown_path = "";
  try {
    if (!cmd) {
      if (args.empty()) throw UsageError(Tr("no command"));
      if (IsOption(args[0], "-d")) {
        size_t i = 0;
        if (OptionValue(args, i, "-d").empty()) throw UsageError(Tr("-d needs a directory"));
        throw UsageError(Tr("no command"));
      }
      const Command* near = NearestCommand(args[0]);
      throw UsageError(near ? Msg("unknown command '%1'; did you mean '%2'?", {args[0], near->name})
                            : Msg("unknown command '%1'", {args[0]}));
    }
    if (std::find_if(args.begin() + 1, args.end(), [](const std::string& a) {
          return a == "--help" || a == "-h";
        }) != args.end()) {
      Put(out, cmd->hidden ? CommandLineUsage() : cmd->run == Help ? CommandLineUsage() : CommandHelp(*cmd));
      return kDone;
    }
    const Options options = ParseOptions(*cmd, args);
    if (cmd->access == Access::kNone) {
      status = cmd->run(options, DataDir{}, io);
    } else if (cmd->access == Access::kReads) {
      status = ReadAndPrint(*cmd, options, io);
    } else {
      const HeldDataDir dir =
          OpenDataDir(options.dir, cmd->access != Access::kReads, cmd->access == Access::kCreates, err);
      ReadTitles(&dir);
      status = cmd->run(options, dir, io);
    }
    errno = 0;
    if (std::fflush(out) != 0 || std::ferror(out)) RaiseErrno(errno ? errno : EIO, Tr("standard output"));
  } catch (const UsageError& e) {
    Put(err, std::string("mervik: ") + e.what() + "\n" + Tr("Try 'mervik --help' for the commands.") + "\n");
    return kFailed;
  } catch (const Failure& e) {
    Put(err, std::string("mervik: ") + e.what() + "\n");
    return kFailed;
  } catch (const RunError& e) {
    std::string detail = e.detail;
    if (g_run_path != g_shown_path)
      for (size_t at; !g_run_path.empty() && (at = detail.find(g_run_path)) != std::string::npos;)
        detail.replace(at, g_run_path.size(), g_shown_path);
    LogError(e.number, std::string("command line ") + (cmd ? cmd->name : ""), detail);
    Put(err, "mervik: " + ErrorLine(e.number, detail) + "\n");
    return kFailed;
  } catch (const std::bad_alloc&) {
    LogError(kErrOutOfMemory, std::string("command line ") + (cmd ? cmd->name : ""), "");
    Put(err, "mervik: " + ErrorLine(kErrOutOfMemory, "") + "\n");
    return kFailed;
  }
  return status;
}
