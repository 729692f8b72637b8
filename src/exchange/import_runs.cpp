// The import runs: plain-text records and own-format category pairs
// appended to the categories of a target directory.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "base/log.h"
#include "base/run_error.h"
#include "dos/dos.h"
#include "exchange/engines.h"
#include "exchange/import_reader.h"
#include "globals.h"
#include "store/store.h"

namespace {

// The category pairs of the target directory, opened on first use and kept
// open for the run; put on disk together when the run is done, so a kill
// before that leaves none of the records. The report hears of the records
// that reached both files.
class ImportTargets {
 public:
  ImportTargets(const std::string& dir, const std::string& held, ImportReport& report)
      : run_(DataDir(dir), held), report_(report) {}
  ~ImportTargets() {
    try {
      Finish();  // an error unwinds: the records before it stay
    } catch (const RunError&) {
      LogCaught("finishing an import target while unwinding");
    }
  }
  ImportTargets(const ImportTargets&) = delete;
  ImportTargets& operator=(const ImportTargets&) = delete;

  void AppendRecord(int c, const RecordText& rec) {
    PairAppender& target = run_.Target(c);
    try {
      target.Append(rec);
    } catch (const RunError&) {
      report_.Stored(c, -target.Lost());
      throw;
    }
    report_.Stored(c, 1);
  }
  // The commit: everything appended so far is kept, whatever comes after.
  void Finish() {
    run_.Commit([&](int c, const PairAppender& target) { report_.Stored(c, -target.Lost()); });
  }

 private:
  AppendRun run_;
  ImportReport& report_;
};

}  // namespace

namespace {

// An error that ends a run names the record it stopped at, for the log and
// the command line's message.
[[noreturn]] void StoppedAt(RunError& e, const std::string& where) {
  e.detail = where + (e.detail.empty() ? "" : ": " + e.detail);
  throw;
}

}  // namespace

int64_t ImportText(LineSource& source, const std::string& target_dir, ImportReport& report,
                  const std::string& held) {
  report.Reading();
  PlainTextRecords records(source);
  ImportTargets targets(target_dir, held, report);
  RecordText rec;
  int64_t read = 0, imported = 0;
  try {
    while (!records.AtEnd()) {
      read += 1;
      report.Record(read);
      int c = records.ReadCategory();
      bool valid = c != 0;
      if (valid) {
        report.Category(c);
        valid = records.ReadBody(rec);
      }
      if (!valid) {
        // The report may wait for the user (a box): what was read before is
        // committed first, so closing the program there loses nothing.
        targets.Finish();
        report.FormatError(read);
        records.SkipToEndMark();
        continue;
      }
      targets.AppendRecord(c, rec);
      imported += 1;
      const FitNotes& notes = records.Notes();
      if (notes.cut_lines || notes.replaced || notes.missing) report.Fitted(read, notes);
    }
    targets.Finish();
  } catch (RunError& e) {
    StoppedAt(e, "stopped at record " + std::to_string(read) + " of the source (line " +
                     std::to_string(source.LineNumber()) + ")");
  }
  return imported;
}

std::optional<int64_t> ImportOwn(const std::string& source_dir, const std::string& target_dir,
                                ImportReport& report, const std::string& held) {
  bool found[kCategories + 1] = {};
  bool any = false;
  for (int c = 1; c <= kCategories; ++c) {
    found[c] = FileExists(KeywordFileName(source_dir, c)) && FileExists(TextFileName(source_dir, c));
    report.PairFound(c, found[c]);
    any = any || found[c];
  }
  if (!any) return std::nullopt;
  report.Reading();
  int64_t total = 0;
  ImportTargets targets(target_dir, held, report);
  RecordText rec;
  for (int c = 1; c <= kCategories; ++c) {
    if (!found[c]) continue;
    CategoryPair source(source_dir, c, true);
    // Fixed before copying: a source that is the target does not grow under
    // us. Only the records both files hold whole: an export cut off half-way
    // leaves a part of a record at the end of either file.
    const int64_t count = std::min(source.KeywordCount(), source.TextCount());
    int64_t n = 0;
    try {
      PairReader reader(source, count);
      for (; n < count; ++n) {
        reader.Read(n + 1, rec);
        targets.AppendRecord(c, rec);
      }
    } catch (RunError& e) {
      StoppedAt(e, "stopped at record " + std::to_string(n + 1) + " of category " + std::to_string(c));
    }
    source.Close();
    report.PairRead(c, n);
    total += n;
  }
  targets.Finish();
  return total;
}
