// The plain-text export format: one block per record, read back by the import.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "exchange/engines.h"
#include "exchange/export_parts.h"
#include "text/cp437.h"

namespace {

const std::string kBlanks(kLineLength, ' ');
const std::string kZeros(kLineLength, '\0');

// Bytes written as blanks: zero bytes (untouched cells), and the bytes the
// import reads as a line end (CR, LF) or as the end of the file (26), so
// every file the export writes imports back whole.
bool WrittenAsBlank(char c) { return c == '\0' || c == '\n' || c == '\r' || c == 26; }

// Whether any of the n bytes is below 32. Most lines hold none: eight bytes
// at a time (a byte b < 32 makes b - 32 borrow into its top bit), so the
// byte-by-byte look is spared.
bool HasByteBelowBlank(const char* p, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kTops = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w - kOnes * ' ') & ~w & kTops) return true;
  }
  for (; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) < ' ') return true;
  return false;
}

// A field of exactly `width` bytes and its line end.
void AppendLine(std::string& out, const std::string& field, size_t width) {
  size_t start = out.size();
  size_t kept = std::min(width, field.size());
  out.resize(start + width + 2, ' ');
  char* p = out.data() + start;
  std::memcpy(p, field.data(), kept);
  if (HasByteBelowBlank(p, kept))
    for (char* q = p; q < p + kept; ++q)
      if (WrittenAsBlank(*q)) *q = ' ';
  p[width] = '\r';
  p[width + 1] = '\n';
}

// Only bytes written as blanks in the line's width.
bool IsBlankLine(const std::string& line) {
  size_t kept = std::min(line.size(), size_t(kLineLength));
  if (std::memcmp(line.data(), kBlanks.data(), kept) == 0 ||
      std::memcmp(line.data(), kZeros.data(), kept) == 0)
    return true;
  return std::all_of(line.begin(), line.begin() + std::ptrdiff_t(kept),
                     [](char c) { return c == ' ' || WrittenAsBlank(c); });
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
