// The commands that move records in and out: export and import.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// A record's fields as stored, compactly and losslessly: each field without
// the run of fill bytes that ends it, the lines after the last that holds
// anything else left out, the import filling them up again. The fill is the
// blank, or byte 0 (named in "fill") where the record ends its fields in
// zero bytes, as the window leaves the cells never typed in.
void AppendJsonRecord(std::string& out, int category, long record, const RecordText& rec,
                      const std::string& title) {
  const std::string* fields[kLines + 1] = {&rec.keyword};
  for (int i = 1; i <= kLines; ++i) fields[i] = &rec.lines[i];
  auto tail = [](const std::string& f, char c) { return f.size() - (f.find_last_not_of(c) + 1); };
  size_t zeros = 0, blanks = 0;
  for (const std::string* f : fields) {
    zeros += tail(*f, '\0');
    blanks += tail(*f, ' ');
  }
  const char fill = zeros > blanks ? '\0' : ' ';
  auto kept = [&](const std::string& f) { return std::string_view(f).substr(0, f.size() - tail(f, fill)); };
  int last = kLines;
  while (last > 0 && kept(*fields[last]).empty()) --last;
  out += "{\"category\":";
  out += std::to_string(category);
  out += ",\"title\":";
  out += title;
  out += ",\"record\":";
  out += std::to_string(record);
  out += ",\"keyword\":";
  AppendJsonBytes(out, kept(rec.keyword));
  out += ",\"lines\":[";
  for (int i = 1; i <= last; ++i) {
    if (i > 1) out += ',';
    AppendJsonBytes(out, kept(rec.lines[i]));
  }
  out += fill == '\0' ? "],\"fill\":\"\\u0000\"}\n" : "]}\n";
}

