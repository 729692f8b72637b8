// The command line. Each command parses its options, opens the data
// directory, runs the same engines as the window and prints what they give.
#include "cli/cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/dirs.h"
#include "base/log.h"
#include "base/run_error.h"
#include "cli/fit.h"
#include "cli/json.h"
#include "cli/language.h"
#include "cli/page.h"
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

enum class Format { kText, kOwn, kJson };

// The options a command was given.
struct Options {
  std::string dir;        // -d
  int category = 0;       // -c; 0: all categories
  bool range = false;     // --range A-B
  long first = 0, last = 0;
  Format format = Format::kText;  // --format
  bool dos = false;       // --dos
  bool json = false;      // --json
  bool cut = false;       // --cut
  std::vector<std::string> operands;
};

struct Io {
  std::FILE* in;
  std::FILE* out;
  std::FILE* err;
};

// Bits of the options a command takes.
enum : unsigned { kDir = 1, kCategory = 2, kRange = 4, kFormat = 8, kDos = 16, kJson = 32, kCut = 64 };

// kCreates: writes, and makes a missing directory; kNone: opened by the
// command itself, if at all.
enum class Access { kNone, kReads, kWrites, kCreates };

struct Command {
  const char* name;
  unsigned options;
  Access access;
  const char* synopsis;
  const char* what;  // message id: the command's help, lines ended by "\n"
  int (*run)(const Options&, const DataDir&, const Io&);
  bool hidden = false;  // not listed (the shells' completion asks it)
};

void Put(std::FILE* f, const std::string& text) { std::fputs(text.c_str(), f); }

// A field of the data files as one line of UTF-8: zero bytes are blanks,
// trailing blanks are cut.
std::string ShownField(std::string field) {
  std::replace(field.begin(), field.end(), '\0', ' ');
  field.erase(field.find_last_not_of(' ') + 1);
  return Cp437ToUtf8(field);
}

// The categories' titles for this run (UTF-8): the title file's, else the
// built-in ones; read when first shown. A title file that cannot be read
// leaves the built-in titles where it fails: the titles only label output.
std::array<std::string, kCategories + 1> g_titles;
std::string g_titles_dir;  // "" for the built-in ones
bool g_titles_read = false;
void ReadTitles(const DataDir* d) {
  g_titles_dir = d ? d->path : "";
  g_titles_read = false;
}
std::string Title(int category) {
  if (!g_titles_read) {
    g_titles_read = true;
    for (int c = 1; c <= kCategories; ++c) g_titles[size_t(c)] = kBuiltInTitles[c];
    const std::string path = g_titles_dir + "mertitel.dat";
    try {
      if (!g_titles_dir.empty() && KitDosCheck(2, path) == 0) {
        TextReader in(path);
        for (int c = 1; c <= kCategories; ++c) g_titles[size_t(c)] = ShownField(in.ReadField());
      }
    } catch (const RunError& e) {
      LogError(e.number, "command line: the title file", e.detail);
    }
  }
  return g_titles[size_t(category)];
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


// What a JSON line of a record starts with: category, title, record, keyword.
std::string JsonEntry(int category, long record, const std::string& keyword) {
  return "{\"category\":" + std::to_string(category) + ",\"title\":" + JsonString(Title(category)) +
         ",\"record\":" + std::to_string(record) + ",\"keyword\":" + JsonString(ShownField(keyword));
}

// One line of search, list, add and edit: category, tab, record, tab,
// keyword (or, with --json, the object of the record).
void PutEntry(const Io& io, bool json, int category, long record, const std::string& keyword) {
  std::string line;
  if (json)
    line = JsonEntry(category, record, keyword) + "}\n";
  else
    AppendEntry(line, category, record, keyword);
  Put(io.out, line);
}

// A whole number of digits only, else -1.
long WholeNumber(const std::string& text) {
  if (text.empty() || text.size() > 12 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  return std::stol(text);
}

int CategoryArgument(const std::string& text) {
  const long c = WholeNumber(text);
  if (c < 1 || c > kCategories) throw UsageError(Msg("unknown category '%1' (categories are 1 to 10)", {text}));
  return int(c);
}

// The records a category holds in both of its files (0 without them).
long WholeRecords(const DataDir& dir, int category) {
  if (!FileExists(KeywordFileName(dir, category)) || !FileExists(TextFileName(dir, category))) return 0;
  CategoryPair pair(dir, category, true);
  return long(std::min(pair.KeywordCount(), pair.TextCount()));
}

std::string Holds(int category, long count) {
  return MsgN("category %1 holds %2 record", "category %1 holds %2 records", count,
              {std::to_string(category), std::to_string(count)});
}

// ---- search, list, show, titles ----------------------------------------------

// The lines of a hit that hold a term: 0 the keyword, 1..15 the searched lines.
std::vector<std::pair<int, std::string>> MatchingLines(const SearchPlan& plan, const RecordText& rec) {
  auto holds = [&](const std::string& field) {
    return plan.first.In(field.data(), field.size()) || (plan.both && plan.second.In(field.data(), field.size()));
  };
  std::vector<std::pair<int, std::string>> lines;
  if (holds(rec.keyword)) lines.emplace_back(0, ShownField(rec.keyword));
  for (int i = 1; i <= kSearchedLines; ++i)
    if (holds(rec.lines[i])) lines.emplace_back(i, ShownField(rec.lines[i]));
  return lines;
}

// One hit's line: the entry with the first text line that holds a term
// ("3: text"), or with --json the object with every matching line.
std::string HitLine(int category, int64_t record, const RecordText& rec, const SearchPlan& plan, bool json) {
  const auto lines = MatchingLines(plan, rec);
  std::string line;
  if (json) {
    line = JsonEntry(category, long(record), rec.keyword) + ",\"matches\":[";
    for (size_t k = 0; k < lines.size(); ++k)
      line += std::string(k ? "," : "") + "{\"line\":" + std::to_string(lines[k].first) +
              ",\"text\":" + JsonString(lines[k].second) + "}";
    return line + "]}\n";
  }
  AppendEntry(line, category, long(record), rec.keyword);
  // The first text line that holds a term, when the keyword alone does not tell.
  const auto text = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.first > 0; });
  if (text != lines.end()) line.insert(line.size() - 1, "\t" + std::to_string(text->first) + ": " + text->second);
  return line;
}

