// The export engines on the record display's screen: the status lines, the
// record counter, the question for an existing target and the closing box.
#include <cmath>
#include <string>

#include "exchange/engines.h"
#include "exchange/exchange.h"
#include "exchange/export_parts.h"
#include "exchange/paths.h"
#include "globals.h"
#include "kit/areas.h"
#include "kit/colours.h"
#include "kit/machine.h"
#include "kit/screen.h"
#include "kit/text.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/state.h"
#include "ui/ui.h"

namespace {

constexpr int kStatusX = 70;
constexpr int kRecordBytes = kKeywordLength + kTextRecordLength;  // one record in the own format
constexpr int kCounterArea = 30;

const std::string kChecking = Utf8ToCp437("Überprüfe Datenträger auf Inhalt");
const std::string kOpened = Utf8ToCp437(" wird eröffnet.");
const std::string kAppending = Utf8ToCp437("Hänge sequentiell Daten an ");
const std::string kTransfer = Utf8ToCp437("Übertrage");
const std::string kRecords = Utf8ToCp437(" Datensätze aus ");
const std::string kLength = Utf8ToCp437("Gesamtdatenlänge : ");
const std::string kPatience = "Bitte etwas Geduld.";
const std::string kOnDisk = Utf8ToCp437("Datensätze auf Datenträger :");
const std::string kExporting = "Exportiere Datensatz:";
const std::string kExists = " existiert";
const std::string kAnswer1 = Utf8ToCp437("<1> = Daten hinzufügen");
const std::string kAnswer2 = "<2> = Datei kill & write";
const std::string kCancelled = Utf8ToCp437("Übertragung abgebrochen.");
const std::string kExtended = " wird erweitert.";
const std::string kDeleted = Utf8ToCp437(" wird gelöscht.");
const std::string kDone = "      Datenexport beendet";
const std::string kFromPrompt = Utf8ToCp437("Datensatzübertragung von Nr (1-");
const std::string kToPrompt = Utf8ToCp437("Datensatzübertragung bis Nr (");

void Status(int y, int colour, const std::string& text) {
  KitTextOut(y, kStatusX, colour, 3, 8, text);
}

// A status line ends inside the panel's frame, a line of the question box
// inside the box: the target's name is shortened to the room left beside it.
constexpr size_t kStatusChars = (580 - kStatusX) / 8;
constexpr size_t kBoxChars = 30;

void ShowCounter(long n) {
  KitSelectArea(kCounterArea);
  KitDrawButton(13, 3, 8, NumText(n));
}

// The reports of a run drawn in the dialog's status lines and counter.
class ExportScreen : public ExportReport {
 public:
  // title: the category's, in the status lines (and the name of an own-format target).
  ExportScreen(const ExportJob& job, const std::string& title)
      : job_(job), title_(title), name_(job.format == 1 ? ShownPath(job.target_file) : title) {}

  void Checking() override { Status(135, 0, kChecking); }
  Existing AskExisting() override {
    switch (QuestionBox(200, 242, NameBeside(name_, kBoxChars, kExists) + kExists, kAnswer1, kAnswer2)) {
      case 1:
        Status(145, 0, NameBeside(name_, kStatusChars, kExtended) + kExtended);
        return Existing::kAdd;
      case 2:
        Status(145, 0, NameBeside(name_, kStatusChars, kDeleted) + kDeleted);
        return Existing::kReplace;
      default:
        Status(145, 4, kCancelled);
        return Existing::kCancel;
    }
  }
  void Opening() override { Status(155, 0, NameBeside(name_, kStatusChars, kOpened) + kOpened); }
  void Appending() override { Status(155, 1, kAppending + NameBeside(name_, kStatusChars, kAppending)); }
  void Writing() override {
    const std::string& title = title_;
    if (!job_.many) {
      Status(165, 1, kTransfer + NumText(job_.first) + ".Satz aus " + title);
      return;
    }
    const long count = job_.last - job_.first + 1;
    Status(165, 1, kTransfer + " " + NumText(count) + kRecords + title + ".");
    Status(175, 1, kLength + NumText(double(kRecordBytes) * count) + " Byte.");
    Status(185, 1, kPatience);
  }
  // The number is drawn and shown a few times a second, and for the first,
  // the last and a failing record: nobody reads thousands of numbers a
  // second, and drawing each would cost more than the export itself.
  void Record(int64_t n) override {
    constexpr uint64_t kCounterMs = 50;
    current_ = n;
    const bool edge = n == job_.first || n == job_.last;
    uint64_t now = KitMillis();
    if (edge || now >= next_show_) {
      ShowCounter(n);
      if (!edge) KitPause(0);  // let it be seen
      next_show_ = now + kCounterMs;
    }
  }
  void Written(int64_t on_disk) override { Status(job_.many ? 195 : 175, 4, kOnDisk + NumText(on_disk)); }

