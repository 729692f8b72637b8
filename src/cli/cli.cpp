// The command line. Each command parses its options, opens the data
// directory, runs the same engines as the window and prints what they give.
#include "cli/cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/dirs.h"
#include "base/log.h"
#include "base/run_error.h"
#include "dos/dos.h"
#include "errors/errors.h"
#include "exchange/engines.h"
#include "exchange/import_reader.h"
#include "frame/frame.h"
#include "globals.h"
#include "search/match.h"
#include "search/search_core.h"
#include "store/store.h"
#include "text/cp437.h"

namespace {

constexpr int kDone = 0, kNothingFound = 1, kFailed = 2;

// A wrong call: the message, then a pointer to --help.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A command that cannot do what was asked (no such record, say).
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The options a command was given.
struct Options {
  std::string dir;        // -d
  int category = 0;       // -c; 0: all categories
  bool range = false;     // --range A-B
  long first = 0, last = 0;
  bool own = false;       // --format own
  bool dos = false;       // --dos
  std::vector<std::string> operands;
};

struct Io {
  std::FILE* in;
  std::FILE* out;
  std::FILE* err;
};

// Bits of the options a command takes.
enum : unsigned { kDir = 1, kCategory = 2, kRange = 4, kFormat = 8, kDos = 16 };

enum class Access { kReads, kWrites, kCreates };  // kCreates: writes, and makes a missing directory

struct Command {
  const char* name;
  unsigned options;
  Access access;
  const char* synopsis;
  const char* what;
  int (*run)(const Options&, const DataDir&, const Io&);
};

void Put(std::FILE* f, const std::string& text) { std::fputs(text.c_str(), f); }

// A field of the data files as one line of UTF-8: zero bytes are blanks,
// trailing blanks are cut.
std::string ShownField(std::string field) {
  std::replace(field.begin(), field.end(), '\0', ' ');
  field.erase(field.find_last_not_of(' ') + 1);
  return Cp437ToUtf8(field);
}

// One line of search, list and add: category, tab, record, tab, keyword as
// ShownField gives it (zero bytes are blanks, trailing blanks are cut).
void AppendEntry(std::string& out, int category, long record, std::string_view keyword) {
  static const std::array<std::string, 256> kUtf8 = [] {
    std::array<std::string, 256> utf8;
    for (int b = 1; b < 256; ++b) utf8[size_t(b)] = Cp437ToUtf8(std::string(1, char(b)));
    utf8[0] = " ";
    return utf8;
  }();
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, category).ptr);
  out += '\t';
  out.append(digits, std::to_chars(digits, digits + sizeof digits, record).ptr);
  out += '\t';
  size_t n = keyword.size();
  while (n > 0 && (keyword[n - 1] == ' ' || keyword[n - 1] == '\0')) --n;
  for (size_t j = 0; j < n; ++j) out += kUtf8[static_cast<unsigned char>(keyword[j])];
  out += '\n';
}
void PutEntry(const Io& io, int category, long record, const std::string& keyword) {
  std::string line;
  AppendEntry(line, category, record, keyword);
  Put(io.out, line);
}

// The search's lines, made by the scanning threads and printed in order as
// the hits are found: no list of them is kept.
class PrintedHits : public HitSink {
 public:
  explicit PrintedHits(std::FILE* out) : out_(out) {}
  void Prepare(HitBlock& block) const override {
    for (int i = 0; i < block.Count(); ++i)
      AppendEntry(block.prepared, block.category, block.records[size_t(i)],
                  std::string_view(block.Keyword(i), kKeywordLength));
  }
  void Take(const HitBlock& block) override {
    std::fwrite(block.prepared.data(), 1, block.prepared.size(), out_);
    count_ += block.Count();
  }
  long Count() const { return count_; }

 private:
  std::FILE* out_;
  long count_ = 0;
};

