// Category data files and records.
#pragma once
#include <memory>
#include <string>

#include "kit/dos.h"

std::string KeywordFileName(const std::string& dir, int category);  // dir + stem + "S.mer"
std::string TextFileName(const std::string& dir, int category);     // dir + stem + "T.mer"

void InitDataPath();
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

// The open pair of CurrentCategory (record display).
CategoryPair& OpenPair();
void OpenCategoryFiles();
void CloseCategoryFiles();
void ReadRecord();
void TakeOverScreen();
void SaveNewRecord();
void SaveChangedRecord();
