// The import runs: plain-text records and own-format category pairs
// appended to the categories of a target directory.
#include <algorithm>
#include <cmath>
#include <functional>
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
// that stay: a failure keeps those before the first record that did not
// reach its pair whole, in the source's order.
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

  void AppendRecord(int c, const RecordText& rec, AppendRun::Place place) {
    try {
      run_.Append(c, rec, place);
    } catch (const RunError&) {
      Settled();
      throw;
    }
    report_.Stored(c, 1);
    ++reported_[c];
  }
  // The commit: everything appended so far is kept, whatever comes after.
  void Finish() {
    try {
      run_.Commit();
    } catch (const RunError&) {
      Settled();
      throw;
    }
    std::fill(std::begin(reported_), std::end(reported_), 0);
  }
  // An error ends the import: what was appended before it is committed
  // first. The error names the first record not kept: where a failure of
  // the run stopped it, else where the error came (`where`).
  [[noreturn]] void Stop(const RunError& error, const std::string& where,
                         const std::function<std::string(const AppendRun::Stop&)>& name) {
    RunError e = error;
    if (!run_.Stopped()) {
      try {
        Finish();
      } catch (const RunError& later) {
        LogError(e.number, "an import stopped", e.detail);
        e = later;
      }
    }
    const std::optional<AppendRun::Stop>& stop = run_.Stopped();
    const std::string at = stop && stop->category ? name(*stop) : where;
    e.detail = at + (e.detail.empty() ? "" : ": " + e.detail);
    throw e;
  }

 private:
  // The report follows what the failure left.
  void Settled() {
    const std::optional<AppendRun::Stop>& stop = run_.Stopped();
    for (int c = 1; c <= kCategories; ++c) {
      const int64_t kept = stop ? stop->kept[c] : 0;
      if (kept != reported_[c]) report_.Stored(c, kept - reported_[c]);
      reported_[c] = 0;
    }
  }

  AppendRun run_;
  ImportReport& report_;
  int64_t reported_[kCategories + 1] = {};  // records of the open run the report has heard of
};

}  // namespace

std::string SourceRecord(int64_t record, int64_t line) {
  return "stopped at record " + std::to_string(record) + " of the source (line " + std::to_string(line) + ")";
}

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
      const long first_line = source.LineNumber();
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
      targets.AppendRecord(c, rec, {read, first_line});
      imported += 1;
      const FitNotes& notes = records.Notes();
      if (notes.cut_lines || notes.replaced || notes.missing) report.Fitted(read, notes);
    }
    targets.Finish();
  } catch (const RunError& e) {
    targets.Stop(e, SourceRecord(read, source.LineNumber()),
                 [](const AppendRun::Stop& stop) { return SourceRecord(stop.place.record, stop.place.line); });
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
  auto where = [](int64_t record, int c) {
    return "stopped at record " + std::to_string(record) + " of category " + std::to_string(c);
  };
  int c = 1;
  int64_t n = 0;
  try {
    for (; c <= kCategories; ++c) {
      if (!found[c]) continue;
      CategoryPair source(source_dir, c, true);
      // Fixed before copying: a source that is the target does not grow under
      // us. Only the records both files hold whole: an export cut off half-way
      // leaves a part of a record at the end of either file.
      const int64_t count = std::min(source.KeywordCount(), source.TextCount());
      n = 0;
      PairReader reader(source, count);
      for (; n < count; ++n) {
        reader.Read(n + 1, rec);
        targets.AppendRecord(c, rec, {n + 1, 0});
      }
      source.Close();
      report.PairRead(c, n);
      total += n;
    }
    targets.Finish();
  } catch (const RunError& e) {
    targets.Stop(e, where(n + 1, c), [&](const AppendRun::Stop& stop) { return where(stop.place.record, stop.category); });
  }
  return total;
}
