// Code page 437 helpers: capitals, number text, the UTF-8 bridge.
#include "text/cp437.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <unordered_map>
#include <vector>

#include "text/compose.h"
#include "text/lookalikes.h"

namespace {

// Code page 437 as the display draws it: 0 stays U+0000, 1..31 and 127 are
// the display's graphic symbols, 128..255 the standard upper half.
constexpr char16_t kLow[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

constexpr char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += char(u);
  } else if (u < 0x800) {
    out += char(0xC0 | (u >> 6));
    out += char(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += char(0xE0 | (u >> 12));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  } else {
    out += char(0xF0 | (u >> 18));
    out += char(0x80 | ((u >> 12) & 0x3F));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  }
}

char32_t NextCodePoint(std::string_view text, size_t& i) {
  unsigned char b = text[i++];
  if (b < 0x80) return b;
  int extra;
  char32_t u;
  if ((b & 0xE0) == 0xC0) {
    extra = 1;
    u = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2;
    u = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3;
    u = b & 0x07;
  } else {
    return 0xFFFD;
  }
  for (int k = 0; k < extra; ++k) {
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0xFFFD;
    u = (u << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  if (u < kMin[extra] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0xFFFD;
  return u;
}

namespace {

// How many bytes at p are ASCII: a block of 16 at a time where the machine
// has the instructions for it, else 8. Gives at most 16 when the block at p
// holds a byte beyond ASCII, so a caller may copy the whole block.
size_t AsciiPrefix(const char* p, const char* end) {
  const char* const start = p;
#if defined(__SSE2__)
  while (end - p >= 16) {
    const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (high != 0) return size_t(p - start) + size_t(__builtin_ctz(unsigned(high)));
    p += 16;
  }
#endif
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (w & 0x8080808080808080ull) break;
    p += 8;
  }
  while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
  return size_t(p - start);
}

// What one character is stored as: up to three code page bytes.
struct Plain {
  char bytes[3] = {};
  uint8_t size = 0;
  bool known = false;     // in the table (a look-alike may be no bytes at all)
  bool replaced = false;  // a look-alike or "?", not the character itself
  bool missing = false;   // "?": no look-alike
  int16_t code = -1;      // the code page's own byte for the character
};

constexpr bool PlainFormsFit() {
  for (const LookAlikeEntry& e : kLookAlikeTable) {
    size_t n = 0;
    while (e.plain[n]) ++n;
    if (n > 3) return false;
  }
  return true;
}
static_assert(PlainFormsFit(), "a plain form holds at most three bytes");

// The code page and the look-alikes as one table: Latin-1 indexed, the rest
// sorted by code point for a binary search.
struct Conversion {
  Plain latin[256];
  std::vector<std::pair<char32_t, Plain>> wide;
  Plain unknown;
  Plain mark;  // a combining mark left over: nothing
  // The characters of two bytes (U+0080..U+07FF, indexed by code point),
  // packed: the bytes stored, their count and what to note (TwoBytes).
  uint32_t two[0x800] = {};
  const Plain* Find(char32_t u) const {
    if (u < 0x100) return latin[u].known ? &latin[u] : nullptr;
    auto it = std::lower_bound(wide.begin(), wide.end(), u,
                               [](const std::pair<char32_t, Plain>& e, char32_t v) { return e.first < v; });
    return it != wide.end() && it->first == u ? &it->second : nullptr;
  }
};

const Plain& PlainOf(const Conversion& t, char32_t u) {
  if (const Plain* p = t.Find(u)) return *p;
  return CombiningClass(u) != 0 ? t.mark : t.unknown;
}

// A character of two bytes as one word: its stored bytes in the low three
// bytes, their count above them, and flags for what is rare.
struct TwoBytes {
  static constexpr uint32_t kReplaced = 1u << 28, kMissing = 1u << 29, kComposes = 1u << 30;
  static uint32_t Pack(const Conversion& t, char32_t u) {
    if (u >= 0x300 && MayCompose(u)) return kComposes;
    const Plain& p = PlainOf(t, u);
    uint32_t word = uint32_t(p.size) << 24;
    for (int k = 0; k < p.size; ++k) word |= uint32_t(static_cast<unsigned char>(p.bytes[k])) << (8 * k);
    if (p.replaced) word |= p.missing ? kMissing : kReplaced;
    return word;
  }
  static size_t Size(uint32_t word) { return (word >> 24) & 3; }
  // Writes the stored bytes (always three; the caller has the room).
  static void Put(char* to, uint32_t word) {
    to[0] = char(word);
    to[1] = char(word >> 8);
    to[2] = char(word >> 16);
  }
};

const Conversion& TheConversion() {
  static const Conversion table = [] {
    Conversion t;
    std::vector<std::pair<char32_t, Plain>> all;
    // Where each character's first entry is: the table is made at the start
    // of a command, and a search through all entries for each look-alike
    // took a fifth of a millisecond.
    std::unordered_map<char32_t, size_t> first;
    first.reserve(2048);
    for (int c = 0; c < 256; ++c) {
      Plain p;
      p.bytes[0] = char(c);
      p.size = 1;
      p.known = true;
      p.code = int16_t(c);
      all.emplace_back(Cp437ToUnicode(static_cast<unsigned char>(c)), p);
      first.emplace(all.back().first, all.size() - 1);
    }
    // The look-alikes, and over the code page the symbols whose byte ends a
    // line or the file.
    for (const LookAlikeEntry& e : kLookAlikeTable) {
      Plain p;
      p.known = p.replaced = true;
      for (const char* b = e.plain; *b; ++b) p.bytes[p.size++] = *b;
      p.missing = std::string_view(e.plain) == "?";
      const auto same = first.find(e.unicode);
      if (same != first.end()) {
        p.code = all[same->second].second.code;
        all[same->second].second = p;
      } else {
        all.emplace_back(e.unicode, p);
        first.emplace(e.unicode, all.size() - 1);
      }
    }
    for (const auto& [u, p] : all) {
      if (u < 0x100)
        t.latin[u] = p;
      else
        t.wide.emplace_back(u, p);
    }
    std::sort(t.wide.begin(), t.wide.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    t.unknown.bytes[0] = '?';
    t.unknown.size = 1;
    t.unknown.known = t.unknown.replaced = t.unknown.missing = true;
    t.mark.known = t.mark.replaced = true;
    for (char32_t u = 0x80; u < 0x800; ++u) t.two[u] = TwoBytes::Pack(t, u);
    return t;
  }();
  return table;
}

// Whole numbers in full, other values with 7 significant digits and no
// leading zero before the point, the way the original's reals print.
std::string Digits(double magnitude) {
  char buf[64];
  double rounded = std::nearbyint(magnitude);
  if (magnitude < 1e15 && rounded == magnitude) {
    std::snprintf(buf, sizeof buf, "%.0f", rounded);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.7G", magnitude);
  std::string s = buf;
  if (s.size() > 1 && s[0] == '0' && s[1] == '.') s.erase(0, 1);
  return s;
}

}  // namespace

unsigned char UpperCaseChar(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  switch (c) {
    case 132: return 142;  // ä
    case 148: return 153;  // ö
    case 129: return 154;  // ü
    case 130: return 144;  // é
    case 164: return 165;  // ñ
    case 134: return 143;  // å
    case 135: return 128;  // ç
    default: return c;
  }
}

std::string UpperCase(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = char(UpperCaseChar(static_cast<unsigned char>(c)));
  return out;
}

std::string PlainNum(double value) {
  if (value == 0 || std::isnan(value)) return value == 0 ? "0" : Digits(value);
  std::string digits = Digits(std::fabs(value));
  return value < 0 ? '-' + digits : digits;
}

std::string NumText(double value) {
  std::string plain = PlainNum(value);
  return plain[0] == '-' ? plain : ' ' + plain;
}

double NumValue(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  double value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
  if (i < text.size() && text[i] == '.') {
    ++i;
    double scale = 0.1;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value += (text[i++] - '0') * scale;
      scale /= 10;
    }
  }
  return negative ? -value : value;
}

char32_t Cp437ToUnicode(unsigned char c) {
  if (c < 32) return kLow[c];
  if (c == 127) return 0x2302;
  if (c < 128) return c;
  return kHigh[c - 128];
}

int UnicodeToCp437(char32_t u) {
  if (u < 0x80) return int(u);
  const Conversion& t = TheConversion();
  const Plain* p = t.Find(u);
  return p ? p->code : -1;
}

std::string Utf8ToCp437(const std::string& utf8, char missing) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    int code = UnicodeToCp437(NextCodePoint(utf8, i));
    if (code >= 0)
      out += char(code);
    else if (missing != 0)
      out += missing;
  }
  return out;
}

std::string Utf8ToCp437Plain(std::string_view utf8, Replacements* replaced) {
  std::string out;
  out.reserve(utf8.size());
  AppendUtf8AsCp437(out, utf8, replaced);
  return out;
}

namespace {

void Note(bool missing, long at, Replacements* replaced) {
  if (!replaced) return;
  if (missing) {
    if (replaced->missing++ == 0) replaced->first_missing = at;
  } else if (replaced->count++ == 0) {
    replaced->first = at;
  }
}

void Note(const Plain& plain, long at, Replacements* replaced) {
  if (plain.replaced) Note(plain.missing, at, replaced);
}

#if defined(__SSE2__)
// Of a block of 16 bytes: the bytes beyond ASCII, the continuation bytes and
// the lead bytes of two-byte sequences, one bit each.
struct BlockMasks {
  unsigned high, cont, lead;
};
BlockMasks MasksOf(__m128i b) {
  return {unsigned(_mm_movemask_epi8(b)), unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(b, _mm_set1_epi8(char(0xC0))))),
          unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(b, _mm_set1_epi8(char(0xC1))),
                                                   _mm_cmplt_epi8(b, _mm_set1_epi8(char(0xE0))))))};
}