// The search's lines, made by the scanning threads (each reads the texts of
// its block's hits for the lines that matched) and printed in order as the
// hits are found: no list of them is kept.
class PrintedHits : public HitSink {
 public:
  PrintedHits(std::FILE* out, const DataDir& d, const SearchPlan& plan, bool json)
      : out_(out), d_(d), plan_(plan), json_(json) {}
  void Prepare(HitBlock& block) const override {
    if (block.Count() == 0) return;
    const RecordFile texts(TextFileName(d_, block.category), kTextRecordLength, true);
    // A block's hits lie close together: their texts in one read.
    const int64_t first = block.records.front(), span = block.records.back() - first + 1;
    const bool together = span <= 4 * kBlockRecords;
    std::string text(size_t(together ? span : 1) * kTextRecordLength, '\0');
    if (together) texts.ReadMany(first, span, text.data());
    RecordText rec;
    for (int i = 0; i < block.Count(); ++i) {
      const int64_t r = block.records[size_t(i)];
      if (!together) texts.ReadMany(r, 1, text.data());
      const size_t at = together ? size_t(r - first) * kTextRecordLength : 0;
      rec.keyword.assign(block.Keyword(i), size_t(kKeywordLength));
      for (int l = 1; l <= kLines; ++l) rec.lines[l] = text.substr(at + size_t(l - 1) * kLineLength, kLineLength);
      block.prepared += HitLine(block.category, r, rec, plan_, json_);
    }
  }
  void Take(const HitBlock& block) override {
    std::fwrite(block.prepared.data(), 1, block.prepared.size(), out_);
    count_ += block.Count();
  }
  long Count() const { return count_; }

 private:
  std::FILE* out_;
  const DataDir& d_;
  const SearchPlan& plan_;
  bool json_;
  long count_ = 0;
};

int Search(const Options& o, const DataDir& d, const Io& io) {
  if (o.operands.empty()) throw UsageError(Tr("search needs a TERM"));
  std::string term;
  for (const std::string& word : o.operands) term += (term.empty() ? "" : " ") + word;
  if (term.empty()) throw UsageError(Tr("the search TERM is empty"));
  // The term as the window's search line holds the same text typed: the
  // line takes no control codes (the code page's symbols below 32, such as
  // §, are keys there) and ends at 60 characters.
  std::string cp437 = TypedCp437(term);
  std::erase_if(cp437, [](char c) { return static_cast<unsigned char>(c) < 32; });
  if (cp437.size() > 60) cp437.resize(60);
  const SearchPlan plan = SearchPlan::FromInput(cp437);
  Title(1);  // the titles read before the scanning threads format with them
  PrintedHits printed(io.out, d, plan, o.json);
  ScanHits(plan, o.category ? o.category : kScopeAllSearch, ScanData{d}, printed);
  return printed.Count() == 0 ? kNothingFound : kDone;
}

int List(const Options& o, const DataDir& d, const Io& io) {
  if (!o.operands.empty()) throw UsageError(Tr("list takes no operands"));
  // Printed as read, a block of keywords at a time: the list of a huge
  // category needs no more memory than a small one.
  long listed = 0;
  std::vector<char> buffer;
  for (int c = o.category ? o.category : 1; c <= (o.category ? o.category : kCategories); ++c) {
    const std::string name = KeywordFileName(d, c);
    if (!FileExists(name)) continue;
    const RecordFile file(name, kKeywordLength, true);
    ForKeywordBlocks(file, file.Count(), buffer, [&](int64_t first, int64_t n, const char* block) {
      for (int64_t i = 0; i < n; ++i)
        PutEntry(io, o.json, c, long(first + i), std::string(block + i * kKeywordLength, kKeywordLength));
      listed += long(n);
    });
  }
  return listed == 0 ? kNothingFound : kDone;
}

int Titles(const Options& o, const DataDir& d, const Io& io) {
  if (!o.operands.empty()) throw UsageError(Tr("titles takes no operands"));
  for (int c = 1; c <= kCategories; ++c) {
    const std::string n = std::to_string(c), count = std::to_string(WholeRecords(d, c));
    Put(io.out, o.json ? "{\"category\":" + n + ",\"title\":" + JsonString(Title(c)) + ",\"records\":" + count + "}\n"
                       : n + "\t" + Title(c) + "\t" + count + "\n");
  }
  return kDone;
}

// The operands N R of a command on one record that exists.
struct RecordArgument {
  int category;
  long record;
};
RecordArgument RecordOperands(const char* command, const Options& o, const DataDir& d) {
  if (o.operands.size() != 2) throw UsageError(Msg("%1 needs a category N and a record R", {command}));
  const int c = CategoryArgument(o.operands[0]);
  const long r = WholeNumber(o.operands[1]);
  const long count = WholeRecords(d, c);
  if (r < 1 || r > count)
    throw Failure(Msg("no record %1 in category %2 (%3)", {o.operands[1], std::to_string(c), Holds(c, count)}));
  return {c, r};
}