// A whole number of digits only, else nullopt-like -1.
long WholeNumber(const std::string& text) {
  if (text.empty() || text.size() > 12 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  return std::stol(text);
}

int CategoryArgument(const std::string& text) {
  const long c = WholeNumber(text);
  if (c < 1 || c > kCategories) throw UsageError("unknown category '" + text + "' (categories are 1 to 10)");
  return int(c);
}

// The records a category holds in both of its files (0 without them).
long WholeRecords(const std::string& dir, int category) {
  if (!FileExists(KeywordFileName(dir, category)) || !FileExists(TextFileName(dir, category))) return 0;
  CategoryPair pair(dir, category, true);
  return long(std::min(pair.KeywordCount(), pair.TextCount()));
}

std::string Holds(int category, long count) {
  return "category " + std::to_string(category) + " holds " + std::to_string(count) +
         (count == 1 ? " record" : " records");
}

// ---- search, list, show -----------------------------------------------------

int Search(const Options& o, const DataDir& d, const Io& io) {
  if (o.operands.empty()) throw UsageError("search needs a TERM");
  std::string term;
  for (const std::string& word : o.operands) term += (term.empty() ? "" : " ") + word;
  if (term.empty()) throw UsageError("the search TERM is empty");
  // The term as the window's search line holds the same text typed: the
  // line takes no control codes (the code page's symbols below 32, such as
  // §, are keys there) and ends at 60 characters.
  std::string cp437 = TypedCp437(term);
  std::erase_if(cp437, [](char c) { return static_cast<unsigned char>(c) < 32; });
  if (cp437.size() > 60) cp437.resize(60);
  const SearchPlan plan = SearchPlan::FromInput(cp437);
  PrintedHits printed(io.out);
  ScanHits(plan, o.category ? o.category : kScopeAllSearch, ScanData{d.path}, printed);
  return printed.Count() == 0 ? kNothingFound : kDone;
}

int List(const Options& o, const DataDir& d, const Io& io) {
  if (!o.operands.empty()) throw UsageError("list takes no operands");
  // Printed as read, a block of keywords at a time: the list of a huge
  // category needs no more memory than a small one.
  long listed = 0;
  std::vector<char> buffer;
  for (int c = o.category ? o.category : 1; c <= (o.category ? o.category : kCategories); ++c) {
    const std::string name = KeywordFileName(d.path, c);
    if (!FileExists(name)) continue;
    const RecordFile file(name, kKeywordLength, true);
    ForKeywordBlocks(file, file.Count(), buffer, [&](int64_t first, int64_t n, const char* block) {
      for (int64_t i = 0; i < n; ++i)
        PutEntry(io, c, long(first + i), std::string(block + i * kKeywordLength, kKeywordLength));
      listed += long(n);
    });
  }
  return listed == 0 ? kNothingFound : kDone;
}

// The operands N R of a command on one record that exists.
struct RecordArgument {
  int category;
  long record;
};
RecordArgument RecordOperands(const char* command, const Options& o, const DataDir& d) {
  if (o.operands.size() != 2) throw UsageError(std::string(command) + " needs a category N and a record R");
  const int c = CategoryArgument(o.operands[0]);
  const long r = WholeNumber(o.operands[1]);
  const long count = WholeRecords(d.path, c);
  if (r < 1 || r > count)
    throw Failure("no record " + o.operands[1] + " in category " + std::to_string(c) + " (" +
                  Holds(c, count) + ")");
  return {c, r};
}

int Show(const Options& o, const DataDir& d, const Io& io) {
  const auto [c, r] = RecordOperands("show", o, d);
  CategoryPair pair(d.path, c, true);
  RecordText rec;
  pair.Read(r, rec);
  int k = kLines;
  while (k > 0 && ShownField(rec.lines[k]).empty()) --k;
  Put(io.out, ShownField(rec.keyword) + "\n");
  for (int i = 1; i <= k; ++i) Put(io.out, ShownField(rec.lines[i]) + "\n");
  return kDone;
}

int Delete(const Options& o, const DataDir& d, const Io& io) {
  const auto [c, r] = RecordOperands("delete", o, d);
  DeleteRecord(d.path, c, r);
  Put(io.err, "mervik: record " + std::to_string(r) + " of category " + std::to_string(c) + " deleted\n");
  return kDone;
}

// ---- export -------------------------------------------------------------------

// The command line asks nothing: an existing plain-text file is replaced by
// the first category written and extended by the others; an existing pair
// in an own-format target is extended, as the import extends its target.
class QuietExport : public ExportReport {
 public:
  explicit QuietExport(bool own) : own_(own) {}
  void Checking() override {}
  Existing AskExisting() override { return own_ || !first_ ? Existing::kAdd : Existing::kReplace; }
  void Opening() override {}
  void Appending() override {}
  void Writing() override { first_ = false; }
  void Record(int64_t) override {}
  void Written(int64_t) override {}

 private:
  bool own_, first_ = true;
};

int Export(const Options& o, const DataDir& d, const Io& io) {
  if (o.operands.size() != 1 || o.operands[0].empty()) throw UsageError("export needs one TARGET");
  if (o.range && !o.category) throw UsageError("--range needs a category (-c N)");
  if (o.own && o.dos) throw UsageError("--dos is for the text format");
  const std::string& target = o.operands[0];
  if (o.own && target == "-") throw UsageError("the own format is written into a directory, not '-'");

  ExportJob job;
  job.data_dir = d.path;
  job.many = true;
  job.format = o.own ? 2 : 1;
  job.utf8_lf = !o.dos;
  if (target == "-") {
    job.out = io.out;
  } else if (o.own) {
    std::error_code ec;
    std::filesystem::create_directories(target, ec);
    job.target_dir = target.back() == '/' ? target : target + "/";
  } else {
    const size_t slash = target.rfind('/');
    if (slash == target.size() - 1) throw UsageError("the TARGET '" + target + "' names no file");
    job.target_dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    job.target_file = target.substr(slash == std::string::npos ? 0 : slash + 1);
  }

  QuietExport report(o.own);
  long exported = 0;
  for (int c = o.category ? o.category : 1; c <= (o.category ? o.category : kCategories); ++c) {
    const long count = WholeRecords(d.path, c);
    long first = 1, last = count;
    if (o.range) {
      if (o.first < 1 || o.last < o.first || o.last > count)
        throw Failure("the range " + std::to_string(o.first) + "-" + std::to_string(o.last) +
                      " is not within the records (" + Holds(c, count) + ")");
      first = o.first;
      last = o.last;
    }
    if (last < first) continue;
    job.category = c;
    job.first = first;
    job.last = last;
    RunExport(job, report);
    exported += last - first + 1;
  }
  if (exported == 0) {
    Put(io.err, "mervik: no records to export\n");
    return kNothingFound;
  }
  Put(io.err, "mervik: " + std::to_string(exported) + (exported == 1 ? " record" : " records") +
                  " exported\n");
  return kDone;
}

// ---- import -------------------------------------------------------------------

class QuietImport : public ImportReport {
 public:
  explicit QuietImport(const Io& io) : io_(io) {}
  void PairFound(int, bool) override {}
  void Reading() override {}
  void Record(int64_t) override {}
  void Category(int) override {}
  void FormatError(int64_t n) override {
    ++damaged;
    Put(io_.err, "mervik: Datenformatfehler ! im" + NumText(n) + ". Datensatz" +
                     " (record " + PlainNum(n) + " of the source is damaged and skipped)\n");
  }
  void PairRead(int, int64_t) override {}
  void Stored(int, int64_t) override {}
  void Fitted(int64_t n, const FitNotes& notes) override {
    cut.Add(notes.cut_lines, n, notes.first_cut_line);
    replaced.Add(notes.replaced, n, notes.first_replaced_line);
  }
  // How many of something the run changed, and where the first was.
  struct Tally {
    long count = 0;
    int64_t record = 0;
    long line = 0;
    void Add(long n, int64_t at_record, long at_line) {
      if (n > 0 && count == 0) {
        record = at_record;
        line = at_line;
      }
      count += n;
    }
    std::string Where() const {
      return "the first in record " + std::to_string(record) + " (line " + std::to_string(line) + " of the source)";
    }
  };
  long damaged = 0;
  Tally cut, replaced;

 private:
  const Io& io_;
};

// Standard input copied into a file of its own, so that it is judged and read
// as a file is, in bounded memory. The file has no name from the start (or
// loses it at once), so a run killed while reading leaves nothing behind.
// The copy ends at the byte 26, which ends every source; more than
// kSpoolLimit bytes are refused rather than fill the temporary folder.
class SpooledInput {
 public:
  static constexpr int64_t kSpoolLimit = int64_t(4) << 30;

  explicit SpooledInput(std::FILE* in) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp && tmp[0] == '/' ? tmp : "/tmp";
    fd_ = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      std::string path = dir + "/mervik-import-XXXXXX";
      fd_ = mkostemp(path.data(), O_CLOEXEC);
      if (fd_ >= 0) unlink(path.c_str());
    }
    if (fd_ < 0) RaiseErrno(errno, dir);
    std::vector<char> block(64 * 1024);
    int64_t total = 0;
    for (size_t n; (n = std::fread(block.data(), 1, block.size(), in)) > 0;) {
      const char* end = static_cast<const char*>(std::memchr(block.data(), 26, n));
      const size_t keep = end ? size_t(end - block.data()) + 1 : n;
      if (total + int64_t(keep) > kSpoolLimit) {
        Close();
        throw Failure("standard input holds more than " + std::to_string(kSpoolLimit >> 30) +
                      " GiB; give the file as SOURCE");
      }
      for (size_t done = 0; done < keep;) {
        const ssize_t w = write(fd_, block.data() + done, keep - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          const int e = w < 0 ? errno : EIO;
          Close();
          RaiseErrno(e, dir + " (standard input copied for reading)");
        }
        done += size_t(w);
      }
      total += int64_t(keep);
      if (end) break;
    }
    if (std::ferror(in)) {
      const int e = errno ? errno : EIO;
      Close();
      RaiseErrno(e, "standard input");
    }
  }
  ~SpooledInput() { Close(); }
  SpooledInput(const SpooledInput&) = delete;
  SpooledInput& operator=(const SpooledInput&) = delete;
  // The copy, by a name that reopens it.
  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

