// Records and category data files for the tests: records as the program
// holds them, and data files written either by the store's own writer or as
// exact bytes (the typed text, the rest of each field filled with byte 0,
// as cells never written, or with blanks).
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "globals.h"
#include "harness.h"
#include "store/store.h"
#include "text/cp437.h"

// A record with the keyword and lines 1.. (the rest empty).
inline RecordText MakeRecord(const std::string& keyword, const std::vector<std::string>& lines = {}) {
  RecordText rec;
  rec.keyword = keyword;
  for (size_t i = 0; i < lines.size() && i < kLines; ++i) rec.lines[i + 1] = lines[i];
  return rec;
}

// Writes the records with the store's own writer, as the program would
// (built-in file names).
inline void WriteCategory(const std::string& dir, int category, const std::vector<RecordText>& recs) {
  CategoryPair pair(dir, category);
  for (const auto& r : recs) pair.Append(r);
  pair.Close();
}

struct TestRecord {
  std::string keyword;                               // UTF-8
  std::map<int, std::string> lines;                  // line number 1..17, UTF-8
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

// The bytes of a keyword file and a text file holding the records.
inline std::string KeywordFileBytes(const std::vector<TestRecord>& records) {
  std::string k;
  for (const auto& r : records) k += KeywordBytes(r);
  return k;
}

inline std::string TextFileBytes(const std::vector<TestRecord>& records) {
  std::string t;
  for (const auto& r : records) t += TextBytes(r);
  return t;
}

// The record as the store reads it back from those bytes.
inline RecordText ToRecord(const TestRecord& r) {
  RecordText rec;
  rec.keyword = KeywordBytes(r);
  const std::string text = TextBytes(r);
  for (int i = 1; i <= kLines; ++i) rec.lines[i] = text.substr(size_t(i - 1) * kLineLength, kLineLength);
  return rec;
}

// Writes both files of category c (KTLGxS.mer / KTLGxT.mer) into dir.
inline void WriteTestCategory(const std::string& dir, int c, const std::vector<TestRecord>& records,
                              bool text_file = true) {
  const std::string stem = dir + kBuiltInStems[c];
  WriteBytes(stem + "S.mer", KeywordFileBytes(records));
  if (text_file) WriteBytes(stem + "T.mer", TextFileBytes(records));
}

// Category c in dir as sparse files of `count` records (the holes read as
// zero bytes) holding `records` at their numbers: a large category without
// its bytes on disk. False when the file system cannot hold files that long.
inline bool WriteSparseCategory(const std::string& dir, int c, int64_t count,
                                const std::map<int64_t, TestRecord>& records) {
  const std::string stem = dir + kBuiltInStems[c];
  for (const auto& [suffix, length] : {std::pair{"S.mer", kKeywordLength}, std::pair{"T.mer", kTextRecordLength}}) {
    const int fd = open((stem + suffix).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0 && ftruncate(fd, count * length) == 0;
    for (const auto& [n, r] : records) {
      const std::string bytes = length == kKeywordLength ? KeywordBytes(r) : TextBytes(r);
      ok = ok && pwrite(fd, bytes.data(), bytes.size(), (n - 1) * length) == ssize_t(bytes.size());
    }
    if (fd >= 0) close(fd);
    if (!ok) return false;
  }
  return true;
}
