#include "search/match.h"

#include <algorithm>
#include <array>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "globals.h"
#include "text/cp437.h"

namespace {

using FoldTable = std::array<uint8_t, 256>;

// The table is built on first use and lives until the program ends, so terms can be copied and
// still share the pointer to it.
const FoldTable& Fold() {
  static const FoldTable table = [] {
    FoldTable t{};
    for (int c = 0; c < 256; ++c) t[c] = UpperCaseChar(static_cast<unsigned char>(c));
    return t;
  }();
  return table;
}

const unsigned char* Bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

// How common a folded byte is in German text, 0 for rare: the vector filter
// looks for the two least common bytes of a term, so that few places pass it.
int Commonness(uint8_t c) {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    // Letters from the most common to the least.
    const char* order = "ENISRATDHULCGMOBWFKZPV";
    for (int i = 0; order[i]; ++i) t[uint8_t(order[i])] = uint8_t(60 - i);
    for (char c : std::string_view("JYXQ")) t[uint8_t(c)] = 20;
    for (uint8_t c : {uint8_t(154), uint8_t(142), uint8_t(153), uint8_t(225)}) t[c] = 25;  // Ü Ä Ö ß
    for (char c = '0'; c <= '9'; ++c) t[uint8_t(c)] = 30;
    for (char c : std::string_view(".,-")) t[uint8_t(c)] = 35;
    t[uint8_t(' ')] = 70;
    t[0] = 70;   // the cells never written
    return t;
  }();
  return table[c];
}

bool Matches(const unsigned char* s, const unsigned char* p, size_t m, const uint8_t* fold) {
  for (size_t j = 0; j < m; ++j)
    if (fold[s[j]] != p[j]) return false;
  return true;
}

#if defined(__x86_64__)
// The vector filter, 32 start positions at a time: those where both probed
// bytes fit are compared in full. Goes on from i while the loads stay
// inside s[0, n); i is where it stopped.
__attribute__((target("avx2"))) size_t FindAvx2(const unsigned char* s, size_t n, size_t& i, const unsigned char* p,
                                                size_t m, const uint8_t* fold, const size_t at[2],
                                                const uint8_t bytes[2][2]) {
  const __m256i a0 = _mm256_set1_epi8(static_cast<char>(bytes[0][0]));
  const __m256i a1 = _mm256_set1_epi8(static_cast<char>(bytes[0][1]));
  const __m256i b0 = _mm256_set1_epi8(static_cast<char>(bytes[1][0]));
  const __m256i b1 = _mm256_set1_epi8(static_cast<char>(bytes[1][1]));
  for (; i + m + 31 <= n; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + at[0]));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + at[1]));
    const __m256i fit = _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, a0), _mm256_cmpeq_epi8(a, a1)),
                                         _mm256_or_si256(_mm256_cmpeq_epi8(b, b0), _mm256_cmpeq_epi8(b, b1)));
    for (unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(fit)); mask != 0; mask &= mask - 1) {
      const size_t pos = i + static_cast<size_t>(__builtin_ctz(mask));
      if (Matches(s + pos, p, m, fold)) return pos;
    }
  }
  return FoldedTerm::npos;
}

// Asked once, at the first search: the compiler's own check would ask the
// processor at every start of the program (costly under a hypervisor).
bool HasAvx2() {
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6) != 6) return false;   // the system keeps the wide registers
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
  }();
  return has;
}
#endif

}  // namespace

