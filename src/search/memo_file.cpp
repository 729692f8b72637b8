// The memo file's format: the hits of the last search with hits of each
// scope, A.tmp to J.tmp for the categories and O.tmp for all of them; the
// writer a search fills as it goes, and the follower of a delete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/run_error.h"
#include "dos/directory.h"
#include "dos/dos.h"
#include "globals.h"
#include "search/engine.h"
#include "store/store.h"
#include "text/cp437.h"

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
std::string_view QuotedItem(std::string_view line) {
  const size_t first = line.find('"');
  if (first == std::string_view::npos) return line;
  const size_t last = line.rfind('"');
  if (last == first) return line.substr(first + 1);
  return line.substr(first + 1, last - first - 1);
}

// A line that QuotedItem and AppendQuoted give back unchanged.
bool Quoted(std::string_view line) { return line.size() >= 2 && line.front() == '"' && line.back() == '"'; }

// A decimal number, blanks around it allowed; anything else is damage.
std::optional<double> Number(std::string_view line) {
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

// The bytes before the first CR, LF or byte 26 among s[0, n).
size_t LineEnd(const char* s, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), eof = _mm_set1_epi8(26);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const int hits = _mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, eof)));
    if (hits) return i + size_t(__builtin_ctz(unsigned(hits)));
  }
#endif
  while (i < n && s[i] != '\r' && s[i] != '\n' && s[i] != 26) ++i;
  return i;
}

// The lines of a memo file, read in large blocks, ended as TextReader ends
// them: at CR LF, a lone CR or a lone LF, after 64 KB at the latest; byte 26
// ends the file, and reading past the end raises 62.
class MemoLines {
 public:
  // From byte `from` on (the start of a line).
  explicit MemoLines(const std::string& path, int64_t from = 0)
      : file_(path, 1, true), length_(file_.Length()), offset_(std::min(from, length_)) {}

  // The next line without its end; at most max_keep bytes of it are kept.
  const std::string& Line(size_t max_keep) {
    if (Peek() < 0) throw RunError(kErrPastEnd, file_.Path());
    line_.clear();
    size_t read = 0;
    for (;;) {
      if (Peek() < 0) break;
      const char* s = buffer_.data() + pos_;
      const size_t limit = std::min(end_ - pos_, kLongestLine - read);
      const size_t i = LineEnd(s, limit);
      if (line_.size() < max_keep) line_.append(s, std::min(i, max_keep - line_.size()));
      pos_ += i;
      read += i;
      if (i == limit && read < kLongestLine) continue;   // the block ended inside the line
      const int c = Peek();   // a line end, the end mark, or the first byte after 64 KB
      crlf_ = false;
      whole_ = read <= max_keep && c >= 0 && (c == '\r' || c == '\n');
      if (c == '\n') {
        ++pos_;
      } else if (c == '\r') {
        ++pos_;
        crlf_ = Peek() == '\n';
        if (crlf_) ++pos_;
      }
      break;
    }
    return line_;
  }
  // Whether the last line ended in CR LF and was kept whole.
  bool PlainLine() const { return crlf_ && whole_; }

 private:
  static constexpr size_t kLongestLine = 65536;
  static constexpr size_t kBlock = 1 << 16;

  // The next byte, -1 at the end or at byte 26.
  int Peek() {
    if (ended_) return -1;
    if (pos_ == end_) {
      if (offset_ >= length_) return -1;
      end_ = size_t(std::min<int64_t>(int64_t(kBlock), length_ - offset_));
      file_.ReadMany(offset_ + 1, int64_t(end_), buffer_.data());
      offset_ += int64_t(end_);
      pos_ = 0;
    }
    if (buffer_[pos_] == 26) {
      ended_ = true;
      return -1;
    }
    return static_cast<unsigned char>(buffer_[pos_]);
  }

  RecordFile file_;
  int64_t length_, offset_ = 0;
  std::vector<char> buffer_ = std::vector<char>(kBlock);
  size_t pos_ = 0, end_ = 0;
  bool ended_ = false, crlf_ = false, whole_ = false;
  std::string line_;
};

double NumberOf(std::string_view line) {
  std::optional<double> value = Number(line);
  if (!value) throw RunError(kDamaged, "memo: not a number");
  return *value;
}

double ReadNumber(MemoLines& in) { return NumberOf(in.Line(kMaxLine)); }