// Of a block of 16 bytes with bytes beyond ASCII: whether it is ASCII and
// two-byte sequences only, every continuation byte after a lead byte of
// two, and nothing else high; `lead` gets the lead bytes. A lead byte last
// has its continuation in the next block.
bool LatinBlock(__m128i b, unsigned high, unsigned& lead) {
  const BlockMasks m = MasksOf(b);
  lead = m.lead;
  return (m.cont | m.lead) == high && m.cont == ((m.lead << 1) & 0xFFFF);
}

// Where the text from i stops being ASCII and whole two-byte sequences,
// looked at 64 bytes at a time with no branch inside them (at most 64
// bytes short of it, and always at the start of a character); `multi` is
// set when it passes a sequence.
size_t LatinRun(std::string_view text, size_t i, bool& multi) {
  uint64_t carry = 0, high_seen = 0;  // carry: the last 64 ended with a lead byte
  while (text.size() - i >= 64) {
    uint64_t high = 0, cont = 0, lead = 0;
    for (int k = 0; k < 4; ++k) {
      const BlockMasks m = MasksOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i) + k));
      high |= uint64_t(m.high) << (16 * k);
      cont |= uint64_t(m.cont) << (16 * k);
      lead |= uint64_t(m.lead) << (16 * k);
    }
    if ((cont | lead) != high || cont != ((lead << 1) | carry)) break;
    high_seen |= high;
    carry = lead >> 63;
    i += 64;
  }
  multi = multi || high_seen != 0;
  return i - carry;  // back to a lead byte left open
}
#endif