int Import(const Options& o, const DataDir& d, const Io& io) {
  if (o.operands.size() != 1 || o.operands[0].empty()) throw UsageError("import needs one SOURCE");
  const std::string& source = o.operands[0];
  QuietImport report(io);
  int64_t imported = 0;
  if (o.own) {
    if (source == "-") throw UsageError("the own format is read from a directory, not '-'");
    if (!DirExists(source)) throw RunError(kErrPathNotFound, source + ": no such directory");
    const std::optional<int64_t> n =
        ImportOwn(source.back() == '/' ? source : source + "/", d.path, report, d.path);
    if (!n) throw Failure(source + " holds no category files");
    imported = *n;
  } else {
    std::unique_ptr<SpooledInput> spool;
    if (source == "-") spool = std::make_unique<SpooledInput>(io.in);
    FileLines lines(spool ? spool->Path() : source);  // UTF-8 or code page 437, as it finds
    imported = ImportText(lines, d.path, report, d.path);
  }
  if (report.cut.count)
    Put(io.err, "mervik: " + std::to_string(report.cut.count) + (report.cut.count == 1 ? " line" : " lines") +
                    " cut to 60 or 78 characters, " + report.cut.Where() + "\n");
  if (report.replaced.count)
    Put(io.err, "mervik: " + std::to_string(report.replaced.count) +
                    (report.replaced.count == 1 ? " character" : " characters") +
                    " the code page lacks stored as look-alikes, " + report.replaced.Where() + "\n");
  Put(io.err, "mervik: " + PlainNum(imported) + (imported == 1 ? " record" : " records") + " imported\n");
  return report.damaged ? kFailed : kDone;
}

