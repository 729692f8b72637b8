// The export engines: the shown record, all records or a range of the open
// category, as plain text or as the category's file pair in another directory.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "exchange/exchange.h"
#include "exchange/export_parts.h"
#include "exchange/paths.h"
#include "globals.h"
#include "kit/dos.h"
#include "kit/kit.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/ui.h"

namespace {

constexpr int kStatusX = 70;
constexpr int kRecordBytes = kKeywordLength + kTextRecordLength;  // one record in the own format
constexpr int kCounterArea = 30;

const std::string kChecking = Utf8ToCp437(u8"Überprüfe Datenträger auf Inhalt");
const std::string kOpened = Utf8ToCp437(u8" wird eröffnet.");
const std::string kAppending = Utf8ToCp437(u8"Hänge sequentiell Daten an ");
const std::string kTransfer = Utf8ToCp437(u8"Übertrage");
const std::string kRecords = Utf8ToCp437(u8" Datensätze aus ");
const std::string kLength = Utf8ToCp437(u8"Gesamtdatenlänge : ");
const std::string kPatience = "Bitte etwas Geduld.";
const std::string kOnDisk = Utf8ToCp437(u8"Datensätze auf Datenträger :");
const std::string kExporting = "Exportiere Datensatz:";
const std::string kExists = " existiert";
const std::string kAnswer1 = Utf8ToCp437(u8"<1> = Daten hinzufügen");
const std::string kAnswer2 = "<2> = Datei kill & write";
const std::string kCancelled = Utf8ToCp437(u8"Übertragung abgebrochen.");
const std::string kExtended = " wird erweitert.";
const std::string kDeleted = Utf8ToCp437(u8" wird gelöscht.");
const std::string kDone = "      Datenexport beendet";
const std::string kFromPrompt = Utf8ToCp437(u8"Datensatzübertragung von Nr (1-");
const std::string kToPrompt = Utf8ToCp437(u8"Datensatzübertragung bis Nr (");

enum class Scope { kSingle, kMany };

// The working state of one engine run.
struct Run {
  Scope scope = Scope::kSingle;
  long first = 1, last = 0;   // records to write
  std::string target_name;    // the name used in the messages
  int append_flag = 0;        // 1: add to the existing target
  bool Many() const { return scope == Scope::kMany; }
  long Count() const { return last - first + 1; }
};

void Status(int y, int colour, const std::string& text) {
  KitTextOut(y, kStatusX, colour, 3, 8, text);
}

// Both paths name the same file on disk (links included).
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(ResolvePath(a), ResolvePath(b), ec);
}

// A target that is one of the open category's files would be written while
// it is read: refused as the open file it is (55, "Datei bereits geöffnet").
void RefuseOpenFile(const std::string& target) {
  for (const std::string& open :
       {KeywordFileName(DataPath, CurrentCategory), TextFileName(DataPath, CurrentCategory)})
    if (SameFile(target, open)) throw RunError(55, target + ": a file of the open category");
}

void DeleteTarget() {
  if (IoFormat == 1) {
    DeleteFile(ExportPath + ExportFile);
    return;
  }
  DeleteFile(KeywordFileName(ExportPath, CurrentCategory));
  // A pair without its text file is still replaced as asked.
  std::string text = TextFileName(ExportPath, CurrentCategory);
  if (FileExists(text)) DeleteFile(text);
}

// The question for an existing target: 0 cancelled, else IoFormat.
int AskExistingTarget(Run& run) {
  QuestionBox(200, 242, run.target_name + kExists, kAnswer1, kAnswer2);
  switch (QuestionResult) {
    case 1:
      Status(145, 0, run.target_name + kExtended);
      run.append_flag = 1;
      return IoFormat;
    case 2:
      Status(145, 0, run.target_name + kDeleted);
      DeleteTarget();
      Status(155, 0, run.target_name + kOpened);
      return IoFormat;
    default:
      Status(145, 4, kCancelled);
      return 0;
  }
}

std::string TransferLine(const Run& run) {
  const std::string& title = TitleTable[CurrentCategory];
  if (!run.Many()) return kTransfer + NumText(CurrentRecordNo) + ".Satz aus " + title;
  return kTransfer + " " + NumText(run.Count()) + kRecords + title + ".";
}

// Transfer line, length line and the plea for patience of a many-record run.
void ShowManyLines(const Run& run) {
  Status(165, 1, TransferLine(run));
  Status(175, 1, kLength + NumText(double(kRecordBytes) * run.Count()) + " Byte.");
  Status(185, 1, kPatience);
}

void ShowCounter(long n) {
  KitSelectArea(kCounterArea);
  KitDrawButton(13, 3, 8, NumText(n));
}