FoldedTerm::FoldedTerm(const std::string& term) : pattern_(UpperCase(term)), fold_(Fold().data()) {
  const size_t m = pattern_.size();
  uint8_t folded_skip[256];
  const uint8_t full = static_cast<uint8_t>(m > 255 ? 255 : (m == 0 ? 1 : m));
  for (auto& s : folded_skip) s = full;
  for (size_t j = 0; j + 1 < m; ++j) {
    size_t shift = m - 1 - j;
    folded_skip[static_cast<unsigned char>(pattern_[j])] =
        static_cast<uint8_t>(shift > 255 ? 255 : shift);
  }
  for (int c = 0; c < 256; ++c) skip_[c] = folded_skip[fold_[c]];
  if (m == 0) return;
  // The two places of the term the vector filter probes: its least common
  // byte, and the least common other byte (the same place for one byte).
  auto rarest = [&](size_t other) {
    auto score = [&](size_t j) {
      const bool again = other != npos && pattern_[j] == pattern_[other];
      return (again ? 1000 : 0) + Commonness(static_cast<uint8_t>(pattern_[j]));
    };
    size_t best = npos;
    for (size_t j = 0; j < m; ++j)
      if (j != other && (best == npos || score(j) < score(best))) best = j;
    return best;
  };
  probe_at_[0] = rarest(npos);
  probe_at_[1] = m == 1 ? probe_at_[0] : rarest(probe_at_[0]);
  // The text bytes that fold to each probed byte: a letter and its small
  // form, or the byte alone.
  probed_ = true;
  for (int k = 0; k < 2; ++k) {
    const uint8_t target = static_cast<uint8_t>(pattern_[probe_at_[k]]);
    int found = 0;
    for (int c = 0; c < 256; ++c) {
      if (fold_[c] != target) continue;
      if (found < 2) probe_[k][found] = static_cast<uint8_t>(c);
      ++found;
    }
    if (found == 1) probe_[k][1] = probe_[k][0];
    probed_ = probed_ && found >= 1 && found <= 2;
  }
}

bool FoldedTerm::MatchesAt(const unsigned char* s) const {
  return Matches(s, Bytes(pattern_.data()), pattern_.size(), fold_);
}

size_t FoldedTerm::Find(const unsigned char* s, size_t n, size_t from) const {
  const size_t m = pattern_.size();
  if (m == 0) return from < n ? from : npos;
  if (n < m || from > n - m) return npos;
  size_t i = from;
  const unsigned char* p = Bytes(pattern_.data());
#if defined(__x86_64__)
  if (probed_ && HasAvx2()) {
    const size_t pos = FindAvx2(s, n, i, p, m, fold_, probe_at_, probe_);
    if (pos != npos) return pos;
  }
  // 16 start positions at a time, on any of these machines; every position
  // before i has been looked at.
  const __m128i a0 = _mm_set1_epi8(static_cast<char>(probe_[0][0]));
  const __m128i a1 = _mm_set1_epi8(static_cast<char>(probe_[0][1]));
  const __m128i b0 = _mm_set1_epi8(static_cast<char>(probe_[1][0]));
  const __m128i b1 = _mm_set1_epi8(static_cast<char>(probe_[1][1]));
  for (; probed_ && i + m + 15 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + probe_at_[0]));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + probe_at_[1]));
    const __m128i fit = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(a, a0), _mm_cmpeq_epi8(a, a1)),
                                      _mm_or_si128(_mm_cmpeq_epi8(b, b0), _mm_cmpeq_epi8(b, b1)));
    for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(fit)); mask != 0; mask &= mask - 1) {
      const size_t pos = i + static_cast<size_t>(__builtin_ctz(mask));
      if (Matches(s + pos, p, m, fold_)) return pos;
    }
  }
#endif
  // Horspool over the rest.
  const uint8_t last = p[m - 1];
  for (const size_t end = n - m; i <= end; i += skip_[s[i + m - 1]]) {
    if (fold_[s[i + m - 1]] == last && MatchesAt(s + i)) return i;
  }
  return npos;
}

bool FoldedTerm::In(const char* field, size_t n) const { return Find(Bytes(field), n) != npos; }