int64_t WholeOf(std::string_view line, double low) {
  const double value = NumberOf(line);
  if (value != std::floor(value) || value < low || value > kMaxWhole)
    throw RunError(kDamaged, "memo: bad number");
  return static_cast<int64_t>(value);
}

}  // namespace

std::string MemoFileName(const DataDir& dir, int scope) {
  return dir.path + static_cast<char>(64 + scope) + ".tmp";
}

namespace {

// A value between quotes on a line of its own; bytes that would break the
// line are blanks.
void AppendQuoted(std::string& out, std::string_view value) {
  out += '"';
  const size_t at = out.size();
  out += value;
  // Most values hold no such byte: they are looked for 16 at a time.
  for (size_t i = at + LineEnd(value.data(), value.size()); i < out.size(); ++i)
    if (BreaksLine(out[i])) out[i] = ' ';
  out += "\"\r\n";
}

void AppendLine(std::string& out, const std::string& text) {
  out += text;
  out += "\r\n";
}

// A whole number as PlainNum writes it (all its digits).
void AppendLine(std::string& out, int64_t number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, end);
  out += "\r\n";
}

// The term and the count, the memo's first two lines.
std::string MemoHead(const std::string& term, double count) {
  std::string head;
  AppendQuoted(head, term);
  AppendLine(head, PlainNum(count));
  return head;
}

// One hit's five lines. The record number is also the target record.
void AppendHit(std::string& out, std::string_view title, int64_t record, std::string_view keyword, int category,
               int64_t target) {
  AppendQuoted(out, title);
  AppendLine(out, record);
  AppendQuoted(out, keyword);
  AppendLine(out, category);
  AppendLine(out, target);
}

// The digits PlainNum writes for a whole number.
std::string_view Digits(int64_t number, char (&room)[24]) {
  return std::string_view(room, size_t(std::to_chars(room, room + sizeof room, number).ptr - room));
}

// The next hit of a memo (after its head) into `hit`, its five lines as
// they stand into `raw`; a damaged hit raises 62. True when the hit
// written anew gives back exactly `raw`.
bool ReadHit(MemoLines& in, Hit& hit, std::string& raw) {
  raw.clear();
  raw.reserve(5 * (kMaxLine + 2));   // the views below stay valid
  bool plain = true;
  auto line = [&] {
    const std::string& l = in.Line(kMaxLine);
    plain = plain && in.PlainLine();
    const size_t at = raw.size();
    raw += l;
    raw += "\r\n";
    return std::string_view(raw).substr(at, l.size());
  };
  char room[24];
  const std::string_view title = line();
  hit.title.assign(QuotedItem(title));
  const std::string_view record = line();
  hit.record_no = WholeOf(record, -kMaxWhole);
  const std::string_view keyword = line();
  const std::string_view item = QuotedItem(keyword);
  hit.keyword.assign(item.substr(0, kKeywordLength));
  hit.keyword.resize(kKeywordLength, ' ');
  const std::string_view category = line();
  const int64_t number = WholeOf(category, 1);
  if (number > kCategories) throw RunError(kDamaged, "memo: bad category");
  hit.category = int(number);
  const std::string_view target = line();
  hit.target_record = WholeOf(target, 1);
  return plain && Quoted(title) && Quoted(keyword) && item.size() == size_t(kKeywordLength) &&
         record == Digits(hit.record_no, room) && category == Digits(hit.category, room) &&
         target == Digits(hit.target_record, room);
}

// Reads a memo's head: its term, and the count of the hits that follow.
// The stored count is not trusted for room: hits are taken as the file
// yields them, and a file that ends early raises 62 from the reader. A
// memo whose hits were all deleted keeps its term with no hits.
double ReadHead(MemoLines& in, std::string& term) {
  term = QuotedItem(in.Line(kMaxLine));
  const double count = ReadNumber(in);
  if (count < 0) throw RunError(kDamaged, "memo: negative count");
  return count;
}

// The memo file's lines for `term` and `hits`, handed to `out` in large
// pieces: a memo of many thousand hits is written in a few calls.
template <class Out>
void FormatMemo(const std::string& term, const PickEntries& hits, Out&& out) {
  std::string chunk = MemoHead(term, static_cast<double>(hits.Count()));
  chunk.reserve(kWriteChunk + 1024);
  for (int k = 1; k <= hits.Count(); ++k) {
    const PickEntry hit = hits.At(k);
    AppendHit(chunk, hit.title, hit.record_no, hit.keyword, hit.category, hit.target_record);
    if (chunk.size() >= kWriteChunk) {
      out(chunk);
      chunk.clear();
    }
  }
  out(chunk);
}

