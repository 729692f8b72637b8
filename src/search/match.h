// The matching core of the text search: terms from the typed input, and a
// case-folded substring test over keyword fields and text lines.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// One term, folded with UpperCase once; the text is folded byte by byte
// while it is compared (a 256-entry fold table), so no field is ever copied
// or folded as a whole. Candidates are found 32 or 16 positions at a time by
// the two least common bytes of the term, the rest by Horspool.
class FoldedTerm {
 public:
  FoldedTerm() : FoldedTerm(std::string()) {}
  explicit FoldedTerm(const std::string& term);

  const std::string& Text() const { return pattern_; }
  // Position of the first match in s[from, n), or npos. The empty term
  // matches at `from` when that is inside the text.
  size_t Find(const unsigned char* s, size_t n, size_t from = 0) const;
  // True when the term occurs in the field (an empty term: in any non-empty field).
  bool In(const char* field, size_t n) const;
  // True when the term occurs inside one of the first `lines` lines of
  // `width` bytes each (never across the end of a line).
  bool InLines(const char* text, int lines, int width) const { return FirstLine(text, lines, width) > 0; }
  // The first of those lines (from 1) that holds the term, 0 for none.
  int FirstLine(const char* text, int lines, int width) const;
  // The same for `records` records of `size` bytes one after the other, in
  // one pass over all of them: first[i] for record i.
  void FirstLines(const char* data, int64_t records, size_t size, int lines, int width, uint8_t* first) const;

  static constexpr size_t npos = static_cast<size_t>(-1);

 private:
  bool MatchesAt(const unsigned char* s) const;

  std::string pattern_;   // upper-cased
  const uint8_t* fold_;   // the 256-entry fold table
  uint8_t skip_[256];     // Horspool shift by the raw text byte
  // The vector filter: two places of the term, and the text bytes that fold
  // to the term's byte at each (a letter and its small form).
  bool probed_ = false;
  size_t probe_at_[2] = {};
  uint8_t probe_[2][2] = {};
};

// What one typed input searches for: one term, or two joined by "+".
struct SearchPlan {
  // The input as typed; blanks and zero bytes are dropped, "+" splits the
  // compact input when it is at least 3 characters long.
  static SearchPlan FromInput(const std::string& input);
  // The input with its blanks and zero bytes dropped: what is searched for.
  static std::string Compact(const std::string& input);

  bool both = false;     // AND search
  FoldedTerm first, second;

  // Bit 0: first term in the keyword, bit 1: second term in the keyword.
  int KeywordMask(const char* keyword) const;
  // The keyword alone makes the record a hit (the text need not be read).
  bool HitByKeyword(int mask) const;
  // The decision once the text is at hand (mask from KeywordMask).
  bool HitWithText(int mask, const char* text) const;
  // The decision with the text at hand, and where: -1 for no hit, else the
  // first searched line that holds a term (either one of an AND search), 0
  // for none (the keyword decided).
  int HitLine(int mask, const char* text) const;
  // The same from what was found: the first searched line holding each term
  // (0: none; `two` unused without "+").
  int HitLineOf(int mask, int one, int two) const;
  // Both steps for one record (keyword 60 bytes, text 17 x 78 bytes).
  bool Hits(const char* keyword, const char* text) const;
};

// Only lines 1 to 15 of a record's text take part in the search.
constexpr int kSearchedLines = 15;