int Show(const Options& o, const DataDir& d, const Io& io) {
  const auto [c, r] = RecordOperands("show", o, d);
  CategoryPair pair(d, c, true);
  RecordText rec;
  pair.Read(r, rec);
  if (o.json) {
    std::string line = JsonEntry(c, r, rec.keyword) + ",\"lines\":[";
    for (int i = 1; i <= kLines; ++i) line += std::string(i > 1 ? "," : "") + JsonString(ShownField(rec.lines[i]));
    Put(io.out, line + "]}\n");
    return kDone;
  }
  int k = kLines;
  while (k > 0 && ShownField(rec.lines[k]).empty()) --k;
  Put(io.out, ShownField(rec.keyword) + "\n");
  for (int i = 1; i <= k; ++i) Put(io.out, ShownField(rec.lines[i]) + "\n");
  return kDone;
}

int Delete(const Options& o, const DataDir& d, const Io& io) {
  const auto [c, r] = RecordOperands("delete", o, d);
  DeleteRecord(d, c, r);
  Put(io.err, "mervik: " + Msg("record %1 of category %2 deleted", {std::to_string(r), std::to_string(c)}) + "\n");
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

// The records an export takes: of each category (or of -c N) all, or A to B.
struct Span {
  int category;
  long first, last;
};
std::vector<Span> ExportSpans(const Options& o, const DataDir& d) {
  std::vector<Span> spans;
  for (int c = o.category ? o.category : 1; c <= (o.category ? o.category : kCategories); ++c) {
    const long count = WholeRecords(d, c);
    long first = 1, last = count;
    if (o.range) {
      if (o.first < 1 || o.last < o.first || o.last > count)
        throw Failure(Msg("the range %1-%2 is not within the records (%3)",
                          {std::to_string(o.first), std::to_string(o.last), Holds(c, count)}));
      first = o.first;
      last = o.last;
    }
    if (last >= first) spans.push_back({c, first, last});
  }
  return spans;
}

// A record's fields as stored, each without its trailing blanks (zero
// bytes and every other byte kept): the import fills them up again.
std::string JsonRecord(int category, long record, const RecordText& rec) {
  auto bytes = [](std::string field) {
    field.erase(field.find_last_not_of(' ') + 1);
    return JsonBytes(field);
  };
  std::string line = "{\"category\":" + std::to_string(category) + ",\"title\":" + JsonString(Title(category)) +
                     ",\"record\":" + std::to_string(record) + ",\"keyword\":" + bytes(rec.keyword) + ",\"lines\":[";
  for (int i = 1; i <= kLines; ++i) line += std::string(i > 1 ? "," : "") + bytes(rec.lines[i]);
  return line + "]}\n";
}

// JSON Lines into a stream: one object per record.
void ExportJson(const std::vector<Span>& spans, const DataDir& d, std::FILE* out, const std::string& name) {
  for (const Span& s : spans) {
    CategoryPair pair(d, s.category, true);
    PairReader reader(pair, s.last);
    RecordText rec;
    for (long n = s.first; n <= s.last; ++n) {
      reader.Read(n, rec);
      const std::string line = JsonRecord(s.category, n, rec);
      if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) RaiseErrno(errno ? errno : EIO, name);
    }
  }
}

int Export(const Options& o, const DataDir& d, const Io& io) {
  if (o.operands.size() != 1 || o.operands[0].empty()) throw UsageError(Tr("export needs one TARGET"));
  if (o.range && !o.category) throw UsageError(Tr("--range needs a category (-c N)"));
  const bool own = o.format == Format::kOwn;
  if (o.dos && o.format != Format::kText) throw UsageError(Tr("--dos is for the text format"));
  const std::string& target = o.operands[0];
  if (own && target == "-") throw UsageError(Tr("the own format is written into a directory, not '-'"));

  ExportJob job;
  job.data_dir = d.path;
  job.many = true;
  job.format = own ? 2 : 1;
  job.utf8_lf = !o.dos;
  if (target == "-") {
    job.out = io.out;
  } else if (own) {
    std::error_code ec;
    std::filesystem::create_directories(target, ec);
    job.target_dir = target.back() == '/' ? target : target + "/";
  } else {
    const size_t slash = target.rfind('/');
    if (slash == target.size() - 1) throw UsageError(Msg("the TARGET '%1' names no file", {target}));
    job.target_dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    job.target_file = target.substr(slash == std::string::npos ? 0 : slash + 1);
  }

  const std::vector<Span> spans = ExportSpans(o, d);
  long exported = 0;
  for (const Span& s : spans) exported += s.last - s.first + 1;
  if (o.format == Format::kJson) {
    if (exported > 0) {
      if (!job.out) RefuseDataDirectoryTarget(d.path, job.TextPath());
      std::FILE* out = job.out ? job.out : std::fopen(job.TextPath().c_str(), "wb");
      if (!out) RaiseErrno(errno, job.TextPath());
      std::unique_ptr<std::FILE, int (*)(std::FILE*)> owned(job.out ? nullptr : out, std::fclose);
      ExportJson(spans, d, out, job.out ? Tr("standard output") : job.TextPath());
      if (owned && std::fclose(owned.release()) != 0) RaiseErrno(errno ? errno : EIO, job.TextPath());
    }
  } else {
    QuietExport report(own);
    for (const Span& s : spans) {
      job.category = s.category;
      job.first = s.first;
      job.last = s.last;
      RunExport(job, report);
    }
  }
  if (exported == 0) {
    Put(io.err, "mervik: " + std::string(Tr("no records to export")) + "\n");
    return kNothingFound;
  }
  Put(io.err, "mervik: " + MsgN("%1 record exported", "%1 records exported", exported, {std::to_string(exported)}) + "\n");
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
    // The window's German words for it, with the record's number.
    Put(io_.err, "mervik: " + Msg("record %1 of the source is damaged and skipped", {std::to_string(n)}) + "\n");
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
      return Msg("the first in record %1 (line %2 of the source)", {std::to_string(record), std::to_string(line)});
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
        throw Failure(Msg("standard input holds more than %1 GiB; give the file as SOURCE",
                          {std::to_string(kSpoolLimit >> 30)}));
      }
      for (size_t done = 0; done < keep;) {
        const ssize_t w = write(fd_, block.data() + done, keep - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          const int e = w < 0 ? errno : EIO;
          Close();
          RaiseErrno(e, dir + " (" + Tr("standard input copied for reading") + ")");
        }
        done += size_t(w);
      }
      total += int64_t(keep);
      if (end) break;
    }
    if (std::ferror(in)) {
      const int e = errno ? errno : EIO;
      Close();
      RaiseErrno(e, Tr("standard input"));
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

// A JSON line as a record, or why it is not one (in the run's language).
struct JsonImported {
  int category = 0;
  RecordText record;
  std::string error;
};

// The bytes of a lossless field: each character one of the table's, at most `width`.
bool FieldOfJson(const JsonValue* v, const char* name, size_t width, std::string& field, std::string& error) {
  if (!v || v->type != JsonValue::Type::kString) {
    error = Msg("\"%1\" must be a string", {name});
    return false;
  }
  if (v->text.size() > width) {
    error = Msg("\"%1\" is longer than %2 characters", {name, std::to_string(width)});
    return false;
  }
  field.clear();
  for (size_t k = 0; k < v->text.size(); ++k) {
    const int b = TableByte(v->text[k]);
    if (b < 0) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", unsigned(v->text[k]));
      error = Msg("\"%1\", character %2: %3 is not in the code page", {name, std::to_string(k + 1), code});
      return false;
    }
    field += char(b);
  }
  field.resize(width, ' ');
  return true;
}