// What a delete leaves of a memo: the term, the hits kept and whether any
// hit changed.
struct Followed {
  std::string term;
  long kept = 0;
  bool changed = false;
};

// After record `record` of `category` was deleted: its hits leave the memo,
// the later records of the category move down by one. The memo is read a
// block at a time and the kept hits' lines go to `out` in pieces, so no
// memo is ever held whole.
template <class Out>
Followed FollowDelete(const std::string& path, int category, long record, Out&& out) {
  MemoLines in(path);
  Followed f;
  const double count = ReadHead(in, f.term);
  std::string chunk, raw;
  chunk.reserve(kWriteChunk + 1024);
  Hit hit;
  for (double i = 1; i <= count; ++i) {
    bool same = ReadHit(in, hit, raw);
    if (hit.category == category) {
      if (hit.record_no == record || hit.target_record == record) {
        f.changed = true;
        continue;
      }
      if (hit.record_no > record) --hit.record_no, f.changed = true, same = false;
      if (hit.target_record > record) --hit.target_record, f.changed = true, same = false;
    }
    ++f.kept;
    // A hit as this program writes it, and not renumbered, goes on as it stands.
    if (same)
      chunk += raw;
    else
      AppendHit(chunk, hit.title, hit.record_no, hit.keyword, hit.category, hit.target_record);
    if (chunk.size() >= kWriteChunk) {
      out(chunk);
      chunk.clear();
    }
  }
  out(chunk);
  return f;
}