// ---- add ----------------------------------------------------------------------

// Typed UTF-8 as code page 437 for a field, cut to `width`.
std::string FieldFromUtf8(const std::string& utf8, size_t width) {
  std::string out = Utf8LineToCp437(utf8);
  out.resize(std::min(out.size(), width));
  return out;
}

int Add(const Options& o, const DataDir& d, const Io& io) {
  if (!o.category) throw UsageError("add needs a category (-c N)");
  if (o.operands.size() != 1) throw UsageError("add needs one KEYWORD");
  RecordText rec;
  rec.Clear();
  rec.keyword = FieldFromUtf8(o.operands[0], kKeywordLength);
  // Lines of any length in bounded memory: what a line of 78 characters
  // can take in UTF-8, tabs and all, is kept; the rest is not read into it.
  constexpr size_t kKeep = 4096;
  std::string line;
  int lines = 0;
  bool open = false;  // a line is begun
  auto take = [&] {
    if (++lines > kLines)
      throw Failure("more than 17 lines on standard input; nothing is stored");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    rec.lines[lines] = FieldFromUtf8(line, kLineLength);
    line.clear();
    open = false;
  };
  for (int ch; (ch = std::fgetc(io.in)) != EOF;) {
    if (ch == '\n') {
      take();
      continue;
    }
    open = true;
    if (line.size() < kKeep) line += char(ch);
  }
  if (std::ferror(io.in)) RaiseErrno(errno ? errno : EIO, "standard input");
  if (open) take();
  CategoryPair pair(d.path, o.category);
  const long n = pair.Append(rec);
  pair.Close();
  PutEntry(io, o.category, n, rec.keyword);
  return kDone;
}