// JSON Lines handed to `put`: one object per record, in blocks of about a megabyte.
void ExportJson(const std::vector<Span>& spans, const DataDir& d, const std::function<void(const std::string&)>& put) {
  constexpr size_t kBlock = 1 << 20;
  std::string block;
  block.reserve(kBlock + 64 * 1024);
  auto flush = [&] {
    if (!block.empty()) put(block);
    block.clear();
  };
  for (const Span& s : spans) {
    CategoryPair pair(d, s.category, true);
    PairReader reader(pair, s.last);
    const std::string title = JsonString(Title(s.category));
    RecordText rec;
    for (long n = s.first; n <= s.last; ++n) {
      reader.Read(n, rec);
      AppendJsonRecord(block, s.category, n, rec, title);
      if (block.size() >= kBlock) flush();
    }
  }
  flush();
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

// A source that is a pipe (standard input, a FIFO) copied into a file of its
// own, so that it is judged and read as a file is, in bounded memory. The
// file has no name from the start (or loses it at once), so a run killed
// while reading leaves nothing behind. More than kSpoolLimit bytes are
// refused rather than fill the temporary folder.
class SpooledInput {
 public:
  static constexpr int64_t kSpoolLimit = int64_t(4) << 30;

  // `name`: the source, as messages name it; `limit`: the bytes it may take.
  explicit SpooledInput(std::string name, int64_t limit = kSpoolLimit) : name_(std::move(name)), limit_(limit) {
    fd_ = UnnamedTemporary(dir_, "import");
  }
  ~SpooledInput() { Close(); }
  SpooledInput(const SpooledInput&) = delete;
  SpooledInput& operator=(const SpooledInput&) = delete;

  // The whole of `in` up to the byte 26, which ends every text source.
  void CopyText(std::FILE* in) {
    std::vector<char> block(64 * 1024);
    for (size_t n; (n = std::fread(block.data(), 1, block.size(), in)) > 0;) {
      const char* end = static_cast<const char*>(std::memchr(block.data(), 26, n));
      Append(block.data(), end ? size_t(end - block.data()) + 1 : n);
      if (end) return;
    }
    if (std::ferror(in)) RaiseErrno(errno ? errno : EIO, name_);
  }
  void Append(const char* bytes, size_t n) {
    if (total_ + int64_t(n) > limit_)
      throw Failure(Msg("%1 holds more than %2 GiB; give a file as SOURCE", {name_, std::to_string(limit_ >> 30)}));
    for (size_t done = 0; done < n;) {
      const ssize_t w = write(fd_, bytes + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) RaiseErrno(w < 0 ? errno : EIO, dir_ + " (" + Tr("standard input copied for reading") + ")");
      done += size_t(w);
    }
    total_ += int64_t(n);
  }
  // The copy, by a name that reopens it.
  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  std::string name_, dir_;
  int64_t limit_;
  int fd_ = -1;
  int64_t total_ = 0;
};

// A JSON line as a record, or why it is not one (in the run's language),
// and what fitting it changed.
struct JsonImported {
  int category = 0;
  char fill = ' ';   // what the fields are filled up with
  RecordText record;  // its fields as read, not yet filled up to their widths
  std::string error;
  FitNotes notes;
};

// The bytes of a field: what the program's export wrote byte for byte, other
// text converted (StoreJsonText); at most `width` characters as written, a
// look-alike that makes it longer cut as in the text import. The one
// conversion of a JSON field; `stored` is room used again.
bool FieldOfJson(std::string_view text, const char* name, size_t width, JsonText& stored, std::string& field,
                 std::string& error, FitNotes& notes) {
  Replacements r;
  StoreJsonText(text, r, stored);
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
  field.swap(stored.bytes);
  return true;
}

// The members of a line's object that make a record, gathered as the reader
// goes (no tree is built), judged once the line is known to be JSON.
class RecordEvents : public JsonEvents {
 public:
  void Reset() {
    depth_ = 0;
    top_ = Seen::kNone;
    category_ = keyword_ = lines_ = fill_ = Seen::kNone;
    keyword_error_.clear();
    item_error_.clear();
    items_ = 0;
    fill_char_ = 0;
    member_ = Member::kOther;
    notes_ = {};
  }

  // The record, or the first fault, in the order the members are judged.
  void Judge(JsonImported& r) {
    r.error.clear();
    if (top_ != Seen::kObject) {
      r.error = Tr("not a JSON object");
      return;
    }
    const long c = category_ == Seen::kNumber ? WholeNumber(category_number_) : -1;
    if (c < 1 || c > kCategories) {
      r.error = Tr("\"category\" must be a number from 1 to 10");
      return;
    }
    r.category = int(c);
    // The byte the fields are filled up with: a blank unless "fill" says 0.
    char fill = ' ';
    if (fill_ != Seen::kNone) {
      if (fill_ != Seen::kString || (fill_char_ != ' ' && fill_char_ != '\0')) {
        r.error = Tr("\"fill\" must be \" \" or \"\\u0000\"");
        return;
      }
      fill = fill_char_;
    }
    r.fill = fill;
    r.notes = notes_;
    if (keyword_ != Seen::kString) {
      r.error = Msg("\"%1\" must be a string", {"keyword"});
      return;
    }
    if (!keyword_error_.empty()) {
      r.error = keyword_error_;
      return;
    }
    if (lines_ != Seen::kNone && (lines_ != Seen::kArray || items_ > kLines)) {
      r.error = Tr("\"lines\" must be an array of at most 17 strings");
      return;
    }
    if (!item_error_.empty()) {
      r.error = item_error_;
      return;
    }
    // Swapped, not copied: both sides keep their room for the next line.
    r.record.keyword.swap(keyword_bytes_);
    for (int i = 1; i <= kLines; ++i) {
      if (lines_ == Seen::kArray && i <= items_)
        r.record.lines[i].swap(line_bytes_[i]);
      else
        r.record.lines[i].clear();
    }
  }

  void BeginObject() override { Open(Seen::kObject); }
  void BeginArray() override { Open(Seen::kArray); }
  void EndObject() override { --depth_; }
  void EndArray() override { --depth_; }
  void Key(std::string_view key) override {
    if (depth_ != 1) return;
    member_ = key == "category" ? Member::kCategory
              : key == "keyword" ? Member::kKeyword
              : key == "lines"   ? Member::kLines
              : key == "fill"    ? Member::kFill
                                 : Member::kOther;
  }
  void String(std::string_view text) override {
    if (InLines()) {
      Item();
      if (items_ <= kLines && item_error_.empty())
        FieldOfJson(text, "lines", kLineLength, stored_, line_bytes_[items_], item_error_, notes_);
      return;
    }
    if (Seen* seen = Top(Seen::kString)) {
      if (seen == &keyword_) FieldOfJson(text, "keyword", kKeywordLength, stored_, keyword_bytes_, keyword_error_, notes_);
      if (seen == &fill_) fill_char_ = text.size() == 1 ? text[0] : 'x';  // one byte: ASCII
    }
  }
  void Number(std::string_view number) override {
    if (InLines()) return NotAString();
    if (Seen* seen = Top(Seen::kNumber); seen == &category_) category_number_.assign(number);
  }
  void Boolean(bool) override { Other(); }
  void Null() override { Other(); }

 private:
  enum class Seen { kNone, kObject, kArray, kString, kNumber, kOther };
  enum class Member { kOther, kCategory, kKeyword, kLines, kFill };

  bool InLines() const { return depth_ == 2 && member_ == Member::kLines && lines_ == Seen::kArray; }
  void Item() { ++items_; }
  void NotAString() {
    Item();
    if (items_ <= kLines && item_error_.empty()) item_error_ = Msg("\"%1\" must be a string", {"lines"});
  }
  // A value at the top (depth 0) or as a member of the top object (depth 1):
  // what it is noted for the member; the member's note, or null.
  Seen* Top(Seen what) {
    if (depth_ == 0) {
      top_ = what;
      return nullptr;
    }
    if (depth_ != 1) return nullptr;
    Seen* seen = member_ == Member::kCategory ? &category_
                 : member_ == Member::kKeyword ? &keyword_
                 : member_ == Member::kLines   ? &lines_
                 : member_ == Member::kFill    ? &fill_
                                               : nullptr;
    if (seen) *seen = what;
    return seen;
  }
  void Other() {
    if (InLines()) return NotAString();
    Top(Seen::kOther);
  }
  void Open(Seen what) {
    if (InLines()) NotAString();
    else Top(what);
    ++depth_;
  }

  int depth_ = 0;
  Member member_ = Member::kOther;
  Seen top_ = Seen::kNone, category_ = Seen::kNone, keyword_ = Seen::kNone, lines_ = Seen::kNone,
       fill_ = Seen::kNone;
  std::string category_number_, keyword_bytes_, keyword_error_, item_error_;
  std::string line_bytes_[kLines + 1];
  JsonText stored_;
  FitNotes notes_;
  int items_ = 0;
  char fill_char_ = 0;
};

// Reads the lines of a source one after the other, its buffers used again.
class JsonRecords {
 public:
  void Read(std::string_view line, JsonImported& r) {
    JsonError syntax;
    events_.Reset();
    if (!reader_.Read(line, events_, syntax)) {
      r.error = Msg("column %1: %2", {std::to_string(syntax.column), Tr(syntax.what)});
      return;
    }
    events_.Judge(r);
  }

 private:
  JsonReader reader_;
  RecordEvents events_;
};

// The lines of a JSON Lines source, read a large block at a time. A record's
// line is a few kilobytes; one longer than kLongest is reported as soon as
// that much of it is read, so memory stays bounded and a source without line
// ends is not read on.
class JsonLines {
 public:
  static constexpr size_t kLongest = 1 << 20;
  explicit JsonLines(std::FILE* f) : f_(f), block_(kLongest) {}
  // The next line that is not blank (valid until the next call); false at
  // the end. too_long: the line is longer than kLongest.
  bool Next(std::string_view& line, long& number, bool& too_long) {
    for (;;) {
      too_long = false;
      if (!Line(line, too_long)) return false;
      number = ++line_;
      if (too_long || line.find_first_not_of(" \t\r") != std::string_view::npos) return true;
    }
  }

 private:
  bool Line(std::string_view& line, bool& too_long) {
    carry_.clear();
    bool any = false;
    for (;;) {
      if (pos_ == end_ && !Fill()) {
        line = carry_;
        return any;
      }
      any = true;
      const char* begin = block_.data() + pos_;
      const size_t left = end_ - pos_;
      const char* newline = static_cast<const char*>(std::memchr(begin, '\n', left));
      const size_t n = newline ? size_t(newline - begin) : left;
      if (carry_.size() + n > kLongest) {
        too_long = true;
        return true;
      }
      pos_ += n + (newline ? 1 : 0);
      if (newline && carry_.empty()) {
        line = std::string_view(begin, n);
        return true;
      }
      carry_.append(begin, n);
      if (newline) {
        line = carry_;
        return true;
      }
    }
  }
  bool Fill() {
    pos_ = 0;
    end_ = std::fread(block_.data(), 1, block_.size(), f_);
    if (end_ == 0 && std::ferror(f_)) RaiseErrno(errno ? errno : EIO, Tr("the import source"));
    return end_ > 0;
  }

  std::FILE* f_;
  std::vector<char> block_;
  size_t pos_ = 0, end_ = 0;
  std::string carry_;  // a line that runs over the end of a block
  long line_ = 0;
};

using OwnedFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The checked records of a JSON source, kept compactly in a spool until
// every line is known to be good: per record its line in the source, its
// category and fill byte,
// then of the keyword and each line its length as read (the fill up to
// its width put back when it is read) and those bytes. Written and read in blocks of whole records, each block
// after its length.
class RecordSpool {
 public:
  RecordSpool(const std::string& name, int64_t limit) : spool_(name, limit) {}

  // `line`: where the record stands in the source; its fields no wider than
  // they are stored.
  void Put(const JsonImported& r, long line) {
    block_.append(reinterpret_cast<const char*>(&line), sizeof line);
    block_ += char(r.category);
    block_ += r.fill;
    auto field = [&](const std::string& f) {
      block_ += char(f.size());
      block_ += f;
    };
    field(r.record.keyword);
    for (int i = 1; i <= kLines; ++i) field(r.record.lines[i]);
    if (block_.size() >= kBlock) Flush();
  }
  // After the last Put: the records back, in order, to take(record, line).
  template <class F>
  void ForEach(F&& take) {
    Flush();
    OwnedFile in(std::fopen(spool_.Path().c_str(), "rb"), std::fclose);
    if (!in) RaiseErrno(errno, spool_.Path());
    JsonImported r;
    for (uint32_t size; std::fread(&size, sizeof size, 1, in.get()) == 1;) {
      block_.resize(size);
      if (std::fread(block_.data(), 1, size, in.get()) != size) RaiseErrno(errno ? errno : EIO, spool_.Path());
      for (size_t at = 0; at < block_.size();) {
        long line;
        std::memcpy(&line, block_.data() + at, sizeof line);
        at += sizeof line;
        r.category = static_cast<unsigned char>(block_[at]);
        const char fill = block_[at + 1];
        at += 2;
        auto field = [&](std::string& f, size_t width) {
          const size_t n = static_cast<unsigned char>(block_[at]);
          f.assign(block_, at + 1, n);
          f.resize(width, fill);
          at += 1 + n;
        };
        field(r.record.keyword, kKeywordLength);
        for (int i = 1; i <= kLines; ++i) field(r.record.lines[i], kLineLength);
        take(r, line);
      }
    }
    if (std::ferror(in.get())) RaiseErrno(errno ? errno : EIO, spool_.Path());
  }

 private:
  static constexpr size_t kBlock = 1 << 20;
  void Flush() {
    if (block_.empty()) return;
    const uint32_t size = uint32_t(block_.size());
    spool_.Append(reinterpret_cast<const char*>(&size), sizeof size);
    spool_.Append(block_.data(), block_.size());
    block_.clear();
  }
  SpooledInput spool_;
  std::string block_;
};

// Every line is checked before the first record is stored: a source with a
// fault stores nothing. The source is read once (a pipe as well as a file);
// its records wait in a spool meanwhile. `limit`: the bytes the spool may
// take (a pipe's, for the temporary folder; a file's is smaller than the file).
int64_t ImportJson(std::FILE* f, const std::string& name, const DataDir& d, int64_t limit, QuietImport& report) {
  RecordSpool spool(name, limit);
  int64_t checked = 0;
  {
    JsonLines lines(f);
    JsonRecords records;
    JsonImported r;
    std::string_view line;
    long number = 0;
    bool too_long = false;
    while (lines.Next(line, number, too_long)) {
      if (!too_long) records.Read(line, r);
      if (too_long || !r.error.empty())
        throw Failure(Msg("%1, line %2: %3; nothing is imported",
                          {name, std::to_string(number), too_long ? std::string(Tr("the line is too long")) : r.error}));
      spool.Put(r, number);
      // a line of the source is a record: both places are its number
      report.Fitted(++checked, {r.notes.cut_lines, number, r.notes.replaced, number, r.notes.missing, number});
    }
  }
  AppendRun run(d, d.path);  // all the records, or none after a kill
  int64_t imported = 0;
  try {
    spool.ForEach([&](const JsonImported& r, long number) {
      run.Append(r.category, r.record, {imported + 1, number});
      ++imported;
    });
    run.Commit();
  } catch (RunError& e) {
    // A failure keeps the records before the first one not stored, and names it.
    if (const auto& stop = run.Stopped(); stop && stop->category)
      e.detail = SourceRecord(stop->place.record, stop->place.line) + (e.detail.empty() ? "" : ": " + e.detail);
    throw;
  }
  return imported;
}

bool IsFifo(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A source named on the command line: standard input ("-"), a FIFO (both
// read through a copy), or a regular file; a device is refused, as it may
// never end.
struct OpenedSource {
  std::FILE* f = nullptr;
  OwnedFile owned{nullptr, std::fclose};
  bool pipe = false;
  std::string name;
};
OpenedSource OpenSource(const std::string& source, const Io& io) {
  OpenedSource s;
  s.name = source == "-" ? std::string(Tr("standard input")) : source;
  if (source == "-") {
    s.f = io.in;
    s.pipe = true;
    return s;
  }
  struct stat st;
  if (stat(source.c_str(), &st) != 0) RaiseErrno(errno, source);
  s.pipe = S_ISFIFO(st.st_mode);
  if (!s.pipe && !S_ISREG(st.st_mode)) RaiseErrno(S_ISDIR(st.st_mode) ? EISDIR : ENXIO, source);
  s.owned.reset(std::fopen(source.c_str(), "rb"));
  if (!s.owned) RaiseErrno(errno, source);
  s.f = s.owned.get();
  return s;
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
    const OpenedSource in = OpenSource(source, io);
    imported = ImportJson(in.f, in.name, d, in.pipe ? SpooledInput::kSpoolLimit : INT64_MAX, report);
  } else {
    std::optional<SpooledInput> spool;
    if (source == "-" || IsFifo(source)) {
      const OpenedSource in = OpenSource(source, io);
      spool.emplace(in.name);
      spool->CopyText(in.f);
    }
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