// A whole number as this program writes it at s[at, n), ended by CR LF:
// an optional minus, 1 to 12 digits, no leading zero. Moves at past it.
bool PlainWhole(const char* s, size_t n, size_t& at, int64_t& value) {
  const size_t sign = at < n && s[at] == '-' ? 1 : 0;
  size_t i = at + sign;
  int64_t v = 0;
  for (; i < n && i - at - sign < 13 && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + (s[i] - '0');
  const size_t digits = i - at - sign;
  if (digits == 0 || digits > 12 || (s[at + sign] == '0' && (digits > 1 || sign)) || i + 2 > n || s[i] != '\r' ||
      s[i + 1] != '\n')
    return false;
  value = sign ? -v : v;
  at = i + 2;
  return true;
}

// The hit at s[0, n) when it stands as this program writes it (what ReadHit
// calls the same): five lines, each ended by CR LF and at most kMaxLine
// bytes, title and keyword (60 bytes) in quotes, record, category (1 to
// 10) and target (1 on) in their own digits. Its length, 0 for any other.
size_t PlainHit(const char* s, size_t n, int64_t& record, int64_t& category, int64_t& target) {
  const size_t title = LineEnd(s, std::min(n, kMaxLine + 1));
  if (title > kMaxLine || title < 2 || title + 2 > n || s[0] != '"' || s[title - 1] != '"' || s[title] != '\r' ||
      s[title + 1] != '\n')
    return 0;
  size_t at = title + 2;
  if (!PlainWhole(s, n, at, record)) return 0;
  constexpr size_t kQuoted = size_t(kKeywordLength) + 2;
  if (at + kQuoted + 2 > n || s[at] != '"' || s[at + kQuoted - 1] != '"' || s[at + kQuoted] != '\r' ||
      s[at + kQuoted + 1] != '\n' || LineEnd(s + at, kQuoted) != kQuoted)
    return 0;
  at += kQuoted + 2;
  if (!PlainWhole(s, n, at, category) || category < 1 || category > kCategories) return 0;
  if (!PlainWhole(s, n, at, target) || target < 1) return 0;
  return at;
}

// A delete that takes only the memo's last hits: every hit before the first
// it changes stands as this program writes it and stays, and every hit from
// there on goes. The memo is then cut in place after its last kept hit, with
// its head written anew (the count in as many digits), and holds the bytes
// FollowDelete writes.
enum class Follow { kNone, kCut, kRewrite };
struct CutPlan {
  Follow follow = Follow::kRewrite;
  int64_t before = 0, after = 0;
  std::string head;
};

constexpr size_t kLongestHit = 5 * (kMaxLine + 2);

// Where a walk over the hits the delete keeps as they stand ended: after
// `hits` of them, at byte `end` of the file; `stopped` when a hit there is
// not such a hit (else the walk reached its bound).
struct Walk {
  int64_t hits = 0, end = 0;
  bool stopped = false;
};

// The hits from byte `from` (where a hit starts) for as long as they start
// before `until`, at most `most`, read into `block` a part at a time.
Walk WalkKept(const RecordFile& file, int64_t length, int64_t from, int64_t until, double most, int category,
              long record, std::span<char> block) {
  int64_t start = from;     // the file's byte at block[0]
  size_t pos = 0, end = 0;  // what is looked at, what was read
  Walk w;
  for (;;) {
    if (start + int64_t(pos) >= until || double(w.hits) >= most) break;
    // A part is read on once fewer than a whole hit's bytes are left.
    if (end - pos < kLongestHit && start + int64_t(end) < length) {
      std::memmove(block.data(), block.data() + pos, end - pos);
      start += int64_t(pos);
      end -= pos;
      pos = 0;
      const int64_t n = std::min<int64_t>(int64_t(block.size() - end), length - (start + int64_t(end)));
      file.ReadMany(start + int64_t(end) + 1, n, block.data() + end);
      end += size_t(n);
    }
    int64_t number = 0, group = 0, aim = 0;
    const size_t used = PlainHit(block.data() + pos, end - pos, number, group, aim);
    if (used == 0 || (group == category && (number >= record || aim >= record))) {
      w.stopped = true;
      break;
    }
    pos += used;
    ++w.hits;
  }
  w.end = start + int64_t(pos);
  return w;
}

// The first hit as this program writes it that starts in [from, until) at
// the start of a line: where a part of a memo written by this program
// begins its hits (a quoted line, a number, a quoted keyword line of 62
// bytes and two numbers are met at a hit's start only); -1 for none.
int64_t FirstHitIn(const RecordFile& file, int64_t length, int64_t from, int64_t until, std::span<char> block) {
  const int64_t at = std::max<int64_t>(0, from - 2);
  const int64_t n = std::min<int64_t>(int64_t(std::min(block.size(), 2 * kLongestHit + 2)), length - at);
  file.ReadMany(at + 1, n, block.data());
  int64_t number = 0, group = 0, aim = 0;
  for (int64_t p = from - at; at + p < until && p < n; ++p) {
    if (at + p > 0 && (p < 2 || block[size_t(p - 2)] != '\r' || block[size_t(p - 1)] != '\n')) continue;
    if (PlainHit(block.data() + p, size_t(n - p), number, group, aim) > 0) return at + p;
  }
  return -1;
}

// The walk over a whole memo's hits: for a large memo on the scanning
// threads, a part of the file each, each part from its first hit to the
// next part's; the parts' walks make the one walk from the first hit on
// where each ends where the next begins (else, or with too few threads,
// the one walk is made here).
Walk WalkMemo(const RecordFile& file, int64_t length, int64_t body, double count, int category, long record) {
  constexpr int64_t kPart = int64_t(1) << 20;
  const int64_t parts = (length - body + kPart - 1) / kPart;
  const int helpers = int(std::min<int64_t>(SearchWorkers() - 1, parts - 1));
  if (helpers > 0) {
    struct Part {
      int64_t first = -1;
      Walk walk;
    };
    std::vector<Part> found(static_cast<size_t>(parts));
    // Left as they come: each is first touched by the thread that reads into it.
    const size_t each = size_t(kPart) + 2 * kLongestHit;
    const std::unique_ptr<char[]> blocks(new char[each * (size_t(helpers) + 1)]);
    std::atomic<int64_t> next{0};
    std::atomic<int> taken{0};
    std::atomic<bool> failed{false};
    OnScanThreads(helpers, [&] {
      const std::span<char> block(blocks.get() + each * size_t(taken.fetch_add(1)), each);
      try {
        for (int64_t k; (k = next.fetch_add(1)) < parts && !failed.load();) {
          const int64_t from = body + k * kPart, until = std::min(length, from + kPart);
          Part& part = found[size_t(k)];
          part.first = k == 0 ? from : FirstHitIn(file, length, from, until, block);
          if (part.first >= 0) part.walk = WalkKept(file, length, part.first, until, count, category, record, block);
        }
      } catch (const RunError&) {
        failed.store(true);   // the one walk meets the error again
      }
    });
    Walk all;
    all.end = body;
    bool joined = !failed.load();
    for (int64_t k = 0; joined && k < parts && !all.stopped && double(all.hits) < count; ++k) {
      const Part& part = found[size_t(k)];
      if (part.first != all.end) {
        // The part begins its hits where the one before did not end them.
        joined = part.first < 0 && all.end >= std::min(length, body + (k + 1) * kPart);
        continue;
      }
      all.hits += part.walk.hits;
      all.end = part.walk.end;
      all.stopped = part.walk.stopped;
    }
    if (joined) {
      if (double(all.hits) > count) {
        all.hits = int64_t(count);   // the walk past the count: nothing the delete changes
        all.stopped = false;
      }
      return all;
    }
  }
  const std::unique_ptr<char[]> block(new char[size_t(kPart) + 2 * kLongestHit]);
  return WalkKept(file, length, body, length, count, category, record, {block.get(), size_t(kPart) + 2 * kLongestHit});
}

CutPlan PlanCut(const std::string& path, int category, long record) {
  CutPlan plan;
  struct stat st;
  // A link is replaced by the rewrite, not written through.
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return plan;
  MemoLines in(path);
  std::string term;
  const double count = ReadHead(in, term);
  const std::string head = MemoHead(term, count);
  RecordFile file(path, 1, true);
  const int64_t length = file.Length();
  if (length < int64_t(head.size()) || count != std::floor(count)) return plan;
  std::string start(head.size(), '\0');
  file.ReadMany(1, int64_t(head.size()), start.data());
  if (start != head) return plan;   // a head of its own: written anew
  const Walk kept = WalkMemo(file, length, int64_t(head.size()), count, category, record);
  if (double(kept.hits) >= count) {
    plan.follow = Follow::kNone;
    return plan;
  }
  // From the first hit the delete changes on, every hit must go.
  MemoLines rest(path, kept.end);
  Hit hit;
  std::string raw;
  for (double i = double(kept.hits); i < count; ++i) {
    ReadHit(rest, hit, raw);
    if (hit.category != category || (hit.record_no != record && hit.target_record != record)) return plan;
  }
  plan.head = MemoHead(term, double(kept.hits));
  if (plan.head.size() != head.size() || plan.head.size() > 128) return plan;
  plan.follow = Follow::kCut;
  plan.before = length;
  plan.after = kept.end;
  return plan;
}

// Every memo file of `dir` that the delete changes: a first pass finds the
// new length, the delete's writing a second pass. A damaged memo, or one
// that cannot be read, is left as it is (reading it reports the damage).
std::vector<FollowingFile> MemosAfterDelete(const std::string& dir, int category, long record) {
  std::vector<FollowingFile> files;
  for (int scope = 1; scope <= kScopeAllSearch; ++scope) {
    if (scope > kCategories && scope != kScopeAllSearch) continue;
    const std::string path = ResolvePath(dir + static_cast<char>(64 + scope) + ".tmp");
    int64_t body = 0;
    Followed f;
    try {
      if (!FileExists(path)) continue;
      const CutPlan plan = PlanCut(path, category, record);
      if (plan.follow == Follow::kNone) continue;
      if (plan.follow == Follow::kCut) {
        FollowingFile cut{path.substr(path.find_last_of('/') + 1), plan.after, {}, plan.before, plan.head};
        files.push_back(std::move(cut));
        continue;
      }
      f = FollowDelete(path, category, record, [&](const std::string& chunk) { body += int64_t(chunk.size()); });
    } catch (const RunError&) {
      LogCaught("reading a memo file to follow a delete");
      continue;
    }
    if (!f.changed) continue;
    std::string head = MemoHead(f.term, static_cast<double>(f.kept));
    const int64_t length = int64_t(head.size()) + body;
    files.push_back({path.substr(path.find_last_of('/') + 1), length,
                     [path, category, record, head = std::move(head)](const FollowingFile::Out& out) {
                       out(head);
                       FollowDelete(path, category, record, out);
                     },
                     -1, {}});
  }
  return files;
}
const DeleteFollowerRegistration kMemosFollow{MemosAfterDelete};

}  // namespace