JsonImported RecordOfJson(const std::string& line) {
  JsonImported r;
  JsonError syntax;
  const std::optional<JsonValue> v = ParseJson(line, syntax);
  if (!v) {
    r.error = Msg("column %1: %2", {std::to_string(syntax.column), Tr(syntax.what)});
    return r;
  }
  if (v->type != JsonValue::Type::kObject) {
    r.error = Tr("not a JSON object");
    return r;
  }
  const JsonValue* category = v->Member("category");
  const long c = category && category->type == JsonValue::Type::kNumber ? WholeNumber(category->number) : -1;
  if (c < 1 || c > kCategories) {
    r.error = Tr("\"category\" must be a number from 1 to 10");
    return r;
  }
  r.category = int(c);
  r.record.Clear();
  if (!FieldOfJson(v->Member("keyword"), "keyword", kKeywordLength, r.record.keyword, r.error)) return r;
  const JsonValue* lines = v->Member("lines");
  if (lines && (lines->type != JsonValue::Type::kArray || lines->items.size() > size_t(kLines))) {
    r.error = Tr("\"lines\" must be an array of at most 17 strings");
    return r;
  }
  for (int i = 1; i <= kLines; ++i) {
    const bool given = lines && size_t(i) <= lines->items.size();
    if (!given) {
      r.record.lines[i].assign(kLineLength, ' ');
    } else if (!FieldOfJson(&lines->items[size_t(i) - 1], "lines", kLineLength, r.record.lines[i], r.error)) {
      return r;
    }
  }
  return r;
}

// The lines of a JSON Lines source, each whole (a record's line is a few
// kilobytes; a longer one is refused, so memory stays bounded).
class JsonLines {
 public:
  explicit JsonLines(std::FILE* f) : f_(f) {}
  // The next line that is not blank; false at the end.
  bool Next(std::string& line, long& number, bool& too_long) {
    constexpr size_t kLongest = 1 << 20;
    for (;;) {
      line.clear();
      too_long = false;
      int ch;
      bool any = false;
      while ((ch = std::fgetc(f_)) != EOF && ch != '\n') {
        any = true;
        if (line.size() < kLongest)
          line += char(ch);
        else
          too_long = true;
      }
      if (std::ferror(f_)) RaiseErrno(errno ? errno : EIO, Tr("the import source"));
      if (!any && ch == EOF) return false;
      number = ++line_;
      if (line.find_first_not_of(" \t\r") != std::string::npos || too_long) return true;
    }
  }

 private:
  std::FILE* f_;
  long line_ = 0;
};

// Every line is checked before the first record is stored: a source with a
// fault stores nothing.
int64_t ImportJson(std::FILE* f, const std::string& name, const DataDir& d) {
  JsonLines lines(f);
  std::string line;
  long number = 0;
  bool too_long = false;
  while (lines.Next(line, number, too_long)) {
    const std::string error = too_long ? std::string(Tr("the line is too long")) : RecordOfJson(line).error;
    if (!error.empty()) throw Failure(Msg("%1, line %2: %3; nothing is imported", {name, std::to_string(number), error}));
  }
  std::rewind(f);
  JsonLines again(f);
  AppendRun run(d, d.path);  // all the records, or none after a kill
  int64_t imported = 0;
  try {
    while (again.Next(line, number, too_long)) {
      const JsonImported r = RecordOfJson(line);
      run.Append(r.category, r.record, {imported + 1, number});
      ++imported;
    }
    run.Commit();
  } catch (RunError& e) {
    // A failure keeps the records before the first one not stored, and names it.
    if (const auto& stop = run.Stopped(); stop && stop->category)
      e.detail = SourceRecord(stop->place.record, stop->place.line) + (e.detail.empty() ? "" : ": " + e.detail);
    throw;
  }
  return imported;
}