// ---- the table of commands ----------------------------------------------------

const Command kCommands[] = {
    {"search", kDir | kCategory, Access::kReads, "search [-d DIR] [-c N] TERM",
     "the text search (as the window's: case folded, \"+\" for AND, the keyword and\n"
     "      lines 1-15), in all categories or category N; one line per hit: category,\n"
     "      tab, record number, tab, keyword. Exit status 1 when nothing is found",
     Search},
    {"list", kDir | kCategory, Access::kReads, "list [-d DIR] [-c N]",
     "the keyword list of all categories or of category N, in the same line format",
     List},
    {"show", kDir, Access::kReads, "show [-d DIR] N R",
     "record R of category N: the keyword, then lines 1 to the last one not blank",
     Show},
    {"export", kDir | kCategory | kRange | kFormat | kDos, Access::kReads,
     "export [-d DIR] [-c N] [--range A-B] [--format text|own] [--dos] TARGET",
     "the records of all categories or of category N (all, or records A to B) into\n"
     "      TARGET: text (the default) is the plain-text export in UTF-8 with LF, or\n"
     "      with --dos in the window's bytes (code page 437, CR LF), into the file\n"
     "      TARGET (replaced) or \"-\" for standard output; own appends the category\n"
     "      files to directory TARGET",
     Export},
    {"import", kDir | kFormat, Access::kCreates, "import [-d DIR] [--format text|own] SOURCE",
     "appends the records of SOURCE to their categories: text is a plain-text file\n"
     "      in UTF-8 or code page 437 (\"-\" for standard input), own a directory with\n"
     "      category files",
     Import},
    {"add", kDir | kCategory, Access::kCreates, "add [-d DIR] -c N KEYWORD",
     "appends a record to category N: KEYWORD and up to 17 lines from standard\n"
     "      input (UTF-8), each cut to 78 characters; more lines store nothing",
     Add},
    {"delete", kDir, Access::kWrites, "delete [-d DIR] N R",
     "deletes record R of category N: the records after it move down by one, the\n"
     "      memo files follow",
     Delete},
};