void FollowDeletesInMemos() { DeleteFollowerRegistration again{MemosAfterDelete}; }

void WriteMemoFile(const std::string& path, const std::string& term, const PickEntries& hits) {
  const WriteHold hold(path);  // only into the directory the run locked
  TextWriter out(path, TextWriter::kReplace);
  FormatMemo(term, hits, [&](const std::string& chunk) { out.Raw(chunk); });
  out.Commit();
}

Memo ReadMemoFile(const std::string& path) {
  MemoLines in(path);
  Memo memo;
  const double count = ReadHead(in, memo.term);
  std::string raw;
  Hit hit;
  for (double i = 1; i <= count; ++i) {
    ReadHit(in, hit, raw);
    memo.hits.Add(hit);
  }
  return memo;
}

namespace {
// The lines kept in memory before the memo file is begun, and the bytes
// written between two starts of the writeback.
constexpr size_t kPendingBytes = size_t(1) << 20;
constexpr int64_t kWritebackBytes = int64_t(16) << 20;
}  // namespace

MemoWriter::MemoWriter(std::string path, std::string term, const std::string* titles, const int64_t* counts,
                       int scope, size_t pending)
    : path_(std::move(path)), term_(std::move(term)), pending_bytes_(pending > 0 ? pending : kPendingBytes) {
  if (titles)
    for (int c = 1; c <= kCategories; ++c) titles_[c] = titles[c];
  if (counts)
    for (int c = 1; c <= kCategories; ++c) {
      before_[c] = total_;
      if (scope == kScopeAllSearch || scope == c) total_ += std::max<int64_t>(0, counts[c]);
    }
  // The old memo's cache given back while the search runs: its replace
  // then frees only its blocks.
  ForgetCache(path_);
}