int FoldedTerm::FirstLine(const char* text, int lines, int width) const {
  const size_t m = pattern_.size();
  const size_t w = static_cast<size_t>(width);
  const size_t n = w * static_cast<size_t>(lines);
  if (m == 0) return n > 0 ? 1 : 0;
  if (m > w) return 0;
  // One pass over the lines as a block; a match that runs across a line end
  // is no match, and the search goes on behind its start.
  for (size_t pos = Find(Bytes(text), n, 0); pos != npos; pos = Find(Bytes(text), n, pos + 1)) {
    if (pos / w == (pos + m - 1) / w) return int(pos / w) + 1;
  }
  return 0;
}

std::string SearchPlan::Compact(const std::string& input) {
  std::string compact;
  compact.reserve(input.size());
  for (char ch : input)
    if (ch != ' ' && ch != '\0') compact += ch;
  return compact;
}

SearchPlan SearchPlan::FromInput(const std::string& input) {
  const std::string compact = Compact(input);
  SearchPlan plan;
  const size_t plus = compact.find('+');
  if (plus != std::string::npos && compact.size() >= 3) {
    plan.both = true;
    plan.first = FoldedTerm(compact.substr(0, plus));
    plan.second = FoldedTerm(compact.substr(plus + 1));
  } else {
    plan.first = FoldedTerm(compact);
  }
  return plan;
}

int SearchPlan::KeywordMask(const char* keyword) const {
  int mask = first.In(keyword, kKeywordLength) ? 1 : 0;
  if (both && second.In(keyword, kKeywordLength)) mask |= 2;
  return mask;
}

bool SearchPlan::HitByKeyword(int mask) const { return both ? mask == 3 : mask != 0; }

// Each term may be found in either place: with mask 2 the second is already in the keyword, and
// only the first must occur in the text.
bool SearchPlan::HitWithText(int mask, const char* text) const {
  if (HitByKeyword(mask)) return true;
  if (!(mask & 1) && !first.InLines(text, kSearchedLines, kLineLength)) return false;
  if (!both) return true;
  return (mask & 2) || second.InLines(text, kSearchedLines, kLineLength);
}

void FoldedTerm::FirstLines(const char* data, int64_t records, size_t size, int lines, int width,
                            uint8_t* first) const {
  std::fill(first, first + records, uint8_t(0));
  const size_t m = pattern_.size();
  const size_t w = static_cast<size_t>(width);
  if (records <= 0 || lines <= 0) return;
  if (m == 0) {
    std::fill(first, first + records, uint8_t(1));
    return;
  }
  if (m > w) return;
  // One pass over all records: a match that runs across a line end, or lies
  // beyond the lines looked at, is none, and the search goes on behind its
  // start; a record's first match settles it, and the search goes on in the next.
  const size_t n = size * static_cast<size_t>(records);
  for (size_t pos = Find(Bytes(data), n, 0); pos != npos;) {
    const size_t r = pos / size, at = pos % size, line = at / w;
    if (line >= static_cast<size_t>(lines)) {
      pos = Find(Bytes(data), n, (r + 1) * size);
    } else if ((at + m - 1) / w == line) {
      first[r] = static_cast<uint8_t>(line + 1);
      pos = Find(Bytes(data), n, (r + 1) * size);
    } else {
      pos = Find(Bytes(data), n, pos + 1);
    }
  }
}

int SearchPlan::HitLine(int mask, const char* text) const {
  const int one = first.FirstLine(text, kSearchedLines, kLineLength);
  const int two = both ? second.FirstLine(text, kSearchedLines, kLineLength) : 0;
  return HitLineOf(mask, one, two);
}

int SearchPlan::HitLineOf(int mask, int one, int two) const {
  if (!both) two = 0;
  const bool hit = both ? ((mask & 1) || one) && ((mask & 2) || two) : (mask || one);
  if (!hit) return -1;
  return one && two ? std::min(one, two) : std::max(one, two);
}

bool SearchPlan::Hits(const char* keyword, const char* text) const {
  return HitWithText(KeywordMask(keyword), text);
}