  // After an error: the record it happened on.
  void ShowFailing() const {
    if (current_ != 0) ShowCounter(current_);
  }

 private:
  const ExportJob& job_;
  const std::string title_;
  const std::string name_;
  long current_ = 0;
  uint64_t next_show_ = 0;
};

// The dialog's choices as a job over the open category.
ExportJob DialogJob(const ScreenState& s, bool many) {
  ExportJob job;
  job.data_dir = s.DataPath;
  job.category = s.CurrentCategory;
  job.many = many;
  job.format = s.IoFormat;
  job.target_dir = s.ExportPath;
  job.target_file = s.ExportFile;
  return job;
}

// The end of every run, also of a cancelled one.
void Finish(const ExportJob& job) {
  if (job.many) KitDisableArea(kCounterArea);
  MessageBox(200, 242, kDone, "", "");
}

void RunOnScreen(const ScreenState& s, const ExportJob& job) {
  if (job.many) {
    KitDefineArea(60, 220, 160, 235, kMagenta, kCounterArea);
    KitTextOut(210, 65, kMagenta, 3, 8, kExporting);
  }
  OnUnwind counter_off([&] {
    if (job.many) KitDisableArea(kCounterArea);
  });
  {
    ExportScreen screen(job, s.TitleTable[job.category]);
    OnUnwind show_failing([&] { screen.ShowFailing(); });
    RunExport(job, screen);
  }
  Finish(job);
}

// A record number typed at `prompt`, low..last: its whole part. Nothing
// when the entry was cancelled, empty or out of range.
std::optional<int64_t> AskRecordNumber(const std::string& prompt, int64_t low, int64_t last) {
  const std::optional<std::string> typed = InputPanel(21, kGreen, kRed, kLightGreen, kYellow, prompt);
  if (!typed || typed->empty()) return std::nullopt;
  const double n = std::trunc(NumValue(*typed));
  if (n < double(low) || n > double(last)) return std::nullopt;
  return int64_t(n);
}

// The range prompts over records 1..count; false when the entry was
// cancelled or out of range.
bool AskRange(ExportJob& job, int64_t count) {
  const std::optional<int64_t> first = AskRecordNumber(kFromPrompt + NumText(count) + "):", 1, count);
  if (!first) return false;
  const std::optional<int64_t> last =
      AskRecordNumber(kToPrompt + NumText(*first) + "-" + NumText(count) + "):", *first, count);
  if (!last) return false;
  job.first = *first;
  job.last = *last;
  return true;
}

}  // namespace

void ExportSingle(ScreenState& s) {
  PointerHidden hidden;
  ExportJob job = DialogJob(s, false);
  job.first = job.last = s.CurrentRecordNo;
  job.record = &s.RecordBuffer;
  RunOnScreen(s, job);
}

void ExportAll(ScreenState& s) {
  PointerHidden hidden;
  ExportJob job = DialogJob(s, true);
  job.last = s.OpenRecordCount;
  RunOnScreen(s, job);
}

void ExportRange(ScreenState& s) {
  PointerHidden hidden;
  ExportJob job = DialogJob(s, true);
  if (AskRange(job, s.OpenRecordCount))
    RunOnScreen(s, job);
  else
    Finish(job);
}