MemoWriter::~MemoWriter() = default;

void MemoWriter::Prepare(HitBlock& block, size_t from) const {
  const std::string& title = titles_[block.category];
  for (int i = int(from); i < block.Count(); ++i) {
    const int64_t r = block.records[size_t(i)];
    AppendHit(block.prepared, title, r, std::string_view(block.Keyword(i), kKeywordLength), block.category, r);
  }
}

// The new file begun, with room for the head the count is foretold to need:
// the hits so far in the share of the records scanned so far.
void MemoWriter::Place(int64_t scanned) {
  int64_t expected = count_;
  if (total_ > 0 && scanned > 0 && scanned < total_)
    expected = std::min(count_ + (total_ - scanned), int64_t(double(count_) * double(total_) / double(scanned) + 0.5));
  head_room_ = MemoHead(term_, static_cast<double>(std::max<int64_t>(expected, count_))).size();
  out_ = std::make_unique<TextWriter>(path_, TextWriter::kReplace);
  out_->Raw(std::string(head_room_, ' '));
}

void MemoWriter::Take(const HitBlock& block) {
  if (failure_) return;
  count_ += block.Count();
  // The lines go to the file in writes of kPendingBytes or more.
  pending_ += block.prepared;
  if (pending_.size() < pending_bytes_) return;
  try {
    if (!out_) Place(before_[block.category] + block.records.back());
    out_->Raw(pending_);
    unsynced_ += int64_t(pending_.size());
    pending_.clear();
    if (unsynced_ >= kWritebackBytes) {
      out_->StartWriteback();
      unsynced_ = 0;
    }
  } catch (const RunError&) {
    failure_ = std::current_exception();
    out_.reset();
  }
}

void MemoWriter::Commit() {
  if (failure_) std::rethrow_exception(failure_);
  if (count_ == 0) return;
  const std::string head = MemoHead(term_, static_cast<double>(count_));
  if (!out_) {
    TextWriter out(path_, TextWriter::kReplace);
    out.Raw(head);
    out.Raw(pending_);
    out.Commit();
    return;
  }
  out_->Raw(pending_);
  if (head.size() == head_room_) {
    out_->WriteAt(0, head);
    out_->Commit();
  } else {
    // The count came out longer or shorter than foretold: the lines once
    // more, from the first file (its name dropped; the new one takes it).
    out_->Flush();
    const int body = dup(out_->Descriptor());
    if (body < 0) RaiseErrno(errno, path_);
    out_.reset();
    try {
      TextWriter out(path_, TextWriter::kReplace);
      out.Raw(head);
      out.CopyFrom(body, int64_t(head_room_));
      out.Commit();
    } catch (...) {
      close(body);
      throw;
    }
    close(body);
    return;
  }
  out_.reset();
}
