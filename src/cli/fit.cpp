// The fit check of typed records.
#include "cli/fit.h"

#include <cstddef>

#include "cli/language.h"
#include "text/cp437.h"

namespace {

// The length of the UTF-8 sequence that starts with byte b (1 for a stray
// byte, which the conversion reads as a character of its own).
size_t SequenceLength(unsigned char b) {
  if (b >= 0xF0 && b <= 0xF4) return 4;
  if (b >= 0xE0 && b < 0xF0) return 3;
  if (b >= 0xC2 && b < 0xE0) return 2;
  return 1;
}

// One field: each character through the program's conversion, placed by
// the column it starts in.
void FitOneField(std::string utf8, int field, size_t width, bool cut, FittedRecord& fitted,
              std::string& out) {
  out.clear();
  utf8.erase(utf8.find_last_not_of(' ') + 1);  // trailing blanks are no text
  int column = 1;
  bool too_long = false;
  for (size_t i = 0; i < utf8.size();) {
    size_t n = SequenceLength(static_cast<unsigned char>(utf8[i]));
    if (i + n > utf8.size()) n = 1;
    const std::string ch = utf8.substr(i, n);
    i += n;
    const FitPlace at{field, column};
    std::string stored;
    if (ch == "\t") {
      stored.assign(8 - out.size() % 8, ' ');  // as typed on a terminal: not worth a word
    } else if (static_cast<unsigned char>(ch[0]) < 0x20 || ch == "\x7f") {
      stored = " ";
      fitted.replacements.push_back({at, ch, stored});
    } else {
      // The one conversion of outside text: "?" for what has no look-alike.
      stored = Utf8ToCp437Plain(ch);
      if (stored == "?" && ch != "?") {
        if (!cut) fitted.problems.push_back({at, N_("the code page lacks this character"), ch});
      } else if (Cp437ToUtf8(stored) != ch) {
        fitted.replacements.push_back({at, ch, Cp437ToUtf8(stored)});
      }
    }
    if (out.size() + stored.size() > width && !too_long) {
      too_long = true;
      if (!cut)
        fitted.problems.push_back(
            {{field, int(width) + 1}, field == 0 ? N_("the keyword is longer than 60 characters")
                                                 : N_("the line is longer than 78 characters"), ""});
    }
    out += stored;
    ++column;
  }
  if (out.size() > width) out.resize(width);
}

bool Blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

}  // namespace

FittedRecord FitRecord(const std::string& keyword, const std::vector<std::string>& lines, bool cut) {
  FittedRecord fitted;
  fitted.record.Clear();
  FitOneField(keyword, 0, kKeywordLength, cut, fitted, fitted.record.keyword);
  if (!cut && fitted.record.keyword.find_first_not_of(' ') == std::string::npos)
    fitted.problems.push_back({{0, 1}, N_("the keyword is empty"), ""});
  size_t used = lines.size();
  while (used > 0 && Blank(lines[used - 1])) --used;
  if (used > size_t(kLines) && !cut) fitted.problems.push_back({{kLines + 1, 1}, N_("more than 17 lines"), ""});
  for (size_t k = 0; k < used && k < size_t(kLines); ++k)
    FitOneField(lines[k], int(k) + 1, kLineLength, cut, fitted, fitted.record.lines[k + 1]);
  return fitted;
}