constexpr size_t kNoTabs = size_t(-1);

// The conversion of text that composing leaves as it is; false (with out
// and replaced partly written) at the first character it may change. With
// `line` (where the line begins in out) each tab blanks up to the next
// multiple of 8 of the line, noted as a look-alike; with kNoTabs a tab stays.
bool AppendQuick(std::string& out, std::string_view utf8, Replacements* replaced, size_t line) {
  const Conversion& t = TheConversion();
  // Written in place: a character gives at most three bytes from at least
  // two, a single byte at most one; the slack takes whole blocks of 16. A
  // tab makes room for its blanks.
  const size_t at = out.size();
  out.resize(at + utf8.size() + utf8.size() / 2 + 16);
  char* base = out.data();
  char* to = base + at;
  const bool tabs = line != kNoTabs;
  const char* p = utf8.data();
  const char* const end = p + utf8.size();
  // One character of two bytes at p, through the table; false when it may compose.
  auto two_bytes = [&](const char* c) {
    const uint32_t word =
        t.two[(uint32_t(static_cast<unsigned char>(c[0]) & 0x1F) << 6) | (static_cast<unsigned char>(c[1]) & 0x3F)];
    if (word & (TwoBytes::kReplaced | TwoBytes::kMissing | TwoBytes::kComposes)) [[unlikely]] {
      if (word & TwoBytes::kComposes) return false;
      Note((word & TwoBytes::kMissing) != 0, long(to - base), replaced);
    }
    TwoBytes::Put(to, word);
    to += TwoBytes::Size(word);
    return true;
  };
#if defined(__SSE2__)
  // The ASCII bytes [from, to_end) of a block, fewer than 16: as one block
  // where the text goes on that far.
  auto copy_ascii = [&](const char* from, const char* to_end) {
    if (end - from >= 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    else
      std::memcpy(to, from, size_t(to_end - from));
    to += to_end - from;
  };
#endif
  while (p < end) {
#if defined(__SSE2__)
    if (end - p >= 16) {
      // Whole blocks: copied as they are, then the two-byte characters of a
      // block of Latin text put in from the table, with its ASCII between them.
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), b);
      const unsigned high = unsigned(_mm_movemask_epi8(b));
      const unsigned tab = tabs ? unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8('\t')))) : 0;
      if ((high | tab) == 0) {
        p += 16;
        to += 16;
        continue;
      }
      unsigned lead;
      if (tab == 0 && LatinBlock(b, high, lead)) {
        const char* const stop = p + (lead & 0x8000 ? 15 : 16);
        const char* from = p;
        for (unsigned leads = lead & 0x7FFF; leads != 0; leads &= leads - 1) {
          const char* const c = p + __builtin_ctz(leads);
          copy_ascii(from, c);
          if (!two_bytes(c)) {
            out.resize(size_t(to - base));
            return false;
          }
          from = c + 2;
        }
        copy_ascii(from, stop);
        p = stop;
        continue;
      }
      const unsigned ascii = unsigned(__builtin_ctz(high | tab));  // copied with the block
      p += ascii;
      to += ascii;
    } else
