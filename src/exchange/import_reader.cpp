#include "exchange/import_reader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/run_error.h"
#include "text/cp437.h"

namespace {

constexpr char kEofByte = 26;
// Enough of a category line to find its first item; blanks before it beyond
// this are not looked at (the export writes one).
constexpr size_t kCategoryKeep = 4096;
// Enough to tell the end mark from any other line.
constexpr size_t kMarkKeep = 4;

bool IsLineEnd(char c) { return c == '\r' || c == '\n' || c == kEofByte; }

// The first CR, LF or end-of-file byte in [p, end), else end. Text bytes are
// skipped sixteen at a time where the machine has the instructions for it,
// else eight at a time: only a word holding a byte below 32 is looked into.
const char* FindLineEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), eof = _mm_set1_epi8(kEofByte);
  while (end - p >= 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, lf), _mm_cmpeq_epi8(b, cr)), _mm_cmpeq_epi8(b, eof));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(unsigned(mask));
    p += 16;
  }
#endif
  constexpr uint64_t kLow = 0x2020202020202020ull, kHigh = 0x8080808080808080ull;
  for (;;) {
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if ((w - kLow) & ~w & kHigh) break;
      p += 8;
    }
    const char* word_end = end - p >= 8 ? p + 8 : end;
    for (; p < word_end; ++p)
      if (IsLineEnd(*p)) return p;
    if (p == end) return end;
  }
}

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Where a UTF-8 sequence cut off by the end of `text` starts (text.size()
// when the last sequence is whole or no sequence at all).
size_t CutSequenceStart(std::string_view text) {
  for (size_t k = 1; k <= 3 && k <= text.size(); ++k) {
    const auto b = static_cast<unsigned char>(text[text.size() - k]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return length > k ? text.size() - k : text.size();
  }
  return text.size();
}

}  // namespace

bool Utf8Verdict::Feed(std::string_view block, bool last) {
  if (invalid_ || stopped_) return false;
  const size_t mark = block.find(kEofByte);
  if (mark != std::string_view::npos) {
    block = block.substr(0, mark);
    stopped_ = last = true;
  }
  auto judge = [this](std::string_view text) {
    const Utf8Shape shape = Utf8ShapeOf(text);
    invalid_ = invalid_ || !shape.valid;
    multi_ = multi_ || shape.multi;
  };
  if (!carry_.empty()) {
    // The rest of a sequence cut at the end of the last block.
    const auto lead = static_cast<unsigned char>(carry_[0]);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    const size_t take = std::min(length - carry_.size(), block.size());
    carry_.append(block.substr(0, take));
    block.remove_prefix(take);
    if (carry_.size() < length && !last) return true;
    judge(carry_);
    carry_.clear();
  }
  const size_t cut = last ? block.size() : CutSequenceStart(block);
  judge(block.substr(0, cut));
  carry_.assign(block.substr(cut));
  return !invalid_ && !stopped_;
}

int LineSource::Peek() {
  if (ended_ || (pos_ == buffer_.size() && !Fill())) return -1;
  if (buffer_[pos_] == kEofByte) {
    ended_ = true;
    return -1;
  }
  return static_cast<unsigned char>(buffer_[pos_]);
}

bool LineSource::Fill() {
  pos_ = 0;
  buffer_.clear();
  // Only the start of a UTF-8 source needs a look; after it the bytes are used as they come.
  if (!ended_ && (utf8_ && start_ ? FillUtf8() : Refill(buffer_) && !buffer_.empty())) return true;
  ended_ = true;
  return false;
}

// The first bytes of a UTF-8 source into buffer_, a byte-order mark at its
// start skipped (also when it comes in more than one piece). Lines are
// converted when they are whole: the bytes that end a line never occur
// inside a multi-byte sequence, and no character converts to them.
bool LineSource::FillUtf8() {
  for (bool more = true; more;) {
    raw_.clear();
    more = Refill(raw_);
    buffer_ += raw_;
    if (start_) {
      if (more && buffer_.size() < 3 && std::string_view(kByteOrderMark).starts_with(buffer_)) continue;
      if (buffer_.compare(0, 3, kByteOrderMark) == 0) buffer_.erase(0, 3);
      start_ = false;
    }
    if (!buffer_.empty()) return true;
  }
  return false;
}

namespace {

// More than blanks (or zero bytes, which read as blanks) in [p, end).
bool HasContent(const char* p, const char* end) {
  return std::any_of(p, end, [](char c) { return c != ' ' && c != '\0'; });
}

}  // namespace

void LineSource::ReadLine(std::string& line, size_t max_keep) {
  if (AtEnd()) throw RunError(kErrPastEnd, "the source ends inside a record");
  ++line_number_;
  cut_ = false;
  replaced_ = missing_ = 0;
  // UTF-8 is kept raw up to what max_keep characters can take and converted
  // once the line is whole, straight from the buffer when it lies there.
  std::string& raw = utf8_ ? raw_line_ : line;
  const size_t keep = utf8_ ? max_keep * 4 + 64 : max_keep;
  raw.clear();
  for (;;) {
    if (pos_ == buffer_.size() && !Fill()) {  // the last line, without an end
      if (utf8_) Convert(line, raw, max_keep);
      return;
    }
    const char* begin = buffer_.data() + pos_;
    const char* end = buffer_.data() + buffer_.size();
    const char* stop = FindLineEnd(begin, end);
    if (stop != end && ends_ == Ends::kUnknown && *stop != kEofByte)
      ends_ = *stop == '\r' ? Ends::kCarriageReturn : Ends::kAny;
    // In a source of CR lines an LF alone is a character of the line.
    const bool inner = stop != end && *stop == '\n' && ends_ == Ends::kCarriageReturn;
    const char* piece_end = inner ? stop + 1 : stop;
    const size_t n = size_t(piece_end - begin);
    const size_t take = raw.size() < keep ? std::min(n, keep - raw.size()) : 0;
    if (take < n && !cut_) cut_ = HasContent(begin + take, piece_end);
    pos_ = size_t(piece_end - buffer_.data());
    if (stop == end || inner) {
      raw.append(begin, take);
      continue;
    }
    if (utf8_) {
      if (raw.empty()) {
        Convert(line, std::string_view(begin, take), max_keep);
      } else {
        raw.append(begin, take);
        Convert(line, raw, max_keep);
      }
    } else {
      raw.append(begin, take);
    }
    if (*stop == kEofByte) {
      ended_ = true;
      return;
    }
    ++pos_;
    if (*stop == '\r' && Peek() == '\n') ++pos_;
    return;
  }
}

void LineSource::Convert(std::string& line, std::string_view utf8, size_t max_keep) {
  line.clear();
  Replacements r;
  AppendUtf8LineAsCp437(line, utf8, &r);
  replaced_ = r.count;
  missing_ = r.missing;
  if (line.size() > max_keep) {
    cut_ = cut_ || HasContent(line.data() + max_keep, line.data() + line.size());
    line.resize(max_keep);
  }
}

FileLines::FileLines(const std::string& path, size_t block)
    : file_(path, 1, true), length_(file_.Length()), block_(std::max<size_t>(block, 1)) {
  // The whole file is looked at before its first line is read; a file of
  // code page 437 text usually shows itself at its first umlaut.
  Utf8Verdict verdict;
  std::string bytes;
  for (int64_t at = 0; at < length_;) {
    const size_t n = size_t(std::min<int64_t>(int64_t(block_), length_ - at));
    bytes.resize(n);
    file_.ReadMany(at + 1, int64_t(n), bytes.data());
    at += int64_t(n);
    if (!verdict.Feed(bytes, at >= length_)) break;
  }
  if (verdict.IsUtf8()) ReadAsUtf8();
}

bool FileLines::Refill(std::string& bytes) {
  if (offset_ >= length_) return false;
  size_t n = size_t(std::min<int64_t>(int64_t(block_), length_ - offset_));
  bytes.resize(n);
  file_.ReadMany(offset_ + 1, int64_t(n), bytes.data());
  offset_ += int64_t(n);
  return true;
}

MemoryLines::MemoryLines(std::string bytes) : bytes_(std::move(bytes)) {
  Utf8Verdict verdict;
  verdict.Feed(bytes_, true);
  if (verdict.IsUtf8()) ReadAsUtf8();
}

bool MemoryLines::Refill(std::string& bytes) {
  if (given_) return false;
  given_ = true;
  bytes.swap(bytes_);
  return true;
}

int CategoryOfLine(const std::string& line) {
  size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) return 0;
  size_t comma = line.find(',', start);
  std::string item = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
  if (item.size() > 3) return 0;
  double value = NumValue(item);
  if (value < 1 || value > kCategories) return 0;
  return int(std::lround(value));
}

