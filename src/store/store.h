// Category data files and records.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/dos.h"

std::string KeywordFileName(const std::string& dir, int category);  // dir + stem + "S.mer"
std::string TextFileName(const std::string& dir, int category);     // dir + stem + "T.mer"

void InitDataPath();
// Finishes a write of category c in dir that a crash cut off (its undo
// note); a note that cannot be applied (read-only disk) is logged and kept.
void UndoCutWrite(const std::string& dir, int c);
void CountAllCategories();

// A category's two files, kept together so a record is written to both or neither.
class CategoryPair {
 public:
  CategoryPair() = default;
  CategoryPair(const std::string& dir, int category, bool read_only = false);
  bool IsOpen() const { return keywords.IsOpen(); }
  float KeywordCount() const { return keywords.Count(); }
  float TextCount() const { return texts.Count(); }
  // Record n (rounded) into rec: keyword 60 and lines 1..17 of 78 bytes.
  void Read(float n, struct RecordText& rec) const;
  // Appends rec (padded with blanks) after the last whole record of the
  // keyword file; both files or neither; flushed to disk before it returns.
  // Returns the new record's number.
  long Append(const struct RecordText& rec);
  // Rewrites record n in both files; on failure the old bytes are put back.
  void Rewrite(long n, const struct RecordText& rec);
  void Close();
  RecordFile keywords, texts;
};

// Records 1..last of a pair read one after the other, many records per
// read (export, import), instead of a seek and a small read per record.
class PairReader {
 public:
  PairReader(const CategoryPair& pair, long last) : pair_(pair), last_(last) {}
  // Record n (1..last) into rec; missing bytes read as 0.
  void Read(long n, struct RecordText& rec);

 private:
  static constexpr long kBlock = 256;
  const CategoryPair& pair_;
  long last_, first_ = 0, count_ = 0;
  std::string keywords_, texts_;
};

// Many records appended to a category's pair in one run (export, import):
// after the last whole record of the keyword file, each to both files or to
// neither. A sound pair (both files holding the same whole records) gets
// large writes; a damaged one is written record by record, each put back
// when its write fails, as Append does.
// The files reach the disk once, in Finish, not after each of thousands of
// records.
class PairAppender {
 public:
  // Opens (creates) the pair of `category` in `dir`.
  PairAppender(const std::string& dir, int category);
  // Without Finish (an error unwinds from elsewhere): what was appended is
  // written and put on disk as far as it goes, as Finish does.
  ~PairAppender();
  PairAppender(const PairAppender&) = delete;
  PairAppender& operator=(const PairAppender&) = delete;

  // Appends rec (fields filled up with blanks or cut, zero bytes kept). After
  // a failing write both files keep the records they both hold whole and
  // nothing of the others, and the pair is closed.
  void Append(const struct RecordText& rec);
  // Everything appended is in both files and on disk; the files are closed.
  void Finish();
  // The keyword file's records (length / 60) with what was appended.
  float Count() const;
  // Records appended here that did not reach both files (after a failure).
  int64_t Lost() const { return lost_; }

 private:
  void WritePending();
  void CutBack();

  CategoryPair pair_;
  int64_t keyword_start_, text_start_;  // the lengths before the first record
  int64_t first_;                       // the number of the first record appended
  bool streaming_;                      // the pair held whole records only
  std::optional<TextWriter> keyword_out_, text_out_;
  std::string keywords_, texts_;        // appended, not yet handed to the files
  int64_t appended_ = 0, lost_ = 0;
};

// The open pair of CurrentCategory (record display).
CategoryPair& OpenPair();
void OpenCategoryFiles();
void CloseCategoryFiles();
void ReadRecord();
