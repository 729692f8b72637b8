// JSON strings into code page bytes.
#include "cli/json_text.h"

#include "cli/json.h"
#include "text/compose.h"

JsonText StoredJsonText(std::u32string_view text, Replacements& replaced) {
  JsonText out;
  StoreJsonText(text, replaced, out);
  return out;
}

void StoreJsonText(std::u32string_view text, Replacements& replaced, JsonText& out) {
  out.bytes.clear();
  out.characters = 0;
  for (size_t k = 0; k < text.size();) {
    // A run of printable ASCII is itself, but for a last character that what
    // follows joins (nothing below U+0300 joins the character before it).
    size_t run = k;
    while (run < text.size() && text[run] >= 0x20 && text[run] < 0x7F) ++run;
    if (run < text.size() && run > k && text[run] >= 0x300 && JoinsBefore(text[run])) --run;
    if (run > k) {
      const size_t at = out.bytes.size();
      out.bytes.resize(at + (run - k));
      for (size_t j = k; j < run; ++j) out.bytes[at + (j - k)] = char(text[j]);
      out.characters += run - k;
      k = run;
      continue;
    }
    const char32_t u = text[k];
    size_t end = k + 1;
    while (end < text.size() && text[end] >= 0x300 && JoinsBefore(text[end])) ++end;
    const int byte = end == k + 1 ? TableByte(u) : -1;
    const size_t before = out.bytes.size();
    if (byte >= 0) {
      out.bytes += char(byte);
    } else if (u < 0x20 || u == 0x7F) {
      if (replaced.count++ == 0) replaced.first = long(out.bytes.size());
      out.bytes.resize(u == U'\t' ? out.bytes.size() / 8 * 8 + 8 : out.bytes.size() + 1, ' ');
      out.characters += out.bytes.size() - before - 1;  // the blanks of a tab
    } else {
      AppendCodePointsAsCp437(out.bytes, std::u32string(text.substr(k, end - k)), &replaced);
    }
    ++out.characters;
    k = end;
  }
}
