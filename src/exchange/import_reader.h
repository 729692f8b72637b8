// Reading plain-text exports back, record by record: the rules of the
// category line, keyword, 0..17 text lines and the end mark "EOF".
#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "globals.h"
#include "kit/dos.h"

// Text lines with the program's line rules: CR LF, a lone CR or a lone LF
// end a line, byte 26 ends the source. Reading past the end raises 62; of a
// longer line only max_keep bytes are kept, so any line fits in bounded memory.
class LineSource {
 public:
  virtual ~LineSource() = default;
  bool AtEnd() { return Peek() < 0; }
  // The next line, without its end, into `line` (its memory is reused).
  void ReadLine(std::string& line, size_t max_keep);
  std::string ReadLine(size_t max_keep) {
    std::string line;
    ReadLine(line, max_keep);
    return line;
  }

 protected:
  // The next bytes of the source into `bytes`; false at its end.
  virtual bool Refill(std::string& bytes) = 0;

 private:
  int Peek();
  bool Fill();
  std::string buffer_;
  size_t pos_ = 0;
  bool ended_ = false;
};

// The lines of a text file, read a block at a time.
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
  explicit MemoryLines(std::string bytes) : bytes_(std::move(bytes)) {}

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

 private:
  LineSource& source_;
  std::string line_;
};

// A plain-text source file as the import reads it: a file that is valid
// UTF-8 holding at least one multi-byte sequence (decided over the whole
// file, a block at a time) is turned into code page 437 as it is read
// (look-alikes, else "?"; a byte-order mark at the start skipped); any other
// file is read byte for byte, as code page 437.
std::unique_ptr<LineSource> OpenTextSource(const std::string& path, size_t block = 64 * 1024);
// The decision of OpenTextSource: LooksLikeUtf8 over the whole file.
bool FileLooksLikeUtf8(const std::string& path, size_t block = 64 * 1024);
