// Reading plain-text exports back, record by record: the rules of the
// category line, keyword, 0..17 text lines and the end mark "EOF".
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "globals.h"

// Whether a source is UTF-8 text from the Linux world, decided over all its
// bytes up to a byte 26 (which ends a source), fed block by block: valid
// UTF-8 holding at least one multi-byte sequence, as LooksLikeUtf8 tells.
// A sequence cut at the end of a block is completed by the next block.
class Utf8Verdict {
 public:
  // The next block; `last` for the source's last one. False once the answer
  // is known (an invalid sequence, or the byte 26 seen), so the caller stops.
  bool Feed(std::string_view block, bool last);
  bool IsUtf8() const { return !invalid_ && multi_; }

 private:
  std::string carry_;  // the start of a sequence cut at the end of a block
  bool invalid_ = false, multi_ = false, stopped_ = false;
};

// Text lines with the program's line rules: the first line end of the
// source tells its kind. After a CR (alone or in CR LF) a CR ends a line and
// an LF alone is a character of its line, as old exports can hold; after an
// LF alone (a file from a Linux editor) CR LF, a lone CR and a lone LF end a
// line. Byte 26 ends the source. Reading past the end raises 62; of a
// longer line only max_keep bytes are kept, so any line fits in bounded memory.
// A source found to be UTF-8 (Utf8Verdict) is read as code page 437: a
// byte-order mark at its start skipped, each line converted by
// Utf8LineToCp437 (composed, a character the code page lacks as its
// look-alike or "?", a tab as blanks to the next multiple of 8).
class LineSource {
 public:
  virtual ~LineSource() = default;
  bool AtEnd() { return Peek() < 0; }
  // The next line, without its end, into `line` (its memory is reused).
  void ReadLine(std::string& line, size_t max_keep);
  // Of the last line read: its number in the source (from 1), whether more
  // than a blank was lost beyond max_keep, how many characters were stored
  // as look-alikes (tabs as blanks included) and how many as "?".
  long LineNumber() const { return line_number_; }
  bool LineCut() const { return cut_; }
  long LineReplaced() const { return replaced_; }
  long LineMissing() const { return missing_; }
  std::string ReadLine(size_t max_keep) {
    std::string line;
    ReadLine(line, max_keep);
    return line;
  }

 protected:
  // The next bytes of the source into `bytes`; false at its end.
  virtual bool Refill(std::string& bytes) = 0;
  // Set before the first line is read: the bytes Refill gives are UTF-8.
  void ReadAsUtf8() { utf8_ = true; }

 private:
  int Peek();
  bool Fill();
  bool FillUtf8();
  // A whole UTF-8 line converted into `line`, cut to max_keep.
  void Convert(std::string& line, std::string_view utf8, size_t max_keep);
  std::string buffer_;  // the bytes of the source (UTF-8 ones unconverted)
  size_t pos_ = 0;
  bool ended_ = false;
  bool utf8_ = false, start_ = true;  // start_: a byte-order mark may come
  std::string raw_, raw_line_;        // UTF-8 only: the bytes read, a line before conversion
  long line_number_ = 0, replaced_ = 0, missing_ = 0;
  bool cut_ = false;
  enum class Ends { kUnknown, kCarriageReturn, kAny } ends_ = Ends::kUnknown;
};

// The lines of a text file, read a block at a time. Whether it is UTF-8 is
// decided over the whole file first, a block at a time too.
class FileLines : public LineSource {
 public:
  explicit FileLines(const std::string& path, size_t block = 64 * 1024);

 protected:
  bool Refill(std::string& bytes) override;

 private:
  RecordFile file_;  // records of one byte: the file as a row of bytes
  int64_t length_, offset_ = 0;
  size_t block_;
};

// The lines of bytes in memory.
class MemoryLines : public LineSource {
 public:
  explicit MemoryLines(std::string bytes);

 protected:
  bool Refill(std::string& bytes) override;

 private:
  std::string bytes_;
  bool given_ = false;
};

// The category of a category line: its first comma-separated item (leading
// blanks skipped) when that has at most 3 characters and a value from 1 to
// 10 (rounded); 0 otherwise.
int CategoryOfLine(const std::string& line);
// "EOF" in any case, and nothing else on the line.
bool IsEndMark(const std::string& line);

// The records of a plain-text source. Per record: ReadCategory, then (when
// valid) ReadBody; after a format error SkipToEndMark. A source that ends
// inside a record raises 62 from the read that finds the end.
// What fitting a record's lines to their fields changed: the lines cut,
// the characters stored as look-alikes, those stored as "?", and the
// source's line of the first of each (0: none).
struct FitNotes {
  long cut_lines = 0, first_cut_line = 0;
  long replaced = 0, first_replaced_line = 0;
  long missing = 0, first_missing_line = 0;
};

class PlainTextRecords {
 public:
  explicit PlainTextRecords(LineSource& source) : source_(source) {}
  bool AtEnd() { return source_.AtEnd(); }
  // The category line; 0 for a format error.
  int ReadCategory();
  // Keyword and lines 1..17 into rec, cut or filled to 60 and 78 bytes, up
  // to and including the end mark; false when the line after line 17 is no
  // end mark (a format error; that line is used up).
  bool ReadBody(RecordText& rec);
  // Reads up to and including the next end mark, or to the end of the source.
  void SkipToEndMark();
  // What the last ReadBody changed in the keyword and text lines.
  const FitNotes& Notes() const { return notes_; }

 private:
  void Note();
  LineSource& source_;
  std::string line_;
  FitNotes notes_;
};