#endif
    {
      const size_t ascii = tabs ? size_t(std::find_if(p, end, [](char c) { return c == '\t' || c & 0x80; }) - p)
                                : AsciiPrefix(p, end);
      std::memcpy(to, p, ascii);
      to += ascii;
      p += ascii;
      if (p == end) break;
    }
    if (*p == '\t') {
      const size_t column = size_t(to - base) - line;
      const size_t blanks = column / 8 * 8 + 8 - column;
      Note(false, long(to - base), replaced);
      const size_t used = size_t(to - base), rest = size_t(end - p - 1);
      if (out.size() - used < blanks + rest + rest / 2 + 16) {
        out.resize(used + blanks + rest + rest / 2 + 16);
        base = out.data();
        to = base + used;
      }
      std::memset(to, ' ', blanks);
      to += blanks;
      ++p;
      continue;
    }
    const auto b0 = static_cast<unsigned char>(*p);
    if (b0 >= 0xC2 && b0 < 0xE0 && end - p >= 2 && (static_cast<unsigned char>(p[1]) & 0xC0) == 0x80) {
      // Two bytes, the commonest case (umlauts): no general decoding.
      if (!two_bytes(p)) {
        out.resize(size_t(to - base));
        return false;
      }
      p += 2;
      continue;
    }
    size_t i = size_t(p - utf8.data());
    const char32_t u = NextCodePoint(utf8, i);
    p = utf8.data() + i;
    if (u >= 0x300 && MayCompose(u)) {
      out.resize(size_t(to - base));
      return false;
    }
    const Plain& plain = PlainOf(t, u);
    Note(plain, long(to - base), replaced);
    std::memcpy(to, plain.bytes, 3);
    to += plain.size;
  }
  out.resize(size_t(to - base));
  return true;
}

}  // namespace

void AppendUtf8AsCp437(std::string& out, std::string_view utf8, Replacements* replaced) {
  const size_t at = out.size();
  const Replacements before = replaced ? *replaced : Replacements{};
  if (AppendQuick(out, utf8, replaced, kNoTabs)) return;
  // Composed first, then converted character by character.
  out.resize(at);
  if (replaced) *replaced = before;
  std::u32string text;
  text.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) text += NextCodePoint(utf8, i);
  AppendCodePointsAsCp437(out, std::move(text), replaced);
}

void AppendCodePointsAsCp437(std::string& out, std::u32string text, Replacements* replaced) {
  const Conversion& t = TheConversion();
  for (char32_t u : Composed(std::move(text))) {
    const Plain& plain = PlainOf(t, u);
    Note(plain, long(out.size()), replaced);
    out.append(plain.bytes, plain.size);
  }
}