int Import(const Options& o, const DataDir& d, const Io& io) {
  if (o.operands.size() != 1 || o.operands[0].empty()) throw UsageError(Tr("import needs one SOURCE"));
  const std::string& source = o.operands[0];
  QuietImport report(io);
  int64_t imported = 0;
  if (o.format == Format::kOwn) {
    if (source == "-") throw UsageError(Tr("the own format is read from a directory, not '-'"));
    if (!DirExists(source)) throw RunError(kErrPathNotFound, Msg("%1: no such directory", {source}));
    const std::optional<int64_t> n =
        ImportOwn(source.back() == '/' ? source : source + "/", d.path, report, d.path);
    if (!n) throw Failure(Msg("%1 holds no category files", {source}));
    imported = *n;
  } else if (o.format == Format::kJson) {
    std::unique_ptr<SpooledInput> spool;
    if (source == "-") spool = std::make_unique<SpooledInput>(io.in);
    const std::string path = spool ? spool->Path() : source;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) RaiseErrno(errno, source);
    imported = ImportJson(f.get(), spool ? Tr("standard input") : source, d);
  } else {
    std::unique_ptr<SpooledInput> spool;
    if (source == "-") spool = std::make_unique<SpooledInput>(io.in);
    FileLines lines(spool ? spool->Path() : source);  // UTF-8 or code page 437, as it finds
    imported = ImportText(lines, d.path, report, d.path);
  }
  if (report.cut.count)
    Put(io.err, "mervik: " +
                    MsgN("%1 line cut to 60 or 78 characters, %2", "%1 lines cut to 60 or 78 characters, %2",
                         static_cast<unsigned long>(report.cut.count), {std::to_string(report.cut.count), report.cut.Where()}) +
                    "\n");
  if (report.replaced.count)
    Put(io.err, "mervik: " +
                    MsgN("%1 character the code page lacks stored as a look-alike, %2",
                         "%1 characters the code page lacks stored as look-alikes, %2",
                         static_cast<unsigned long>(report.replaced.count),
                         {std::to_string(report.replaced.count), report.replaced.Where()}) +
                    "\n");
  Put(io.err, "mervik: " + MsgN("%1 record imported", "%1 records imported", static_cast<unsigned long>(imported), {std::to_string(imported)}) + "\n");
  return report.damaged ? kFailed : kDone;
}

// ---- add and edit ---------------------------------------------------------------

// Where the fit check found something, in the words of the input: the page
// (line 1 the keyword), or the keyword operand and the lines of standard input.
std::string Place(const FitPlace& at, const std::string& page) {
  const std::string column = std::to_string(at.column);
  if (!page.empty()) return page + ":" + std::to_string(at.field + 1) + ":" + column;
  if (at.field == 0) return Msg("the keyword, column %1", {column});
  return Msg("line %1, column %2", {std::to_string(at.field), column});
}

// The replacements named on standard error; true when the text fits.
bool Report(const FittedRecord& fitted, const std::string& page, const Io& io) {
  for (const FitReplacement& r : fitted.replacements)
    Put(io.err, "mervik: " + Msg("%1: \"%2\" is stored as \"%3\"", {Place(r.at, page), r.from, r.to}) + "\n");
  for (const FitProblem& p : fitted.problems) {
    std::string what = Tr(p.what);
    if (!p.character.empty()) what += " (\"" + p.character + "\")";
    Put(io.err, "mervik: " + Place(p.at, page) + ": " + what + "\n");
  }
  return fitted.problems.empty();
}

// A page the user typed, kept under its own name so that nothing typed is
// lost; removed again unless Keep() was called.
class PageFile {
 public:
  explicit PageFile(const std::string& text) {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/mervik-page-XXXXXX.txt";
    const int fd = mkstemps(path_.data(), 4);
    if (fd < 0) RaiseErrno(errno, path_);
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    const int e = errno;
    close(fd);
    if (!written) {
      unlink(path_.c_str());
      RaiseErrno(e ? e : EIO, path_);
    }
  }
  ~PageFile() {
    if (!kept_) unlink(path_.c_str());
  }
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;
  const std::string& Path() const { return path_; }
  void Keep() { kept_ = true; }
  Page Read() const {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path_.c_str(), "rb"), std::fclose);
    if (!f) RaiseErrno(errno, path_);
    return ReadPage(f.get());
  }

 private:
  std::string path_;
  bool kept_ = false;
};

// The page as the user's editor leaves it. The editor failing stores nothing.
Page EditedPage(const Page& start, std::unique_ptr<PageFile>& file) {
  file = std::make_unique<PageFile>(PageText(start));
  const std::string editor = ChosenEditor();
  const int status = RunEditor(editor, file->Path());
  if (status != 0)
    throw Failure(status < 0 ? Msg("the editor '%1' could not be started; nothing is stored", {editor})
                             : Msg("the editor '%1' failed (exit status %2); nothing is stored",
                                   {editor, std::to_string(status)}));
  return file->Read();
}

bool Terminal(std::FILE* f) { return isatty(fileno(f)) == 1; }

// Nothing was stored: the page stays, and its name is said.
void KeepPage(PageFile& file, const Io& io) {
  file.Keep();
  Put(io.err, "mervik: " + Msg("nothing is stored; your text is kept in %1", {file.Path()}) + "\n");
}

