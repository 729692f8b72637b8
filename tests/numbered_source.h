// An import source of numbered records ("Satz 1", "Satz 2", ... in the
// source's order, each with one text line) and the check that a data
// directory holds exactly its first records: each in its category, in the
// source's order, whole in both files.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "globals.h"
#include "harness.h"
#include "store/store.h"

struct NumberedSource {
  std::vector<int> categories;  // of records 1, 2, ... (index j - 1)

  // `records` records whose categories run 1, 2, ..., cycle, 1, 2, ...
  static NumberedSource InTurn(int records, int cycle) {
    NumberedSource s;
    for (int j = 0; j < records; ++j) s.categories.push_back(j % cycle + 1);
    return s;
  }
  // `each` records of every category 1..categories, category after category
  // (the own format's order).
  static NumberedSource ByCategory(int each, int categories) {
    NumberedSource s;
    for (int c = 1; c <= categories; ++c) s.categories.insert(s.categories.end(), size_t(each), c);
    return s;
  }

  int Records() const { return int(categories.size()); }
  static std::string Keyword(int j) { return Number("Satz ", j); }
  static std::string Line(int j) { return Number("Zeile von Satz ", j); }

  // The plain-text export's lines (CR LF): four lines a record.
  std::string Text() const {
    std::string out;
    for (int j = 1; j <= Records(); ++j)
      out += Number(" ", categories[size_t(j - 1)]) + "\r\n" + Keyword(j) + "\r\n" + Line(j) + "\r\nEOF\r\n";
    return out;
  }
  // JSON Lines, a record a line.
  std::string Json() const {
    std::string out;
    for (int j = 1; j <= Records(); ++j)
      out += Number("{\"category\":", categories[size_t(j - 1)]) + ",\"keyword\":\"" + Keyword(j) +
             "\",\"lines\":[\"" + Line(j) + "\"]}\n";
    return out;
  }
  // The own format: the category pairs in `dir`, each record in its category.
  void WriteOwn(const std::string& dir) const {
    std::string kw[kCategories + 1], tx[kCategories + 1];
    for (int j = 1; j <= Records(); ++j) {
      const int c = categories[size_t(j - 1)];
      kw[c] += Field(Keyword(j), kKeywordLength);
      tx[c] += Field(Line(j), kTextRecordLength);
    }
    for (int c = 1; c <= kCategories; ++c) {
      if (kw[c].empty()) continue;
      WriteBytes(KeywordFileName(dir, c), kw[c]);
      WriteBytes(TextFileName(dir, c), tx[c]);
    }
  }

  // How many of the first records `dir` holds, or -1 when it holds
  // anything else (a later record, one out of place, a part of one).
  int Kept(const std::string& dir) const {
    std::vector<int> held[kCategories + 1];
    int total = 0;
    for (int c = 1; c <= kCategories; ++c) {
      const std::string kw = ReadBytes(KeywordFileName(dir, c)), tx = ReadBytes(TextFileName(dir, c));
      if (kw.size() % kKeywordLength || tx.size() % kTextRecordLength ||
          kw.size() / kKeywordLength != tx.size() / kTextRecordLength)
        return -1;
      for (size_t i = 0; i < kw.size() / kKeywordLength; ++i) {
        const std::string keyword = kw.substr(i * kKeywordLength, kKeywordLength);
        const int j = std::atoi(keyword.c_str() + 5);
        if (j < 1 || j > Records() || keyword != Field(Keyword(j), kKeywordLength) ||
            tx.substr(i * kTextRecordLength, kTextRecordLength) != Field(Line(j), kTextRecordLength))
          return -1;
        held[c].push_back(j);
        ++total;
      }
    }
    for (int c = 1; c <= kCategories; ++c) {
      size_t i = 0;
      for (int j = 1; j <= total; ++j)
        if (categories[size_t(j - 1)] == c && (i >= held[c].size() || held[c][i++] != j)) return -1;
      if (i != held[c].size()) return -1;
    }
    return total;
  }
  // The records of each category 1..10 among the first `k`.
  std::vector<int64_t> Counts(int k) const {
    std::vector<int64_t> counts(kCategories, 0);
    for (int j = 1; j <= k; ++j) ++counts[size_t(categories[size_t(j - 1)] - 1)];
    return counts;
  }

 private:
  static std::string Number(const char* text, int n) {
    std::string s = text;
    return s += std::to_string(n);
  }
  static std::string Field(std::string s, size_t width) {
    s.resize(width, ' ');
    return s;
  }
};