void AppendUtf8LineAsCp437(std::string& out, std::string_view utf8, Replacements* replaced) {
  const size_t line = out.size();
  const Replacements before = replaced ? *replaced : Replacements{};
  if (AppendQuick(out, utf8, replaced, line)) return;
  out.resize(line);
  if (replaced) *replaced = before;
  // A tab never occurs inside a multi-byte sequence: the pieces between
  // tabs convert on their own.
  for (size_t start = 0;;) {
    const size_t tab = utf8.find('\t', start);
    AppendUtf8AsCp437(out, utf8.substr(start, tab == std::string_view::npos ? tab : tab - start), replaced);
    if (tab == std::string_view::npos) return;
    if (replaced && replaced->count++ == 0) replaced->first = long(out.size());
    out.resize(line + (out.size() - line) / 8 * 8 + 8, ' ');
    start = tab + 1;
  }
}

std::string Utf8LineToCp437(std::string_view utf8, Replacements* replaced) {
  std::string out;
  AppendUtf8LineAsCp437(out, utf8, replaced);
  return out;
}

size_t CharacterEnd(std::string_view utf8, size_t i) {
  NextCodePoint(utf8, i);
  for (size_t next = i; next < utf8.size(); i = next) {
    if (!JoinsBefore(NextCodePoint(utf8, next))) break;
  }
  return i;
}

namespace {

bool SharesKeyByte(unsigned char c) { return c == 0 || c == 8 || c == 9 || c == 10 || c == 13 || c == 27; }

std::string WithoutKeyBytes(std::string cp437) {
  std::erase_if(cp437, [](char c) { return SharesKeyByte(static_cast<unsigned char>(c)); });
  return cp437;
}

bool AsciiControl(char c) { return static_cast<unsigned char>(c) < 32 || c == 127; }

}  // namespace

std::string TypedCp437(const std::string& utf8) {
  std::string text = utf8;
  std::erase_if(text, AsciiControl);
  return WithoutKeyBytes(Utf8ToCp437Plain(text));
}

std::string PastedKeys(const std::string& utf8) {
  std::string keys, run;
  size_t line = 0;  // where the keys of the current line begin
  auto flush = [&] {
    keys += WithoutKeyBytes(Utf8ToCp437Plain(run));
    run.clear();
  };
  // ASCII control bytes never occur inside a multi-byte sequence.
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (!AsciiControl(c)) {
      run += c;
      continue;
    }
    flush();
    if (c == '\r' || c == '\n') {
      keys += '\r';
      line = keys.size();
      if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
    } else if (c == '\t') {
      keys.resize(line + (keys.size() - line) / 8 * 8 + 8, ' ');
    }
  }
  flush();
  return keys;
}

Utf8Shape Utf8ShapeOf(std::string_view text) {
  Utf8Shape shape;
  for (size_t i = 0; i < text.size();) {
#if defined(__SSE2__)
    i = LatinRun(text, i, shape.multi);
    // The next 64 bytes hold something else: looked at a block or a character at a time.
    const size_t slow_end = std::min(text.size(), i + 64);
#else
    const size_t slow_end = text.size();
#endif
    while (i < slow_end) {
#if defined(__SSE2__)
      if (text.size() - i >= 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const unsigned high = unsigned(_mm_movemask_epi8(b));
        unsigned lead;
        if (high == 0 || LatinBlock(b, high, lead)) {
          shape.multi = shape.multi || high != 0;
          i += high != 0 && (lead & 0x8000) ? 15 : 16;  // a lead byte last: its sequence is looked at with the next block
          continue;
        }
      }
#endif
      i += AsciiPrefix(text.data() + i, text.data() + slow_end);
      if (i == slow_end) break;
      shape.multi = true;
      const auto b0 = static_cast<unsigned char>(text[i]);
      if (b0 >= 0xC2 && b0 < 0xE0 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
        i += 2;  // two bytes, well formed
        continue;
      }
      const size_t start = i;
      const char32_t u = NextCodePoint(text, i);
      if (u == 0xFFFD && !(i - start == 3 && text.compare(start, 3, "\xEF\xBF\xBD") == 0)) {
        shape.valid = false;
        return shape;
      }
    }
  }
  return shape;
}

bool LooksLikeUtf8(std::string_view bytes) {
  const Utf8Shape shape = Utf8ShapeOf(bytes);
  return shape.valid && shape.multi;
}

std::string Utf8ToCp437(std::u8string_view utf8, char missing) {
  return Utf8ToCp437(std::string(utf8.begin(), utf8.end()), missing);
}

std::string Cp437ToUtf8(const std::string& cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) {
    unsigned char b = static_cast<unsigned char>(c);
    AppendUtf8(out, b == 0 ? U' ' : Cp437ToUnicode(b));
  }
  return out;
}

std::string FitField(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}
