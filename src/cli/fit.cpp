// The fit check of typed records.
#include "cli/fit.h"

#include "cli/language.h"
#include "text/cp437.h"

namespace {

// One field: each character (a letter with the marks that follow it)
// through the program's conversion, placed by the column it starts in.
void FitOneField(std::string utf8, int field, size_t width, bool cut, FittedRecord& fitted,
              std::string& out) {
  out.clear();
  utf8.erase(utf8.find_last_not_of(' ') + 1);  // trailing blanks are no text
  int column = 1;
  bool too_long = false;
  for (size_t i = 0; i < utf8.size();) {
    const size_t end = CharacterEnd(utf8, i);
    const std::string ch = utf8.substr(i, end - i);
    i = end;
    const FitPlace at{field, column};
    std::string stored;
    if (ch == "\t") {
      stored.assign(8 - out.size() % 8, ' ');  // as typed on a terminal: not worth a word
    } else if (static_cast<unsigned char>(ch[0]) < 0x20 || ch[0] == '\x7f') {
      stored = " ";
      fitted.replacements.push_back({at, ch.substr(0, 1), stored});
    } else {
      // The one conversion of outside text: composed, a look-alike or "?".
      Replacements r;
      stored = Utf8ToCp437Plain(ch, &r);
      if (r.missing > 0) {
        if (!cut)
          fitted.problems.push_back({at, N_("the code page lacks this character"), ch});
        else
          fitted.replacements.push_back({at, ch, Cp437ToUtf8(stored), true});
      } else if (r.count > 0) {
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
