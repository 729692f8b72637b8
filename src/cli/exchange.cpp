// The commands that move records in and out: export and import.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "cli/commands.h"
#include "cli/json.h"
#include "cli/json_text.h"
#include "cli/language.h"
#include "dos/dos.h"
#include "exchange/engines.h"
#include "exchange/import_reader.h"
#include "store/store.h"
#include "text/cp437.h"

namespace cli {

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

// JSON Lines handed to `put`: one object per record.
void ExportJson(const std::vector<Span>& spans, const DataDir& d, const std::function<void(const std::string&)>& put) {
  for (const Span& s : spans) {
    CategoryPair pair(d, s.category, true);
    PairReader reader(pair, s.last);
    RecordText rec;
    for (long n = s.first; n <= s.last; ++n) {
      reader.Read(n, rec);
      put(JsonRecord(s.category, n, rec));
    }
  }
}

// How a file target is written: the file is written beside itself and
// renamed over the old one only once it is whole and on disk, so a full
// disk or a failing write leaves the old file as it was. A device or a pipe
// named as the target is written straight.
TextWriter::Mode TargetMode(const std::string& path) {
  struct stat st {};
  const bool special = stat(ResolvePath(path).c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  return special ? TextWriter::kCreate : TextWriter::kReplace;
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
  struct stat st {};
  if (target == "-") {
    job.out = io.out;
  } else if (!own && io.out_to && stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // A pipe or a device waits on its reader: written as standard output
    // is, once the hold on the data directory is gone.
    *io.out_to = target;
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
  std::optional<TextWriter> file;
  if (exported > 0 && !own && !job.out) {
    RefuseDataDirectoryTarget(d.path, job.TextPath());
    file.emplace(job.TextPath(), TargetMode(job.TextPath()));
    job.writer = &*file;
  }
  if (o.format == Format::kJson) {
    const std::string name = Tr("standard output");
    ExportJson(spans, d, [&](const std::string& line) {
      if (file)
        file->Raw(line);
      else if (std::fwrite(line.data(), 1, line.size(), job.out) != line.size())
        RaiseErrno(errno ? errno : EIO, name);
    });
  } else {
    QuietExport report(own);
    for (const Span& s : spans) {
      job.category = s.category;
      job.first = s.first;
      job.last = s.last;
      RunExport(job, report);
    }
  }
  if (file) file->Commit();
  if (exported == 0) {
    Put(io.err, "mervik: " + std::string(Tr("no records to export")) + "\n");
    return kNothingFound;
  }
  Put(io.err, "mervik: " + MsgN("%1 record exported", "%1 records exported", exported, {std::to_string(exported)}) + "\n");
  return kDone;
}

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
    missing.Add(notes.missing, n, notes.first_missing_line);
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
    unsigned long N() const { return static_cast<unsigned long>(count); }
    std::string Where() const {
      return Msg("the first in record %1 (line %2 of the source)", {std::to_string(record), std::to_string(line)});
    }
  };
  long damaged = 0;
  Tally cut, replaced, missing;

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
    std::string dir;
    fd_ = UnnamedTemporary(dir, "import");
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

// A JSON line as a record, or why it is not one (in the run's language),
// and what fitting it changed.
struct JsonImported {
  int category = 0;
  RecordText record;
  std::string error;
  FitNotes notes;
};

// The bytes of a field: what the program's export wrote byte for byte, other
// text converted (StoredJsonText); at most `width` characters as written, a
// look-alike that makes it longer cut as in the text import.
bool FieldOfJson(const JsonValue* v, const char* name, size_t width, std::string& field, std::string& error,
                 FitNotes& notes) {
  if (!v || v->type != JsonValue::Type::kString) {
    error = Msg("\"%1\" must be a string", {name});
    return false;
  }
  Replacements r;
  JsonText stored = StoredJsonText(v->text, r);
  if (stored.characters > width) {
    error = Msg("\"%1\" is longer than %2 characters", {name, std::to_string(width)});
    return false;
  }
  notes.replaced += r.count;
  notes.missing += r.missing;
  if (stored.bytes.size() > width) {
    ++notes.cut_lines;
    stored.bytes.resize(width);
  }
  field = std::move(stored.bytes);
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
  if (!FieldOfJson(v->Member("keyword"), "keyword", kKeywordLength, r.record.keyword, r.error, r.notes)) return r;
  const JsonValue* lines = v->Member("lines");
  if (lines && (lines->type != JsonValue::Type::kArray || lines->items.size() > size_t(kLines))) {
    r.error = Tr("\"lines\" must be an array of at most 17 strings");
    return r;
  }
  for (int i = 1; i <= kLines; ++i) {
    const bool given = lines && size_t(i) <= lines->items.size();
    if (!given) {
      r.record.lines[i].assign(kLineLength, ' ');
    } else if (!FieldOfJson(&lines->items[size_t(i) - 1], "lines", kLineLength, r.record.lines[i], r.error,
                            r.notes)) {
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
int64_t ImportJson(std::FILE* f, const std::string& name, const DataDir& d, QuietImport& report) {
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
      // a line of the source is a record: both places are its number
      report.Fitted(imported, {r.notes.cut_lines, number, r.notes.replaced, number, r.notes.missing, number});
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
    imported = ImportJson(f.get(), spool ? Tr("standard input") : source, d, report);
  } else {
    std::unique_ptr<SpooledInput> spool;
    if (source == "-") spool = std::make_unique<SpooledInput>(io.in);
    FileLines lines(spool ? spool->Path() : source);  // UTF-8 or code page 437, as it finds
    imported = ImportText(lines, d.path, report, d.path);
  }
  const auto say = [&io](const std::string& text) { Put(io.err, "mervik: " + text + "\n"); };
  if (report.cut.count)
    say(MsgN("%1 line cut to 60 or 78 characters, %2", "%1 lines cut to 60 or 78 characters, %2", report.cut.N(),
             {std::to_string(report.cut.count), report.cut.Where()}));
  if (report.replaced.count)
    say(MsgN("%1 character the code page lacks stored as a look-alike, %2",
             "%1 characters the code page lacks stored as look-alikes, %2", report.replaced.N(),
             {std::to_string(report.replaced.count), report.replaced.Where()}));
  if (report.missing.count)
    say(MsgN("%1 character with no look-alike stored as \"?\", %2",
             "%1 characters with no look-alike stored as \"?\", %2", report.missing.N(),
             {std::to_string(report.missing.count), report.missing.Where()}));
  Put(io.err, "mervik: " + MsgN("%1 record imported", "%1 records imported", static_cast<unsigned long>(imported), {std::to_string(imported)}) + "\n");
  return report.damaged ? kFailed : kDone;
}


}  // namespace cli
