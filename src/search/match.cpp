#include "search/match.h"

#include <array>

#include "globals.h"
#include "text/cp437.h"

namespace {

using FoldTable = std::array<uint8_t, 256>;

const FoldTable& Fold() {
  static const FoldTable table = [] {
    FoldTable t{};
    for (int c = 0; c < 256; ++c) t[c] = UpperCaseChar(static_cast<unsigned char>(c));
    return t;
  }();
  return table;
}

const unsigned char* Bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

}  // namespace

FoldedTerm::FoldedTerm(const std::string& term) : pattern_(UpperCase(term)) {
  const FoldTable& fold = Fold();
  const size_t m = pattern_.size();
  uint8_t folded_skip[256];
  const uint8_t full = static_cast<uint8_t>(m > 255 ? 255 : (m == 0 ? 1 : m));
  for (auto& s : folded_skip) s = full;
  for (size_t j = 0; j + 1 < m; ++j) {
    size_t shift = m - 1 - j;
    folded_skip[static_cast<unsigned char>(pattern_[j])] =
        static_cast<uint8_t>(shift > 255 ? 255 : shift);
  }
  for (int c = 0; c < 256; ++c) skip_[c] = folded_skip[fold[c]];
}

size_t FoldedTerm::Find(const unsigned char* s, size_t n, size_t from) const {
  const size_t m = pattern_.size();
  if (m == 0) return from < n ? from : npos;
  if (n < m) return npos;
  const FoldTable& fold = Fold();
  const unsigned char* p = Bytes(pattern_.data());
  const uint8_t last = p[m - 1];
  const size_t end = n - m;  // last possible start
  size_t i = from;
  while (i <= end) {
    const uint8_t c = s[i + m - 1];
    if (fold[c] == last) {
      size_t j = 0;
      while (j + 1 < m && fold[s[i + j]] == p[j]) ++j;
      if (j + 1 == m) return i;
    }
    i += skip_[c];
  }
  return npos;
}

bool FoldedTerm::In(const char* field, size_t n) const { return Find(Bytes(field), n) != npos; }

bool FoldedTerm::InLines(const char* text, int lines, int width) const {
  const size_t m = pattern_.size();
  const size_t w = static_cast<size_t>(width);
  const size_t n = w * static_cast<size_t>(lines);
  if (m == 0) return n > 0;
  if (m > w) return false;
  // One pass over the lines as a block; a match that runs across a line end
  // is no match, and the search goes on behind its start.
  for (size_t pos = Find(Bytes(text), n, 0); pos != npos; pos = Find(Bytes(text), n, pos + 1)) {
    if (pos / w == (pos + m - 1) / w) return true;
  }
  return false;
}

SearchPlan SearchPlan::FromInput(const std::string& input) {
  std::string compact;
  compact.reserve(input.size());
  for (char ch : input)
    if (ch != ' ' && ch != '\0') compact += ch;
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

bool SearchPlan::HitWithText(int mask, const char* text) const {
  if (HitByKeyword(mask)) return true;
  if (!(mask & 1) && !first.InLines(text, kSearchedLines, kLineLength)) return false;
  if (!both) return true;
  return (mask & 2) || second.InLines(text, kSearchedLines, kLineLength);
}

bool SearchPlan::Hits(const char* keyword, const char* text) const {
  return HitWithText(KeywordMask(keyword), text);
}
