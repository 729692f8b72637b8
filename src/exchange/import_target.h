// Appending many records to one category pair, as an import does: whole
// records streamed to the end of both files and put on disk once, when the
// run is done, instead of two flushes for each of thousands of records.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "globals.h"
#include "kit/dos.h"
#include "store/store.h"

class PairAppender {
 public:
  // Opens (creates) the pair of `category` in `dir`.
  PairAppender(const std::string& dir, int category);
  // Without Finish (an error unwinds): what was appended is written, as far
  // as it goes, and both files are cut back to the records they both hold.
  ~PairAppender();
  PairAppender(const PairAppender&) = delete;
  PairAppender& operator=(const PairAppender&) = delete;

  // Appends rec after the last record of the keyword file (values filled up
  // with blanks or cut). A record reaches both files or neither.
  void Append(const RecordText& rec);
  // Everything appended is in both files and on disk; the files are closed.
  void Finish();
  // Records appended here that did not reach both files (after a failure).
  int64_t Lost() const { return lost_; }

 private:
  void WritePending();
  void CutBack();

  CategoryPair pair_;
  int64_t keyword_start_, text_start_;  // the lengths before the first record
  bool streaming_;                      // the pair held whole records only
  std::optional<TextWriter> keyword_out_, text_out_;
  std::string keywords_, texts_;        // appended, not yet handed to the files
  int64_t appended_ = 0, lost_ = 0;
};
