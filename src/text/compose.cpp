// Composition by the tables tools/make_composition.py writes, Hangul by rule.
#include "text/compose.h"

#include <algorithm>
#include <iterator>

#include "text/composition.h"

namespace {

constexpr char32_t kHangulFirst = 0xAC00, kHangulCount = 11172;
// kTrailFirst lies one below the first trailing consonant, so a trail index of 0 means a syllable
// without one. The three counts multiply to kHangulCount: 19 * 21 * 28 = 11172.
constexpr char32_t kLeadFirst = 0x1100, kVowelFirst = 0x1161, kTrailFirst = 0x11A7;
constexpr char32_t kLeads = 19, kVowels = 21, kTrails = 28;

// The binary search needs kCanonicalSteps sorted by code; null means that u has no decomposition.
const CanonicalStep* StepOf(char32_t u) {
  auto it = std::lower_bound(std::begin(kCanonicalSteps), std::end(kCanonicalSteps), u,
                             [](const CanonicalStep& s, char32_t v) { return s.code < v; });
  return it != std::end(kCanonicalSteps) && it->code == u ? it : nullptr;
}

void Decompose(char32_t u, std::u32string& out) {
  if (u >= kHangulFirst && u < kHangulFirst + kHangulCount) {
    // For U+AC01, s is 1: lead 0x1100, vowel 0x1161 and, since 1 % 28 is not 0, trail 0x11A8.
    const char32_t s = u - kHangulFirst;
    out += kLeadFirst + s / (kVowels * kTrails);
    out += kVowelFirst + s % (kVowels * kTrails) / kTrails;
    if (s % kTrails) out += kTrailFirst + s % kTrails;
    return;
  }
  const CanonicalStep* step = StepOf(u);
  if (!step) {
    out += u;
    return;
  }
  // Only `first` is taken apart further; `second` is appended as it stands, and a 0 there marks a
  // step to a single character.
  Decompose(step->first, out);  // at most four steps deep
  if (step->second) out += step->second;
}

// The composite of `first` and `second`, or 0.
char32_t Compose(char32_t first, char32_t second) {
  if (first >= kLeadFirst && first < kLeadFirst + kLeads && second >= kVowelFirst && second < kVowelFirst + kVowels)
    return kHangulFirst + ((first - kLeadFirst) * kVowels + (second - kVowelFirst)) * kTrails;
  // Only a syllable without a trail, at a multiple of 28, can take one; the strict lower bound
  // keeps out index 0.
  if (first >= kHangulFirst && first < kHangulFirst + kHangulCount && (first - kHangulFirst) % kTrails == 0 &&
      second > kTrailFirst && second < kTrailFirst + kTrails)
    return first + (second - kTrailFirst);
  // The pairs must be sorted by first, then second, as the comparison orders them.
  auto it = std::lower_bound(std::begin(kCompositionPairs), std::end(kCompositionPairs), std::pair{first, second},
                             [](const CompositionPair& p, const std::pair<char32_t, char32_t>& v) {
                               return p.first < v.first || (p.first == v.first && p.second < v.second);
                             });
  return it != std::end(kCompositionPairs) && it->first == first && it->second == second ? it->composed : 0;
}

}  // namespace

bool MayCompose(char32_t u) {
  if (u < kMayCompose[0][0]) return false;
  // The search finds the first range starting beyond u, so only the range before it can hold u.
  auto it = std::upper_bound(std::begin(kMayCompose), std::end(kMayCompose), u,
                             [](char32_t v, const char32_t (&r)[2]) { return v < r[0]; });
  return it != std::begin(kMayCompose) && u <= (*std::prev(it))[1];
}

bool JoinsBefore(char32_t u) { return CombiningClass(u) != 0 || (MayCompose(u) && !StepOf(u)); }

int CombiningClass(char32_t u) {
  if (u < kCombiningClasses[0].first) return 0;
  auto it = std::upper_bound(std::begin(kCombiningClasses), std::end(kCombiningClasses), u,
                             [](char32_t v, const CombiningClassRange& r) { return v < r.first; });
  if (it == std::begin(kCombiningClasses)) return 0;
  --it;
  return u <= it->last ? it->value : 0;
}

std::u32string Composed(std::u32string text) {
  std::u32string d;
  d.reserve(text.size() + 8);
  for (char32_t u : text) Decompose(u, d);
  // Marks in the order of their classes; a starter (class 0) is never moved.
  for (size_t i = 1; i < d.size(); ++i) {
    const int c = CombiningClass(d[i]);
    if (c == 0) continue;
    // The strict comparison keeps marks of equal class in their order and stops at a starter,
    // whose class 0 is never greater.
    for (size_t k = i; k > 0 && CombiningClass(d[k - 1]) > c; --k) std::swap(d[k - 1], d[k]);
  }
  // Each mark joins the last starter unless a mark of its class or a
  // starter stands between them.
  size_t written = 0, starter = std::u32string::npos;
  int last_class = 0;
  for (char32_t u : d) {
    const int c = CombiningClass(u);
    // The second case lets adjacent starters join, as Hangul needs: 0x1100 and 0x1161 give 0xAC00,
    // which with 0x11A8 gives 0xAC01.
    if (starter != std::u32string::npos && (last_class < c || (last_class == 0 && written == starter + 1))) {
      if (const char32_t joined = Compose(d[starter], u)) {
        d[starter] = joined;
        // A joined character is not written and leaves last_class alone, so it does not block the
        // next mark.
        continue;
      }
    }
    if (c == 0) starter = written;
    last_class = c;
    // Writing in place is safe for the loop, as `written` never passes the character being read.
    d[written++] = u;
  }
  d.resize(written);
  return d;
}
