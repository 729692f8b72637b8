// The memo files: the hits of the last search with hits of each scope,
// A.tmp to J.tmp for the categories and O.tmp for all of them.
#include <cctype>
#include <cmath>
#include <optional>

#include "base/log.h"
#include "base/run_error.h"
#include "dos/directory.h"
#include "dos/dos.h"
#include "errors/errors.h"
#include "globals.h"
#include "kit/areas.h"
#include "search/search.h"
#include "search/search_core.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/state.h"
#include "ui/ui.h"

namespace {

constexpr int kDamaged = kErrPastEnd;
// Longest line kept when reading; a memo line is a quoted title or keyword.
constexpr size_t kMaxLine = 4096;
constexpr double kMaxWhole = 9007199254740991.0;  // 2^53 - 1: whole numbers read as reals stay exact

constexpr size_t kWriteChunk = 1 << 16;

// A line break inside a value would split the line, and byte 26 ends a text
// file for the reader: such bytes are written as a blank.
bool BreaksLine(char ch) { return ch == '\r' || ch == '\n' || ch == 26; }

// The text between the first and the last quote, so a value holding a quote
// comes back whole; a line without its closing quote runs to its end.
std::string QuotedItem(const std::string& line) {
  const size_t first = line.find('"');
  if (first == std::string::npos) return line;
  const size_t last = line.rfind('"');
  if (last == first) return line.substr(first + 1);
  return line.substr(first + 1, last - first - 1);
}

// A decimal number, blanks around it allowed; anything else is damage.
std::optional<double> Number(const std::string& line) {
  size_t i = 0;
  const size_t n = line.size();
  while (i < n && line[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
  double value = 0;
  int digits = 0;
  while (i < n && std::isdigit(static_cast<unsigned char>(line[i]))) {
    value = value * 10 + (line[i++] - '0');
    if (++digits > 12) return std::nullopt;
  }
  if (i < n && line[i] == '.') {
    double scale = 0.1;
    for (++i; i < n && std::isdigit(static_cast<unsigned char>(line[i])); ++i, ++digits) {
      value += (line[i] - '0') * scale;
      scale /= 10;
    }
  }
  while (i < n && line[i] == ' ') ++i;
  if (digits == 0 || i != n) return std::nullopt;
  return negative ? -value : value;
}

double ReadNumber(TextReader& in) {
  std::optional<double> value = Number(in.ReadLine(kMaxLine));
  if (!value) throw RunError(kDamaged, "memo: not a number");
  return *value;
}

int64_t ReadWhole(TextReader& in, double low) {
  const double value = ReadNumber(in);
  if (value != std::floor(value) || value < low || value > kMaxWhole)
    throw RunError(kDamaged, "memo: bad number");
  return static_cast<int64_t>(value);
}

}  // namespace

std::string MemoFileName(const DataDir& dir, int scope) {
  return dir.path + static_cast<char>(64 + scope) + ".tmp";
}

namespace {

// The memo file's lines for `term` and `hits`, handed to `out` in large
// pieces: a memo of many thousand hits is written in a few calls.
template <class Out>
void FormatMemo(const std::string& term, const std::vector<Hit>& hits, Out&& out) {
  std::string chunk;
  chunk.reserve(kWriteChunk + 1024);
  auto line = [&](const std::string& text) {
    chunk += text;
    chunk += "\r\n";
  };
  auto quoted = [&](const std::string& value) {
    chunk += '"';
    const size_t at = chunk.size();
    chunk += value;
    for (size_t i = at; i < chunk.size(); ++i)
      if (BreaksLine(chunk[i])) chunk[i] = ' ';
    chunk += "\"\r\n";
  };
  quoted(term);
  line(PlainNum(static_cast<double>(hits.size())));
  // The record number is also the target record; the text of each is made once.
  std::string categories[kCategories + 1];
  for (int c = 1; c <= kCategories; ++c) categories[c] = PlainNum(c);
  for (const Hit& hit : hits) {
    const std::string record = PlainNum(hit.record_no);
    const bool usual = hit.category >= 1 && hit.category <= kCategories;
    quoted(hit.title);
    line(record);
    quoted(hit.keyword);
    line(usual ? categories[hit.category] : PlainNum(hit.category));
    line(hit.target_record == hit.record_no ? record : PlainNum(hit.target_record));
    if (chunk.size() >= kWriteChunk) {
      out(chunk);
      chunk.clear();
    }
  }
  out(chunk);
}

struct Memo {
  std::string term;
  std::vector<Hit> hits;
};

Memo ReadMemo(const std::string& path) {
  TextReader in(path);
  Memo memo;
  memo.term = QuotedItem(in.ReadLine(kMaxLine));
  // The stored count is not trusted for room: hits are taken as the file
  // yields them, and a file that ends early raises 62 from the reader. A
  // memo whose hits were all deleted keeps its term with no hits.
  const double count = ReadNumber(in);
  if (count < 0) throw RunError(kDamaged, "memo: negative count");
  for (double i = 1; i <= count; ++i) {
    Hit hit;
    hit.title = QuotedItem(in.ReadLine(kMaxLine));
    hit.record_no = ReadWhole(in, -kMaxWhole);
    hit.keyword = FitField(QuotedItem(in.ReadLine(kMaxLine)), kKeywordLength);
    const int64_t category = ReadWhole(in, 1);
    if (category > kCategories) throw RunError(kDamaged, "memo: bad category");
    hit.category = int(category);
    hit.target_record = ReadWhole(in, 1);
    memo.hits.push_back(std::move(hit));
  }
  in.Close();
  return memo;
}

// After record `record` of `category` was deleted: its hits leave every
// memo file, the later records of the category move down by one. A damaged
// memo is left as it is (reading it reports the damage).
std::vector<FollowingFile> MemosAfterDelete(const std::string& dir, int category, long record) {
  std::vector<FollowingFile> files;
  for (int scope = 1; scope <= kScopeAllSearch; ++scope) {
    if (scope > kCategories && scope != kScopeAllSearch) continue;
    const std::string path = ResolvePath(dir + static_cast<char>(64 + scope) + ".tmp");
    if (!FileExists(path)) continue;
    Memo memo;
    try {
      memo = ReadMemo(path);
    } catch (const RunError&) {
      LogCaught("reading a memo file to follow a delete");
      continue;
    }
    bool changed = false;
    std::vector<Hit> kept;
    for (Hit& hit : memo.hits) {
      if (hit.category == category) {
        if (hit.record_no == record || hit.target_record == record) {
          changed = true;
          continue;
        }
        if (hit.record_no > record) --hit.record_no, changed = true;
        if (hit.target_record > record) --hit.target_record, changed = true;
      }
      kept.push_back(std::move(hit));
    }
    if (!changed) continue;
    FollowingFile file{path.substr(path.find_last_of('/') + 1), ""};
    FormatMemo(memo.term, kept, [&](const std::string& chunk) { file.bytes += chunk; });
    files.push_back(std::move(file));
  }
  return files;
}
const DeleteFollowerRegistration kMemosFollow{MemosAfterDelete};

}  // namespace

void FollowDeletesInMemos() { DeleteFollowerRegistration again{MemosAfterDelete}; }

void WriteMemoFile(const std::string& path) {
  const WriteHold hold(path);  // only into the directory the run locked
  TextWriter out(path, TextWriter::kReplace);
  FormatMemo(SearchTerm, HitList, [&](const std::string& chunk) { out.Raw(chunk); });
  out.Commit();
}

void ReadMemoFile(const std::string& path) {
  Memo memo = ReadMemo(path);
  SearchTerm = std::move(memo.term);
  HitList.swap(memo.hits);
  HitCount = static_cast<int64_t>(HitList.size());
}

void SaveMemo() {
  const std::string path = MemoFileName(DataPath, CurrentCategory);
  // A memo that cannot be written (a read-only or full disk) is reported
  // here, once, and the search goes on to show its hits: an archive on a
  // read-only medium can still be searched.
  try {
    WriteMemoFile(path);
    SetHidden(path);
  } catch (const RunError& e) {
    ShowErrorBox(e.number);
    KitMouseShow();   // the box returns with the pointer hidden once more
  }
}

bool LoadMemo() {
  const std::string path = MemoFileName(DataPath, CurrentCategory);
  if (KitDosCheck(2, path) != 0) {
    static const std::string kLine2 = Utf8ToCp437("      Temporäre Memodatei");
    // The box hides the pointer itself and returns it hidden; the kit counts
    // hides, so it is shown once more to leave it as it was.
    MessageBox(200, 100, "", kLine2, "        nicht vorhanden");
    KitMouseShow();
    return false;
  }
  ReadMemoFile(path);
  return true;
}