// The fitted record of a page, or nothing when it does not fit (reported;
// a page from the editor is kept and its name said). Only the fields for
// which `touched` is true are checked and reported.
template <class Touched>
std::optional<RecordText> FittedPage(const Page& page, const Options& o, PageFile* file, const Io& io,
                                     Touched touched) {
  FittedRecord fitted = FitRecord(page.keyword, page.lines, o.cut);
  std::erase_if(fitted.problems, [&](const FitProblem& p) { return !touched(p.at.field); });
  std::erase_if(fitted.replacements, [&](const FitReplacement& r) { return !touched(r.at.field); });
  if (Report(fitted, file ? file->Path() : "", io)) return fitted.record;
  if (file)
    KeepPage(*file, io);
  else
    Put(io.err, "mervik: " + std::string(Tr("nothing is stored (--cut stores what fits)")) + "\n");
  return std::nullopt;
}

// What the user typed is kept when the write fails after the editor.
template <class Write>
void KeepingThePage(PageFile* file, const Io& io, Write write) {
  try {
    write();
  } catch (...) {
    if (file) KeepPage(*file, io);
    throw;
  }
}

// add and edit hold the data directory only while they read and write it,
// not while the user types: the window and the other commands go on
// meanwhile.
int Add(const Options& o, const DataDir&, const Io& io) {
  if (!o.category) throw UsageError(Tr("add needs a category (-c N)"));
  if (o.operands.size() > 1) throw UsageError(Tr("add takes one KEYWORD"));
  const bool keyword_given = o.operands.size() == 1;
  OpenDataDir(o.dir, false, true, io.err);  // made, or refused, before anything is typed
  Page page;
  std::unique_ptr<PageFile> file;
  if (Terminal(io.in)) {
    page = EditedPage({keyword_given ? o.operands[0] : "", {}}, file);
    if (page == Page{}) {
      Put(io.err, "mervik: " + std::string(Tr("the page is empty; nothing is stored")) + "\n");
      return kDone;
    }
  } else {
    page = ReadPage(io.in);
    if (std::ferror(io.in)) RaiseErrno(errno ? errno : EIO, Tr("standard input"));
    // The keyword as an operand, the lines from standard input; without it
    // standard input is a whole page.
    if (keyword_given) {
      if (!page.keyword.empty() || !page.lines.empty()) page.lines.insert(page.lines.begin(), page.keyword);
      page.keyword = o.operands[0];
    }
  }
  const std::optional<RecordText> rec = FittedPage(page, o, file.get(), io, [](int) { return true; });
  if (!rec) return kFailed;
  long n = 0;
  KeepingThePage(file.get(), io, [&] {
    const HeldDataDir d = OpenDataDir(o.dir, true, true, io.err);
    CategoryPair pair(d, o.category);
    n = pair.Append(*rec);
    pair.Close();
  });
  PutEntry(io, false, o.category, n, rec->keyword);
  return kDone;
}

bool SameRecord(const RecordText& a, const RecordText& b) {
  if (a.keyword != b.keyword) return false;
  for (int i = 1; i <= kLines; ++i)
    if (a.lines[i] != b.lines[i]) return false;
  return true;
}

int Edit(const Options& o, const DataDir&, const Io& io) {
  RecordArgument at{};
  RecordText old;
  {
    const HeldDataDir d = OpenDataDir(o.dir, false, false, io.err);
    at = RecordOperands("edit", o, d);
    CategoryPair(d, at.category, true).Read(at.record, old);
  }
  // Plain names, not a structured binding: the lambdas below capture them.
  const int c = at.category;
  const long r = at.record;
  const Page before = PageOfRecord(old);
  std::unique_ptr<PageFile> file;
  Page after;
  if (Terminal(io.in)) {
    after = EditedPage(before, file);
  } else {
    after = ReadPage(io.in);
    if (std::ferror(io.in)) RaiseErrno(errno ? errno : EIO, Tr("standard input"));
  }
  const std::string which = Msg("record %1 of category %2", {std::to_string(r), std::to_string(c)});
  if (after == before) {
    Put(io.err, "mervik: " + Msg("%1 is unchanged", {which}) + "\n");
    return kDone;
  }
  // What the user did not touch stays byte for byte as stored.
  auto line = [](const Page& p, int field) {
    return field == 0 ? p.keyword : size_t(field) <= p.lines.size() ? p.lines[size_t(field) - 1] : "";
  };
  auto touched = [&](int field) { return field > kLines || line(after, field) != line(before, field); };
  std::optional<RecordText> rec = FittedPage(after, o, file.get(), io, touched);
  if (!rec) return kFailed;
  if (!touched(0)) rec->keyword = old.keyword;
  for (int i = 1; i <= kLines; ++i)
    if (!touched(i)) rec->lines[i] = old.lines[i];
  bool meanwhile = false;
  KeepingThePage(file.get(), io, [&] {
    const HeldDataDir d = OpenDataDir(o.dir, true, false, io.err);
    // Changed or deleted by someone else while it was edited: nothing is
    // written over that.
    RecordText now;
    if (r <= WholeRecords(d, c)) CategoryPair(d, c, true).Read(r, now);
    meanwhile = r > WholeRecords(d, c) || !SameRecord(now, old);
    if (meanwhile) return;
    CategoryPair pair(d, c);
    pair.Rewrite(r, *rec);
    pair.Close();
  });
  if (meanwhile) {
    Put(io.err, "mervik: " + Msg("%1 was changed meanwhile", {which}) + "\n");
    if (file)
      KeepPage(*file, io);
    else
      Put(io.err, "mervik: " + std::string(Tr("nothing is stored")) + "\n");
    return kFailed;
  }
  Put(io.err, "mervik: " + Msg("%1 changed", {which}) + "\n");
  PutEntry(io, false, c, r, rec->keyword);
  return kDone;
}

