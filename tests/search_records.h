// Category data files for the search tests, written as exact bytes: the
// typed text, the rest of each field filled with byte 0 (cells never
// written) or with blanks.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "globals.h"
#include "harness.h"
#include "text/cp437.h"

struct TestRecord {
  std::string keyword;                               // UTF-8
  std::vector<std::pair<int, std::string>> lines;    // line number 1..17, UTF-8
  char fill = 0;
};

inline std::string KeywordBytes(const TestRecord& r) {
  std::string k = Utf8ToCp437(r.keyword);
  k.resize(kKeywordLength, r.fill);
  return k;
}

inline std::string TextBytes(const TestRecord& r) {
  std::string t(kTextRecordLength, r.fill);
  for (const auto& [n, text] : r.lines) {
    std::string line = Utf8ToCp437(text);
    line.resize(kLineLength, r.fill);
    t.replace((n - 1) * kLineLength, kLineLength, line);
  }
  return t;
}

// Writes both files of category c (KTLGxS.mer / KTLGxT.mer) into dir.
inline void WriteTestCategory(const std::string& dir, int c, const std::vector<TestRecord>& records,
                              bool text_file = true) {
  std::string k, t;
  for (const auto& r : records) {
    k += KeywordBytes(r);
    t += TextBytes(r);
  }
  const std::string stem = dir + kBuiltInStems[c];
  WriteBytes(stem + "S.mer", k);
  if (text_file) WriteBytes(stem + "T.mer", t);
}
