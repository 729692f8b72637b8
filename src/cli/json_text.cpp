// JSON strings into code page bytes.
#include "cli/json_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>
#include <vector>

#include "cli/json.h"
#include "text/compose.h"

namespace {

// Below U+2700 (where every character of the table lies): the byte a
// character is on its own, -1 where it is not in the table or joins the
// character before it. The table's control characters but U+0000 are -1.
const std::vector<int16_t>& AloneBytes() {
  static const std::vector<int16_t> table = [] {
    std::vector<int16_t> t(0x2700, -1);
    for (int b = 0; b < 256; ++b) {
      const char32_t u = Cp437ToUnicode(static_cast<unsigned char>(b));
      if (u < t.size() && !(u >= 0x300 && JoinsBefore(u))) t[u] = int16_t(TableByte(u));
    }
    return t;
  }();
  return table;
}

// Text made only of characters of the table, none joined to another, each
// its byte; false (out partly written) at the first other character.
bool StoreTableText(std::string_view utf8, JsonText& out) {
  const std::vector<int16_t>& alone = AloneBytes();
  out.bytes.resize(utf8.size());  // a character is never fewer bytes than it stores
  char* to = out.bytes.data();
  const char* p = utf8.data();
  const char* const end = p + utf8.size();
  while (p < end) {
#if defined(__SSE2__)
    // Printable ASCII, 16 at a time: 0x20..0x7E, signed, are above 0x1F and below 0x7F.
    if (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i plain = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
      const unsigned mask = unsigned(_mm_movemask_epi8(plain));
      if (mask == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
        p += 16;
        to += 16;
        continue;
      }
      // Printable ASCII and letters of two bytes (the reader has checked
      // them), each a lead byte C2..DF and its continuation within the block:
      // the ASCII between the letters copied, each letter its byte. A copy of
      // 16 bytes where the text goes on that far: what is written never runs
      // ahead of what is read.
      const unsigned high = unsigned(_mm_movemask_epi8(v));
      const unsigned lead = unsigned(_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(char(0xC1))), _mm_cmplt_epi8(v, _mm_set1_epi8(char(0xE0))))));
      if ((mask | high) == 0xFFFF && lead << 1 == (high & ~lead)) {
        const char* from = p;
        for (unsigned leads = lead; leads != 0; leads &= leads - 1) {
          const char* const c = p + __builtin_ctz(leads);
          if (end - from >= 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
          else
            std::memcpy(to, from, size_t(c - from));
          to += c - from;
          const int byte = alone[char32_t(static_cast<unsigned char>(c[0]) & 0x1F) << 6 |
                                 (static_cast<unsigned char>(c[1]) & 0x3F)];
          if (byte < 0) return false;
          *to++ = char(byte);
          from = c + 2;
        }
        std::memcpy(to, from, size_t(p + 16 - from));
        to += p + 16 - from;
        p += 16;
        continue;
      }
      const unsigned run = unsigned(__builtin_ctz(~mask));
      std::memcpy(to, p, run);
      p += run;
      to += run;
    }
#endif
    const auto b = static_cast<unsigned char>(*p);
    if (b >= 0x20 && b < 0x7F) {
      *to++ = char(b);
      ++p;
      continue;
    }
    char32_t u;
    if (b < 0x80) {
      u = b;
      ++p;
    } else if (b < 0xE0) {
      u = char32_t(b & 0x1F) << 6 | (static_cast<unsigned char>(p[1]) & 0x3F);
      p += 2;
    } else if (b < 0xF0) {
      u = char32_t(b & 0x0F) << 12 | char32_t(static_cast<unsigned char>(p[1]) & 0x3F) << 6 |
          (static_cast<unsigned char>(p[2]) & 0x3F);
      p += 3;
    } else {
      return false;
    }
    const int byte = u < alone.size() ? alone[u] : -1;
    if (byte < 0) return false;
    *to++ = char(byte);
  }
  out.bytes.resize(size_t(to - out.bytes.data()));
  out.characters = out.bytes.size();
  return true;
}

}  // namespace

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

void StoreJsonText(std::string_view utf8, Replacements& replaced, JsonText& out) {
  if (!StoreTableText(utf8, out)) StoreJsonText(CodePointsOf(utf8), replaced, out);
}