// ---- help and the completion's lists ------------------------------------------

int Help(const Options& o, const DataDir&, const Io& io);
int Complete(const Options& o, const DataDir&, const Io& io);

// ---- the table of commands ----------------------------------------------------

const Command kCommands[] = {
    {"search", kDir | kCategory | kJson, Access::kReads, "search [-d DIR] [-c N] [--json] TERM",
     N_("The text search, as the window's: small and capital letters alike, \"+\"\n"
        "for AND, the keyword and lines 1 to 15, in all categories or in category N.\n"
        "One line per hit: category, tab, record number, tab, keyword, and for a\n"
        "hit in the text a tab and the first line that holds the term (\"3: text\").\n"
        "Exit status 1 when nothing is found.\n"),
     Search},
    {"list", kDir | kCategory | kJson, Access::kReads, "list [-d DIR] [-c N] [--json]",
     N_("The keywords of all categories or of category N: category, tab, record\n"
        "number, tab, keyword.\n"),
     List},
    {"show", kDir | kJson, Access::kReads, "show [-d DIR] [--json] N R",
     N_("Record R of category N: the keyword, then lines 1 to the last one that is\n"
        "not blank.\n"),
     Show},
    {"titles", kDir | kJson, Access::kReads, "titles [-d DIR] [--json]",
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
    {"import", kDir | kFormat, Access::kCreates, "import [-d DIR] [--format text|own|json] SOURCE",
     N_("Appends the records of SOURCE to their categories: text is a plain-text\n"
        "file in UTF-8 or code page 437, json the lines of \"export --format json\"\n"
        "(\"-\" for standard input), own a directory with category files.\n"),
     Import},
    {"add", kDir | kCategory | kCut, Access::kNone, "add [-d DIR] -c N [--cut] [KEYWORD]",
     N_("Appends a record to category N. On a terminal the editor opens on an\n"
        "empty page (line 1 the keyword, lines 2 to 18 the record's lines);\n"
        "otherwise KEYWORD and up to 17 lines come from standard input (UTF-8), or\n"
        "without KEYWORD the whole page. A keyword over 60 or a line over 78\n"
        "characters, more than 17 lines, an empty keyword or a character the code\n"
        "page lacks store nothing, unless --cut is given.\n"),
     Add},
    {"edit", kDir | kCut, Access::kNone, "edit [-d DIR] [--cut] N R",
     N_("Changes record R of category N in place: on a terminal in $VISUAL, else\n"
        "$EDITOR, else editor or vi, as a page (line 1 the keyword, lines 2 to 18\n"
        "the record's lines); otherwise the new page comes from standard input.\n"
        "Text that does not fit is refused as by add and kept in a file.\n"),
     Edit},
    {"delete", kDir, Access::kWrites, "delete [-d DIR] N R",
     N_("Deletes record R of category N: the records after it move down by one,\n"
        "the memo files follow.\n"),
     Delete},
    {"help", kDir, Access::kNone, "help [COMMAND]", N_("The commands, or the help of one command.\n"), Help},
    {"__complete", kDir, Access::kNone, "__complete commands|options COMMAND|formats|categories",
     "", Complete, true},
};

const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

struct OptionHelp {
  unsigned bit;
  const char* names;  // as the completion offers them, blank-separated
  const char* shown;
  const char* what;   // message id
};
const OptionHelp kOptionHelp[] = {
    {kDir, "-d", "-d DIR", N_("the data directory (default $XDG_DATA_HOME/mervik, else\n"
                              "~/.local/share/mervik); import and add create a missing one")},
    {kCategory, "-c", "-c N", N_("category N (1 to 10) instead of all categories")},
    {kRange, "--range", "--range A-B", N_("records A to B of category N")},
    {kFormat, "--format", "--format F", N_("text, own or json")},
    {kDos, "--dos", "--dos", N_("the text export in the window's bytes (code page 437, CR LF)")},
    {kJson, "--json", "--json", N_("one JSON object a line (UTF-8) instead of tab-separated lines")},
    {kCut, "--cut", "--cut", N_("stores what fits: text too long cut, extra lines dropped, a missing\n"
                                "character as \"?\"")},
};

// Text indented by `blanks` on every line.
std::string Indented(const std::string& text, size_t blanks) {
  std::string out;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out += std::string(blanks, ' ') + text.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

// An option's lines of help: its name, then what it does from column 16.
std::string OptionLines(const OptionHelp& h) {
  std::string name = "  " + std::string(h.shown);
  name.resize(std::max<size_t>(name.size() + 2, 15), ' ');
  const std::string what = Indented(Tr(h.what), name.size());
  return name + what.substr(name.size());
}

std::string CommandHelp(const Command& c) {
  std::string text = Msg("Usage: mervik %1", {c.synopsis}) + "\n\n" + Indented(Tr(c.what), 2);
  std::string options;
  for (const OptionHelp& h : kOptionHelp)
    if ((c.options & h.bit) && c.run != Help) options += OptionLines(h);  // help takes -d only to ignore it
  if (!options.empty()) text += "\n" + std::string(Tr("Options:")) + "\n" + options;
  return text;
}

// The first words of a command's help, for the shells that show them.
std::string Summary(const Command& c) {
  std::string text = Tr(c.what);
  text = text.substr(0, text.find_first_of(".:(\n"));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

int Help(const Options& o, const DataDir&, const Io& io) {
  if (o.operands.size() > 1) throw UsageError(Tr("help takes one COMMAND"));
  if (o.operands.empty()) {
    Put(io.out, CommandLineUsage());
    return kDone;
  }
  const Command* c = FindCommand(o.operands[0]);
  if (!c || c->hidden) throw UsageError(Msg("unknown command '%1'", {o.operands[0]}));
  Put(io.out, CommandHelp(*c));
  return kDone;
}

// What the shells' completion asks: the commands, a command's options, the
// export formats, the categories with their titles (tab-separated).
int Complete(const Options& o, const DataDir&, const Io& io) {
  const std::string what = o.operands.empty() ? "" : o.operands[0];
  if (what == "commands") {
    for (const Command& c : kCommands)
      if (!c.hidden) Put(io.out, std::string(c.name) + "\t" + Summary(c) + "\n");
  } else if (what == "options" && o.operands.size() == 2 && FindCommand(o.operands[1])) {
    for (const OptionHelp& h : kOptionHelp)
      if (FindCommand(o.operands[1])->options & h.bit) {
        const std::string w = Tr(h.what);
        Put(io.out, std::string(h.names) + "\t" + w.substr(0, std::min({w.find('\n'), w.find(" ("), w.find(':')})) + "\n");
      }
  } else if (what == "formats") {
    Put(io.out, "text\t" + std::string(Tr("plain text")) + "\nown\t" + Tr("the category files") +
                    "\njson\t" + Tr("JSON Lines, every byte kept") + "\n");
  } else if (what == "categories") {
    // The data directory's titles where it can be read, else the built-in ones.
    try {
      const HeldDataDir d = OpenDataDir(o.dir, false, false);
      ReadTitles(&d);
    } catch (const std::exception&) {
      ReadTitles(nullptr);
    }
    for (int c = 1; c <= kCategories; ++c) Put(io.out, std::to_string(c) + "\t" + Title(c) + "\n");
  } else {
    throw UsageError(Tr("__complete needs commands, options COMMAND, formats or categories"));
  }
  return kDone;
}

// The option's value: "--opt=value", "-dDIR", or the next argument.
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
  auto allowed = [&](unsigned bit, const std::string& arg) {
    if (!(cmd.options & bit)) throw UsageError(Msg("%1 takes no option %2", {cmd.name, arg}));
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

// The command whose name is nearest to a mistyped one (one letter wrong,
// missing, extra or two swapped), for "did you mean".
const Command* NearestCommand(const std::string& word) {
  auto distance = [](const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
      for (size_t j = 1; j <= b.size(); ++j) {
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    return d[a.size()][b.size()];
  };
  if (word.size() > 32) return nullptr;
  for (const Command& c : kCommands)
    if (!c.hidden && distance(word, c.name) <= 2 && distance(word, c.name) < std::string(c.name).size()) return &c;
  return nullptr;
}

}  // namespace

bool IsCommand(const std::string& word) { return FindCommand(word) != nullptr; }

bool IsCommandLine(const std::string& word) {
  if (IsCommand(word)) return true;
  // A data directory for the window: one that exists, or a path.
  return !word.empty() && word[0] != '-' && word.find('/') == std::string::npos && !DirExists(word);
}

std::string CommandLineUsage() {
  std::string text = std::string(Tr("Commands (without a window; what they read and print is UTF-8):")) + "\n";
  for (const Command& c : kCommands)
    if (!c.hidden) text += "  mervik " + std::string(c.synopsis) + "\n" + Indented(Tr(c.what), 6);
  text += std::string(Tr("Options:")) + "\n";
  for (const OptionHelp& h : kOptionHelp) text += OptionLines(h);
  text += std::string(Tr("\"mervik help COMMAND\" or \"mervik COMMAND --help\" shows the help of one command.\n"
                         "Exit status: 0 done, 1 nothing found, 2 an error.")) + "\n";
  return text;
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
    case DirectoryLock::Result::kNoLocks:
      Put(err, "mervik: " +
                   Msg("the data directory %1 cannot be locked: nothing keeps another MERVIK from writing at the same time",
                       {d.path}) + "\n");
      break;
  }
}

}  // namespace

HeldDataDir OpenDataDir(const std::string& dir, bool writes, bool creates, std::FILE* err) {
  HeldDataDir d{DataDir(dir.empty() ? DefaultDataDir() : dir)};
  if (d.path.empty()) throw Failure(Tr("no data directory: HOME is not set; name one with -d DIR"));
  if (d.path.back() != '/') d.path += '/';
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
  } else if (notes) {
    // A note is put right only by whoever holds the run: one of a live
    // writer is its own, and what it covers is read as whole records.
    DirectoryLock repair;
    if (repair.Take(d.path, DirectoryLock::Holder::kCommand) == DirectoryLock::Result::kTaken) {
      DataDir held = d;
      held.path = repair.Path();
      UndoCutWrites(held);
    }
  }
  if (!writes) d.read = ReadHold(d.path);
  RemoveLeftovers(d.path);
  // As the window does at start: a pair a crash left half-written is put right
  // before anything is read from it.
  if (writes && notes) UndoCutWrites(d);
  g_run_path = d.path;
  g_shown_path = d.shown;
  return d;
}

int CommandLineMain(const std::vector<std::string>& args, std::FILE* in, std::FILE* out,
                    std::FILE* err) {
  ChooseLanguage();
  const Io io{in, out, err};
  FollowDeletesInMemos();
  const Command* cmd = args.empty() ? nullptr : FindCommand(args[0]);
  int status = kFailed;
  g_run_path = g_shown_path = "";
  try {
    if (!cmd) {
      if (args.empty()) throw UsageError(Tr("no command"));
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