const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// The option's value: "--opt=value", "-dDIR", or the next argument.
std::string OptionValue(const std::vector<std::string>& args, size_t& i, const std::string& name) {
  const std::string& arg = args[i];
  if (arg.size() > name.size()) return arg.substr(name.size() + (arg[name.size()] == '=' ? 1 : 0));
  if (i + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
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
  auto allowed = [&](unsigned bit, const std::string& arg) {
    if (!(cmd.options & bit)) throw UsageError(std::string(cmd.name) + " takes no option " + arg);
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
      if (o.dir.empty()) throw UsageError("-d needs a directory");
    } else if (IsOption(arg, "-c")) {
      allowed(kCategory, "-c");
      o.category = CategoryArgument(OptionValue(args, i, "-c"));
    } else if (IsOption(arg, "--range")) {
      allowed(kRange, "--range");
      const std::string value = OptionValue(args, i, "--range");
      const size_t dash = value.find('-');
      o.first = dash == std::string::npos ? -1 : WholeNumber(value.substr(0, dash));
      o.last = dash == std::string::npos ? -1 : WholeNumber(value.substr(dash + 1));
      if (o.first < 0 || o.last < 0) throw UsageError("--range needs A-B, two record numbers");
      o.range = true;
    } else if (IsOption(arg, "--format")) {
      allowed(kFormat, "--format");
      const std::string value = OptionValue(args, i, "--format");
      if (value != "text" && value != "own") throw UsageError("unknown format '" + value + "' (text or own)");
      o.own = value == "own";
    } else if (arg == "--dos") {
      allowed(kDos, "--dos");
      o.dos = true;
    } else {
      throw UsageError("unknown option " + arg);
    }
  }
  return o;
}

// A run-time error as the window names it, in German, with what failed.
std::string ErrorLine(int number, const std::string& detail) {
  const char* first;
  const char* second;
  ErrorTexts(number, first, second);
  std::string text = "Fehler " + std::to_string(number) + ": " + first;
  if (*second) text += std::string(" ") + second;
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

}  // namespace

bool IsCommand(const std::string& word) { return FindCommand(word) != nullptr; }

std::string CommandLineUsage() {
  std::string text =
      "Commands (without a window; what they read and print is UTF-8):\n";
  for (const Command& c : kCommands) text += std::string("  mervik ") + c.synopsis + "\n      " + c.what + "\n";
  text +=
      "Options:\n"
      "  -d DIR   the data directory (default $XDG_DATA_HOME/mervik, else\n"
      "           ~/.local/share/mervik); import and add create a missing one\n"
      "  -c N     category N (1 to 10) instead of all categories\n"
      "Exit status: 0 done, 1 nothing found, 2 an error.\n";
  return text;
}

std::string WindowHasTheDirectory(const std::string& dir) {
  return "the window has the directory " + dir + " open: close it to change records from here";
}

namespace {

// The run of a command that writes: taken in turn with other commands, never
// beside a window; a directory that cannot be locked is said to be so.
void TakeTheRun(HeldDataDir& d, std::FILE* err) {
  switch (d.lock.Take(d.path, DirectoryLock::Holder::kCommand, kDataDirWaitSeconds)) {
    case DirectoryLock::Result::kTaken:
      break;
    case DirectoryLock::Result::kWindowHas:
      throw Failure(WindowHasTheDirectory(d.path));
    case DirectoryLock::Result::kBusy:
      throw Failure("the data directory " + d.path +
                    " is in use by another MERVIK (Das Datenverzeichnis wird von einem anderen MERVIK benutzt)");
    case DirectoryLock::Result::kNoLocks:
      Put(err, "mervik: the data directory " + d.path +
                   " cannot be locked: nothing keeps another MERVIK from writing at the same time\n");
      break;
  }
}

}  // namespace

