// JSON strings into code page bytes.
#include "cli/json_text.h"

#include "cli/json.h"
#include "text/compose.h"

JsonText StoredJsonText(const std::u32string& text, Replacements& replaced) {
  JsonText out;
  for (size_t k = 0; k < text.size();) {
    size_t end = k + 1;
    while (end < text.size() && JoinsBefore(text[end])) ++end;
    const char32_t u = text[k];
    const int byte = end == k + 1 ? TableByte(u) : -1;
    const size_t before = out.bytes.size();
    if (byte >= 0) {
      out.bytes += char(byte);
    } else if (u < 0x20 || u == 0x7F) {
      if (replaced.count++ == 0) replaced.first = long(out.bytes.size());
      out.bytes.resize(u == U'\t' ? out.bytes.size() / 8 * 8 + 8 : out.bytes.size() + 1, ' ');
      out.characters += out.bytes.size() - before - 1;  // the blanks of a tab
    } else {
      AppendCodePointsAsCp437(out.bytes, text.substr(k, end - k), &replaced);
    }
    ++out.characters;
    k = end;
  }
  return out;
}
