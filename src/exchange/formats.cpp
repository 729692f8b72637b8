// The plain-text export format: one block per record, read back by the import.
#include <algorithm>
#include <string>

#include "exchange/exchange.h"
#include "text/cp437.h"

namespace {

// Exactly `width` bytes, zero bytes as blanks (the file holds no zero bytes).
std::string BlankField(const std::string& text, size_t width) {
  std::string out = FitField(text, width);
  std::replace(out.begin(), out.end(), '\0', ' ');
  return out;
}

bool IsBlankLine(const std::string& line) {
  return line.find_first_not_of(' ') == std::string::npos;
}

}  // namespace

std::string FormatTextRecord(int category, const RecordText& rec) {
  std::string lines[kLines + 1];
  int last = 0;  // the last line holding anything but blanks
  for (int i = 1; i <= kLines; ++i) {
    lines[i] = BlankField(rec.lines[i], kLineLength);
    if (!IsBlankLine(lines[i])) last = i;
  }
  std::string out = NumText(category) + "\r\n" + BlankField(rec.keyword, kKeywordLength) + "\r\n";
  out.reserve(out.size() + size_t(last) * (kLineLength + 2) + 5);
  for (int i = 1; i <= last; ++i) out += lines[i] + "\r\n";
  out += "EOF\r\n";
  return out;
}