HeldDataDir OpenDataDir(const std::string& dir, bool writes, bool creates, std::FILE* err) {
  HeldDataDir d{DataDir(dir.empty() ? DefaultDataDir() : dir)};
  if (d.path.empty()) throw Failure("no data directory: HOME is not set; name one with -d DIR");
  if (d.path.back() != '/') d.path += '/';
  if (!DirExists(d.path)) {
    std::error_code ec;
    // Made when missing for a command that creates it; a file of that name stays.
    if (!creates || std::filesystem::exists(d.path.substr(0, d.path.size() - 1), ec))
      throw RunError(kErrPathNotFound, d.path + ": no data directory");
    std::string why;
    if (dir.empty() && !MakeDefaultDirectory(d.path, &why))
      throw Failure("no data directory: " + why + "; name one with -d DIR");
    std::filesystem::create_directories(d.path, ec);
    if (ec) RaiseErrno(ec.value(), d.path);
  }
  d.shown = d.path;
  bool notes = false;
  for (int c = 1; c <= kCategories; ++c)
    notes = notes || HasCutWrite(d, c);
  if (writes) {
    TakeTheRun(d, err);
    // Every file through the locked directory itself: one renamed during
    // the run and replaced by another is still the one written.
    if (d.lock.Held()) d.path = d.lock.Path();
  } else if (notes) {
    // A note is put right only by whoever holds the run: one of a live
    // writer is its own, and what it covers is read as whole records.
    DirectoryLock repair;
    if (repair.Take(d.path, DirectoryLock::Holder::kCommand) == DirectoryLock::Result::kTaken) {
      DataDir held = d;
      held.path = repair.Path();
      for (int c = 1; c <= kCategories; ++c) UndoCutWrite(held, c);
    }
  }
  if (!writes) d.read = ReadHold(d.path);
  RemoveLeftovers(d.path);
  // As the window does at start: a pair a crash left half-written is put right
  // before anything is read from it.
  if (writes && notes)
    for (int c = 1; c <= kCategories; ++c) UndoCutWrite(d, c);
  return d;
}

int CommandLineMain(const std::vector<std::string>& args, std::FILE* in, std::FILE* out,
                    std::FILE* err) {
  const Io io{in, out, err};
  FollowDeletesInMemos();
  const Command* cmd = args.empty() ? nullptr : FindCommand(args[0]);
  int status = kFailed;
  std::string run_path, shown_path;  // a path through the locked directory, as it is named
  try {
    if (!cmd) throw UsageError(args.empty() ? "no command" : "unknown command '" + args[0] + "'");
    if (std::find_if(args.begin() + 1, args.end(), [](const std::string& a) {
          return a == "--help" || a == "-h";
        }) != args.end()) {
      Put(out, CommandLineUsage());
      return kDone;
    }
    const Options options = ParseOptions(*cmd, args);
    const HeldDataDir dir =
        OpenDataDir(options.dir, cmd->access != Access::kReads, cmd->access == Access::kCreates, err);
    run_path = dir.path;
    shown_path = dir.shown;
    status = cmd->run(options, dir, io);
    errno = 0;
    if (std::fflush(out) != 0 || std::ferror(out)) RaiseErrno(errno ? errno : EIO, "standard output");
  } catch (const UsageError& e) {
    Put(err, std::string("mervik: ") + e.what() + "\nTry 'mervik --help' for the commands.\n");
    return kFailed;
  } catch (const Failure& e) {
    Put(err, std::string("mervik: ") + e.what() + "\n");
    return kFailed;
  } catch (const RunError& e) {
    std::string detail = e.detail;
    if (run_path != shown_path)
      for (size_t at; !run_path.empty() && (at = detail.find(run_path)) != std::string::npos;)
        detail.replace(at, run_path.size(), shown_path);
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
