// The plain-text export format: one block per record, read back by the import.
#include <algorithm>
#include <string>

#include "exchange/exchange.h"
#include "exchange/export_parts.h"
#include "text/cp437.h"

namespace {

// A field of exactly `width` bytes and its line end; zero bytes become
// blanks, so the file holds none.
void AppendLine(std::string& out, const std::string& field, size_t width) {
  size_t start = out.size();
  size_t kept = std::min(width, field.size());
  out.append(field, 0, kept);
  out.append(width - kept, ' ');
  std::replace(out.begin() + std::ptrdiff_t(start), out.end(), '\0', ' ');
  out += "\r\n";
}

// Only blanks (or zero bytes, which are blanks too) in the field's width.
bool IsBlankLine(const std::string& line) {
  size_t kept = std::min(line.size(), size_t(kLineLength));
  for (size_t i = 0; i < kept; ++i)
    if (line[i] != ' ' && line[i] != '\0') return false;
  return true;
}

}  // namespace

void AppendTextRecord(std::string& out, const std::string& category_text, const RecordText& rec) {
  int last = kLines;  // the last line holding anything but blanks
  while (last > 0 && IsBlankLine(rec.lines[last])) --last;
  out += category_text;
  out += "\r\n";
  AppendLine(out, rec.keyword, kKeywordLength);
  for (int i = 1; i <= last; ++i) AppendLine(out, rec.lines[i], kLineLength);
  out += "EOF\r\n";
}

std::string FormatTextRecord(int category, const RecordText& rec) {
  std::string out;
  AppendTextRecord(out, NumText(category), rec);
  return out;
}
