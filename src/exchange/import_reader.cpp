#include "exchange/import_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "host/run_error.h"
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

}  // namespace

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
  if (!ended_ && Refill(buffer_) && !buffer_.empty()) return true;
  ended_ = true;
  return false;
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
    : file_(path, 1, true), length_(file_.Length()), block_(std::max<size_t>(block, 1)) {}

bool FileLines::Refill(std::string& bytes) {
  if (offset_ >= length_) return false;
  size_t n = size_t(std::min<int64_t>(int64_t(block_), length_ - offset_));
  bytes.resize(n);
  file_.ReadMany(offset_ + 1, int64_t(n), bytes.data());
  offset_ += int64_t(n);
  return true;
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
