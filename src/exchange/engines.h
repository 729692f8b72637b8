// The export and import engines. They read and write the files and tell
// what they do through a report sink; they draw nothing and need no host,
// so the dialogs (which draw the reports) and a caller without a screen
// (which writes them as lines) run the same engines. Failures are raised as
// run-time errors, as everywhere.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "dos/dos.h"
#include "exchange/import_reader.h"
#include "globals.h"

// ---- export -----------------------------------------------------------------

// The plain-text format of one record (category number line, keyword, lines
// 1..k, "EOF"), each line ended by CR LF; bytes 0, 10, 13 and 26 become
// blanks, so the import reads every record back.
std::string FormatTextRecord(int category, const RecordText& rec);

struct ExportJob {
  std::string data_dir;      // the category's pair is read here
  int category = 1;
  int64_t first = 1, last = 0;  // records first..last of the category
  bool many = false;         // all or a range: counted, with the length lines; else one record
  const RecordText* record = nullptr;  // one record: this one as it is held (the shown
                                       // record) instead of record `first` read from the pair
  int format = 1;            // 1 plain text, 2 own format (the category's pair)
  std::string target_dir;    // own format: the pair is written here; plain text: the file's directory
  std::string target_file;   // plain text: the file's name
  bool utf8_lf = false;      // plain text: the same lines in UTF-8, ended by LF instead of CR LF
  std::FILE* out = nullptr;  // plain text: written to this open stream (standard output)
                             // instead of a file; no target is looked for or asked about
  TextWriter* writer = nullptr;  // plain text: added to this open file instead (the caller
                                 // commits it); no target is looked for or asked about
  std::string TextPath() const { return target_dir + target_file; }
};

// The answer for an existing target.
enum class Existing { kCancel = 0, kAdd = 1, kReplace = 2 };

// What an export run reports, in this order: Checking; then either Opening
// or AskExisting (a replace is followed by Opening); Appending when plain
// text is added to a file; Writing; Record for the records of a many-record
// run; Written when an own-format pair is on disk. A run into a stream
// starts at Writing.
class ExportReport {
 public:
  virtual ~ExportReport() = default;
  virtual void Checking() = 0;           // the target is looked for
  virtual Existing AskExisting() = 0;    // the target exists: what to do with it
  virtual void Opening() = 0;            // a new target is made
  virtual void Appending() = 0;          // plain text is added to the existing file
  virtual void Writing() = 0;            // the records are written now
  // A many-record run takes record n now (before reading it): after an error
  // the last n named is the failing record.
  virtual void Record(int64_t n) = 0;
  virtual void Written(int64_t on_disk) = 0;  // own format: the target pair's records
};

// Writes the records of `job`. A target that is a file of the category read
// is refused (55). Returns false when the run was cancelled at the question.
bool RunExport(const ExportJob& job, ExportReport& report);
// A target that is a file the data directory owns, by any name, link or
// hard link, raises 55 (the export of text does it; so does every other
// writer of a target the user names).
void RefuseDataDirectoryTarget(const std::string& data_dir, const std::string& target);

// ---- import -----------------------------------------------------------------

// What an import run reports: PairFound for each category (own format);
// Reading when the reading starts; per plain-text record Record, Category
// when its category line is sound and FormatError when the record is
// damaged; PairRead per category read (own format). Stored follows every
// change of a target category's records.
class ImportReport {
 public:
  virtual ~ImportReport() = default;
  virtual void PairFound(int category, bool found) = 0;  // own format: the source's pair
  virtual void Reading() = 0;
  virtual void Record(int64_t n) = 0;           // plain text: record n of the source is read
  virtual void Category(int category) = 0;      // plain text: its category line is sound
  virtual void FormatError(int64_t n) = 0;      // plain text: record n is damaged and skipped
  virtual void PairRead(int category, int64_t n) = 0;  // own format: n records appended
  // n more records (fewer, when negative) hold in both files of `category` in the target.
  virtual void Stored(int category, int64_t n) = 0;
  // plain text: record n, just stored, had lines cut to their field or
  // characters stored as look-alikes or as "?" (the notes say how many and
  // where).
  virtual void Fitted(int64_t n, const FitNotes& notes) {}
};

// Where an import stopped, for the error's detail: record `record` of the
// source, which begins in line `line`.
std::string SourceRecord(int64_t record, int64_t line);

// The records of a plain-text source appended to their categories' pairs in
// target_dir. Returns the records imported. `held`: the data directory the
// caller holds already (a target elsewhere is held for the run).
int64_t ImportText(LineSource& source, const std::string& target_dir, ImportReport& report,
                  const std::string& held);
// The pairs of source_dir appended to the same categories in target_dir.
// Returns the records imported; nothing when source_dir holds no pair.
std::optional<int64_t> ImportOwn(const std::string& source_dir, const std::string& target_dir,
                                ImportReport& report, const std::string& held);