bool IsEndMark(const std::string& line) { return line.size() == 3 && UpperCase(line) == "EOF"; }

int PlainTextRecords::ReadCategory() {
  source_.ReadLine(line_, kCategoryKeep);
  return CategoryOfLine(line_);
}

void PlainTextRecords::Note() {
  if (source_.LineCut() && notes_.cut_lines++ == 0) notes_.first_cut_line = source_.LineNumber();
  if (source_.LineReplaced() > 0) {
    if (notes_.replaced == 0) notes_.first_replaced_line = source_.LineNumber();
    notes_.replaced += source_.LineReplaced();
  }
  if (source_.LineMissing() > 0) {
    if (notes_.missing == 0) notes_.first_missing_line = source_.LineNumber();
    notes_.missing += source_.LineMissing();
  }
}

bool PlainTextRecords::ReadBody(RecordText& rec) {
  notes_ = {};
  source_.ReadLine(rec.keyword, kKeywordLength);
  Note();
  rec.keyword.resize(kKeywordLength, ' ');
  int i = 1;
  for (; i <= kLines; ++i) {
    source_.ReadLine(rec.lines[i], kLineLength);
    if (IsEndMark(rec.lines[i])) break;
    Note();
    rec.lines[i].resize(kLineLength, ' ');
  }
  bool closed = i <= kLines;
  if (!closed) {
    source_.ReadLine(line_, kMarkKeep);
    closed = IsEndMark(line_);
  }
  for (; i <= kLines; ++i) rec.lines[i].assign(kLineLength, ' ');
  return closed;
}

void PlainTextRecords::SkipToEndMark() {
  while (!source_.AtEnd()) {
    source_.ReadLine(line_, kMarkKeep);
    if (IsEndMark(line_)) return;
  }
}
