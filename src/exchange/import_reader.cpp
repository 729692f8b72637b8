#include "exchange/import_reader.h"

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
// skipped eight at a time: only a word holding a byte below 32 is looked into.
const char* FindLineEnd(const char* p, const char* end) {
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

bool HasHighByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

bool Utf8Verdict::Feed(std::string_view block, bool last) {
  if (invalid_ || stopped_) return false;
  const size_t mark = block.find(kEofByte);
  if (mark != std::string_view::npos) {
    block = block.substr(0, mark);
    stopped_ = last = true;
  }
  std::string text = carry_;
  text.append(block);
  carry_.clear();
  if (!last) {
    const size_t cut = CutSequenceStart(text);
    carry_ = text.substr(cut);
    text.resize(cut);
  }
  // Valid UTF-8 holds a byte above 127 only inside a multi-byte sequence.
  if (HasHighByte(text)) {
    if (LooksLikeUtf8(text))
      multi_ = true;
    else
      invalid_ = true;
  }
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
  if (!ended_ && (utf8_ ? FillUtf8() : Refill(buffer_) && !buffer_.empty())) return true;
  ended_ = true;
  return false;
}

// The next converted bytes into buffer_; a sequence cut at the end of what
// Refill gave waits for the rest.
bool LineSource::FillUtf8() {
  while (buffer_.empty()) {
    raw_.clear();
    const bool more = Refill(raw_);
    std::string text = std::move(carry_);
    carry_.clear();
    text += raw_;
    if (more) {
      const size_t cut = CutSequenceStart(text);
      carry_.assign(text, cut);
      text.resize(cut);
    }
    if (start_ && !text.empty()) {
      if (text.compare(0, 3, kByteOrderMark) == 0) text.erase(0, 3);
      start_ = false;
    }
    buffer_ = Utf8ToCp437Plain(text, '?');
    if (!more) break;
  }
  return !buffer_.empty();
}

void LineSource::ReadLine(std::string& line, size_t max_keep) {
  if (AtEnd()) throw RunError(kErrPastEnd, "text source");
  line.clear();
  for (;;) {
    if (pos_ == buffer_.size() && !Fill()) return;  // the last line, without an end
    const char* begin = buffer_.data() + pos_;
    const char* end = buffer_.data() + buffer_.size();
    const char* stop = FindLineEnd(begin, end);
    if (line.size() < max_keep) line.append(begin, std::min(size_t(stop - begin), max_keep - line.size()));
    pos_ = size_t(stop - buffer_.data());
    if (stop == end) continue;
    if (*stop == kEofByte) {
      ended_ = true;
      return;
    }
    ++pos_;
    if (*stop == '\r' && Peek() == '\n') ++pos_;
    return;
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

bool PlainTextRecords::ReadBody(RecordText& rec) {
  source_.ReadLine(rec.keyword, kKeywordLength);
  rec.keyword.resize(kKeywordLength, ' ');
  int i = 1;
  for (; i <= kLines; ++i) {
    source_.ReadLine(rec.lines[i], kLineLength);
    if (IsEndMark(rec.lines[i])) break;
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