// Reads each record of the run into the RecordBuffer, shows its number in
// area 30 and hands it to `write`. The number is drawn and shown a few times
// a second, and for the first, the last and a failing record: nobody reads
// thousands of numbers a second, and drawing each would cost more than the
// export itself.
template <class F>
void ForEachRecord(const Run& run, F write) {
  constexpr uint64_t kCounterMs = 50;
  PairReader source(OpenPair(), run.last);
  long n = run.first;
  OnUnwind show_failing([&] { ShowCounter(n); });
  uint64_t next_show = 0;
  for (; n <= run.last; ++n) {
    CurrentRecordNo = float(n);
    source.Read(n, RecordBuffer);
    uint64_t now = KitMillis();
    if (n == run.first || n == run.last || now >= next_show) {
      ShowCounter(n);
      if (n != run.first && n != run.last) KitPause(0);  // let it be seen
      next_show = now + kCounterMs;
    }
    write();
  }
}

void WritePlainText(const Run& run) {
  constexpr size_t kFlushBytes = 256 * 1024;
  TextWriter out(ExportPath + ExportFile, run.append_flag ? TextWriter::kAppend : TextWriter::kCreate);
  if (run.append_flag) Status(155, 1, kAppending + run.target_name);
  const std::string category_text = NumText(CurrentCategory);
  std::string pending;
  auto write = [&] {
    AppendTextRecord(pending, category_text, RecordBuffer);
    if (pending.size() < kFlushBytes) return;
    out.Raw(pending);
    pending.clear();
  };
  if (run.Many()) {
    ShowManyLines(run);
    ForEachRecord(run, write);
  } else {
    Status(165, 1, TransferLine(run));
    write();
  }
  out.Raw(pending);
  out.Commit();
}

void WriteOwnFormat(const Run& run) {
  if (!run.Many()) Status(165, 1, TransferLine(run));
  PairAppender target(ExportPath, CurrentCategory);
  auto write = [&] { target.Append(RecordBuffer); };
  if (run.Many()) {
    ShowManyLines(run);
    ForEachRecord(run, write);
  } else {
    write();
  }
  target.Finish();
  Status(run.Many() ? 195 : 175, 4, kOnDisk + NumText(target.Count()));
}

// The end of every run, also of a cancelled one.
void Finish(const Run& run) {
  if (run.Many()) KitDisableArea(kCounterArea);
  MessageBox(200, 242, kDone, "", "");
}

// The common start (target check and question) and the writing.
void ExportRun(Run& run) {
  run.append_flag = 0;
  if (run.Many()) {
    KitDefineArea(60, 220, 160, 235, 5, kCounterArea);
    KitTextOut(210, 65, 5, 3, 8, kExporting);
  }
  OnUnwind counter_off([&] {
    if (run.Many()) KitDisableArea(kCounterArea);
  });
  Status(135, 0, kChecking);
  bool exists;
  if (IoFormat == 1) {
    RefuseOpenFile(ExportPath + ExportFile);
    exists = TargetExists(ExportPath + ExportFile);
    run.target_name = ShownPath(ExportFile);
  } else {
    RefuseOpenFile(KeywordFileName(ExportPath, CurrentCategory));
    RefuseOpenFile(TextFileName(ExportPath, CurrentCategory));
    exists = FileExists(KeywordFileName(ExportPath, CurrentCategory));
    run.target_name = TitleTable[CurrentCategory];
  }
  if (!exists) Status(155, 0, run.target_name + kOpened);
  if (!exists || AskExistingTarget(run) != 0) {
    if (IoFormat == 1)
      WritePlainText(run);
    else
      WriteOwnFormat(run);
  }
  Finish(run);
}

// A many-record run reads through the RecordBuffer; after an error the
// display still shows its record, so the buffer and number come back.
void ExportMany(Run& run) {
  const float shown_no = CurrentRecordNo;
  const RecordText shown = RecordBuffer;
  OnUnwind restore([&] {
    CurrentRecordNo = shown_no;
    RecordBuffer = shown;
  });
  ExportRun(run);
}

// A typed record number: its whole part.
double RecordNumber(const std::string& text) { return std::trunc(NumValue(text)); }

bool AnswerGiven() { return !InputText.empty() && !InputWasEsc(); }

// The range prompts; false when the entry was cancelled or out of range.
bool AskRange(Run& run) {
  InputPanel(21, 2, 4, 10, 14, kFromPrompt + NumText(OpenRecordCount) + "):");
  if (!AnswerGiven()) return false;
  double first = RecordNumber(InputText);
  if (first <= 0 || first > OpenRecordCount) return false;
  InputPanel(21, 2, 4, 10, 14, kToPrompt + NumText(first) + "-" + NumText(OpenRecordCount) + "):");
  if (!AnswerGiven()) return false;
  double last = RecordNumber(InputText);
  if (last < first || last > OpenRecordCount) return false;
  run.first = long(first);
  run.last = long(last);
  return true;
}

}  // namespace

void ExportSingle() {
  PointerHidden hidden;
  Run run;
  run.first = run.last = std::lround(CurrentRecordNo);
  ExportRun(run);
}

void ExportAll() {
  PointerHidden hidden;
  Run run;
  run.scope = Scope::kMany;
  run.last = long(OpenRecordCount);
  ExportMany(run);
}

void ExportRange() {
  PointerHidden hidden;
  Run run;
  run.scope = Scope::kMany;
  if (AskRange(run))
    ExportMany(run);
  else
    Finish(run);
}
