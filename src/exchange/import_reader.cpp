#include "exchange/import_reader.h"

#include <cmath>

#include "host/run_error.h"
#include "text/cp437.h"

namespace {

constexpr int kErrPastEnd = 62;
constexpr char kEofByte = 26;
// Enough of a category line to find its first item; blanks before it beyond
// this are not looked at (the export writes one).
constexpr size_t kCategoryKeep = 4096;
// Enough to tell the end mark from any other line.
constexpr size_t kMarkKeep = 4;

}  // namespace

bool MemoryLines::AtEnd() { return pos_ >= bytes_.size() || bytes_[pos_] == kEofByte; }

std::string MemoryLines::ReadLine(size_t max_keep) {
  if (AtEnd()) throw RunError(kErrPastEnd, "memory lines");
  size_t start = pos_;
  while (pos_ < bytes_.size() && bytes_[pos_] != '\r' && bytes_[pos_] != '\n' &&
         bytes_[pos_] != kEofByte)
    ++pos_;
  std::string line = bytes_.substr(start, std::min(pos_ - start, max_keep));
  if (pos_ < bytes_.size() && bytes_[pos_] == '\r') {
    ++pos_;
    if (pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
  } else if (pos_ < bytes_.size() && bytes_[pos_] == '\n') {
    ++pos_;
  }
  return line;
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

int PlainTextRecords::ReadCategory() { return CategoryOfLine(source_.ReadLine(kCategoryKeep)); }

bool PlainTextRecords::ReadBody(RecordText& rec) {
  rec.keyword = FitField(source_.ReadLine(kKeywordLength), kKeywordLength);
  int i = 1;
  for (; i <= kLines; ++i) {
    std::string line = source_.ReadLine(kLineLength);
    if (IsEndMark(line)) break;
    rec.lines[i] = FitField(line, kLineLength);
  }
  bool closed = i <= kLines || IsEndMark(source_.ReadLine(kMarkKeep));
  for (; i <= kLines; ++i) rec.lines[i] = std::string(kLineLength, ' ');
  return closed;
}

void PlainTextRecords::SkipToEndMark() {
  while (!source_.AtEnd())
    if (IsEndMark(source_.ReadLine(kMarkKeep))) return;
}
