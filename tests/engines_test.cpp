// The export and import engines and the search scan with no screen: a
// recording sink takes their reports; a host that counts every call and a
// screen memory full of a pattern show that nothing else is touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "deadline.h"
#include "exchange/engines.h"
#include "exchange/exchange.h"
#include "exchange/import_reader.h"
#include "globals.h"
#include "frame/frame.h"
#include "harness.h"
#include "host/host.h"
#include "kit/screen.h"
#include "mounts.h"
#include "records.h"
#include "run_error_of.h"
#include "search/match.h"
#include "search/search.h"
#include "search/engine.h"
#include "store/store.h"
#include "text/cp437.h"

namespace {

// A host on which every call is a fault of the engine that made it.
class TripwireHost : public QuietHost {
 public:
  // The fixture sets this back to zero at the end of SetUp and requires zero in TearDown, so one
  // call from an engine fails the test that ran it.
  int calls = 0;
  // The comma operator runs Touch first and then yields the fixed neutral answer, so a stray call
  // is counted without disturbing the run. The other overrides that return a value work the same
  // way.
  bool HasMouse() override { return Touch(), false; }
  void Present(const uint8_t*, const Rgb*) override { Touch(); }
  void Pump() override { Touch(); }
  bool NextKey(std::string&) override { return Touch(), false; }
  int MouseButtons() override { return Touch(), 0; }
  int MouseX() override { return Touch(), 0; }
  int MouseY() override { return Touch(), 0; }
  void SetPointerVisible(bool) override { Touch(); }
  void Idle(int) override { Touch(); }
  void Pause(int) override { Touch(); }
  uint64_t Millis() override { return Touch(), 0; }
  std::time_t Now() override { return Touch(), 0; }
  void Beep() override { Touch(); }
  void PrintLine(const std::string&) override { Touch(); }
  void PrintEnd(const PrintJobEnd&) override { Touch(); }

 private:
  void Touch() { ++calls; }
};

// Every report as a line, in order; the question gets the given answer.
class Recorder : public ExportReport, public ImportReport {
 public:
  // Cancel is the default answer: in a test that expects no question, an unexpected one ends the
  // export without writing and also shows up as "exists?" in the lines.
  explicit Recorder(Existing answer = Existing::kCancel) : answer_(answer) {}
  std::vector<std::string> lines;

  void Checking() override { Add("checking"); }
  Existing AskExisting() override { return Add("exists?"), answer_; }
  void Opening() override { Add("opening"); }
  void Appending() override { Add("appending"); }
  void Writing() override { Add("writing"); }
  void Record(int64_t n) override { Add("record " + std::to_string(n)); }  // of an export and an import
  void Written(int64_t on_disk) override { Add("on disk " + std::to_string(on_disk)); }

  void PairFound(int c, bool found) override {
    // Pairs that were looked for and not found leave no line, so the expected lists name just the
    // categories that are there.
    if (found) Add("pair " + std::to_string(c));
  }
  void Reading() override { Add("reading"); }
  void Category(int c) override { Add("category " + std::to_string(c)); }
  void FormatError(int64_t n) override { Add("format error " + std::to_string(n)); }
  void PairRead(int c, int64_t n) override { Add("pair " + std::to_string(c) + " read " + std::to_string(n)); }
  void Stored(int c, int64_t n) override { Add("stored " + std::to_string(c) + " " + std::to_string(n)); }

 private:
  void Add(const std::string& line) { lines.push_back(line); }
  Existing answer_;
};

using Lines = std::vector<std::string>;

// Written to category 3 by SetUp and formatted again by Blocks for the expected text, so both
// sides come from one source. The records cover umlauts in code page 437, an empty line between
// two filled ones, and a record with a keyword and no lines.
const std::vector<RecordText> kThree = {
    MakeRecord(Cp("Käsekuchen"), {Cp("500 g Quark, Öl"), "", "Backen"}),
    MakeRecord("Brot", {"Mehl"}),
    MakeRecord(Cp("Größe"), {}),
};

// The plain-text blocks of kThree's records first..last in category c.
std::string Blocks(int c, int first, int last) {
  std::string out;
  // Record numbers start at 1 and the vector at 0: Blocks(3, 2, 3) joins kThree[1] and kThree[2].
  // The range has to stay within 1 to 3, since the index is not checked.
  for (int n = first; n <= last; ++n) out += FormatTextRecord(c, kThree[size_t(n - 1)]);
  return out;
}

// Gives each test a data directory with kThree in category 3, an empty target directory, the
// counting host and a patterned screen. TearDown then checks host and screen, so every test built
// on this fixture also proves that its engine touched neither.
class Engines : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTestState();
    WriteCategory(data.path, 3, kThree);
    SetHost(&host);
    KitInit();
    // The colour moves by 7 from one column to the next and by 3 from one row to the next, modulo
    // 16: (0,0) is 0, (1,0) is 7, (2,1) is 17 % 16 = 1. No area has a single colour, so filling a
    // rectangle would change pixels.
    for (int y = 0; y < kVideoHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x) KitScreen().pixels[y][x] = uint8_t((x * 7 + y * 3) % 16);
    // The copy must be taken after the last change to the pattern, because TearDown compares the
    // whole structure byte by byte.
    screen_before = std::make_unique<ScreenMemory>(KitScreen());
    // Reset last, so that calls made while the kit was being set up are not charged to the engine.
    host.calls = 0;
  }
  void TearDown() override {
    EXPECT_EQ(host.calls, 0) << "the engine used the host";
    EXPECT_EQ(std::memcmp(&KitScreen(), screen_before.get(), sizeof(ScreenMemory)), 0)
        << "the engine drew on the screen";
    // The host is a member of the fixture and dies with it, so the global pointer must be cleared
    // before that.
    SetHost(nullptr);
  }

  // Builds a job on category 3 that tests then adjust. Format 1 is plain text into target_file,
  // format 2 the own pair of files in target_dir. With many set the sink hears the number of each
  // record; without it no "record n" lines come.
  ExportJob Job(int format, long first, long last, bool many) const {
    ExportJob job;
    job.data_dir = data.path;
    job.category = 3;
    job.first = first;
    job.last = last;
    job.many = many;
    job.format = format;
    job.target_dir = target.path;
    job.target_file = "daten.txt";
    return job;
  }

  // TempDir paths end in a separator, which is why file names are appended to them directly
  // throughout.
  TempDir data, target;
  TripwireHost host;
  std::unique_ptr<ScreenMemory> screen_before;
};

TEST_F(Engines, PlainTextExportReportsEachStepForNewAndExistingFiles) {
  const std::string old = "alte Zeilen\r\n";
  // One row for each way the run can go. The field written is the expected return value of
  // RunExport, which is false just for the cancelled row; there the old file must also be
  // unchanged.
  struct Case {
    const char* what;
    bool exists;
    Existing answer;
    bool written;
    Lines reports;
    std::string file;
  } cases[] = {
      {"a new file", false, Existing::kCancel, true,
       {"checking", "opening", "writing", "record 2", "record 3"}, Blocks(3, 2, 3)},
      {"added to", true, Existing::kAdd, true,
       {"checking", "exists?", "appending", "writing", "record 2", "record 3"}, old + Blocks(3, 2, 3)},
      {"replaced", true, Existing::kReplace, true,
       {"checking", "exists?", "opening", "writing", "record 2", "record 3"}, Blocks(3, 2, 3)},
      {"cancelled", true, Existing::kCancel, false, {"checking", "exists?"}, old},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous row left, so each row starts either without a file or with exactly
    // the old lines.
    std::filesystem::remove(target.path + "daten.txt");
    if (c.exists) WriteBytes(target.path + "daten.txt", old);
    Recorder sink(c.answer);
    EXPECT_EQ(RunExport(Job(1, 2, 3, true), sink), c.written);
    EXPECT_EQ(sink.lines, c.reports);
    EXPECT_EQ(ReadBytes(target.path + "daten.txt"), c.file);
  }
}

// "kill & write" on a target that is a pipe (or a device) writes into it
// and leaves it where it is. In a child: a removed pipe would leave its
// reader waiting for ever.
TEST_F(Engines, ReplacingAPipeWritesIntoItAndKeepsIt) {
  const std::string fifo = target.path + "daten.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The child hands its findings back as one string in run.out, since variables it changes are not
  // seen by the parent. If it does not end within the limit, run.finished is false and the test
  // fails instead of hanging.
  const ChildRun run = RunInChild([&] {
    std::string got;
    // Opening a pipe for reading blocks until a writer opens it, and the read ends when the last
    // writer closes it. The reader therefore needs its own thread beside the export.
    std::thread reader([&] {
      std::ifstream in(fifo, std::ios::binary);
      got.assign(std::istreambuf_iterator<char>(in), {});
    });
    // The reader is waiting in its open first: a pipe nobody reads is not written.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Recorder sink(Existing::kReplace);
    const bool done = RunExport(Job(1, 1, 3, true), sink);
    // Wait for the reader before using its text: until it has ended, got is still being written by
    // the other thread.
    reader.join();
    return std::string(done ? "done " : "cancelled ") + (std::filesystem::is_fifo(fifo) ? "fifo " : "gone ") + got;
  }, 5000);
  ASSERT_TRUE(run.finished) << "the pipe was removed and its reader left waiting";
  EXPECT_EQ(run.out, "done fifo " + Blocks(3, 1, 3));
}

// A full target disk in the middle of a many-record run: the last record
// the report names is the one being written when the error came, the first
// that is not on the disk whole, not the last one handed to the buffers.
TEST_F(Engines, AFullTargetNamesTheRecordBeingWrittenAtError61) {
  TmpfsMount disk(256 * 1024);
  if (!disk.Ok()) GTEST_SKIP() << disk.Why();
  constexpr int kRecords = 40;
  std::vector<RecordText> records;
  // All 17 lines are filled, so no block is shortened: 4 bytes for the category line, 62 for the
  // keyword, 17 × 80 for the lines and 5 for EOF make 1431, or 57240 bytes for 40 records.
  // Neighbouring records use different letters, so a shifted or swapped one would show.
  for (int i = 1; i <= kRecords; ++i)
    records.push_back(MakeRecord("Satz " + std::to_string(i), std::vector<std::string>(17, std::string(78, char('a' + i % 26)))));
  WriteCategory(data.path, 4, records);
  for (const int format : {1, 2}) {
    SCOPED_TRACE(format == 1 ? "plain text" : "own format");
    // Removes the output and the filler of the previous format, so both formats start from the
    // same free space.
    for (const auto& e : std::filesystem::directory_iterator(disk.path)) std::filesystem::remove_all(e.path());
    ASSERT_TRUE(disk.Fill(4)) << disk.FreeBlocks();
    ExportJob job = Job(format, 1, kRecords, true);
    job.target_dir = disk.path;
    job.category = 4;
    Recorder sink;
    EXPECT_EQ(RunErrorOf([&] { RunExport(job, sink); }), 61);
    // Ends as the number in the last "record n" line. The prefix "record " has 7 characters, so
    // substr(7) of "record 12" gives 12.
    long named = 0;
    for (const std::string& line : sink.lines)
      if (line.rfind("record ", 0) == 0) named = std::stol(line.substr(7));
    // The lower bound keeps named - 1 from going negative in the lengths and indexes below; the
    // upper one proves that the disk filled up before the last record.
    ASSERT_GE(named, 1);
    ASSERT_LT(named, kRecords) << "the run stopped before its end";
    if (format == 2) {
      // The records before it are in both files, it is in neither.
      EXPECT_TRUE(ReadBytes(KeywordFileName(disk.path, 4)) ==
                  ReadBytes(KeywordFileName(data.path, 4)).substr(0, size_t(named - 1) * kKeywordLength));
      EXPECT_TRUE(ReadBytes(TextFileName(disk.path, 4)) ==
                  ReadBytes(TextFileName(data.path, 4)).substr(0, size_t(named - 1) * kTextRecordLength));
    } else {
      // Plain text may end in the middle of a block, unlike the own format. The file must begin
      // with every block before the named one and be shorter than with that one complete, which
      // places the break inside the named record.
      std::string before, through;
      for (long n = 1; n < named; ++n) before += FormatTextRecord(4, records[size_t(n - 1)]);
      through = before + FormatTextRecord(4, records[size_t(named - 1)]);
      const std::string file = ReadBytes(disk.path + "daten.txt");
      EXPECT_TRUE(file.compare(0, before.size(), before) == 0) << file.size() << " bytes written";
      EXPECT_LT(file.size(), through.size());
    }
  }
}

TEST_F(Engines, OwnFormatExportWritesThePairAndReportsItsRecords) {
  // One record into a new pair, then all three added to it.
  Recorder single;
  ASSERT_TRUE(RunExport(Job(2, 2, 2, false), single));
  EXPECT_EQ(single.lines, (Lines{"checking", "opening", "writing", "on disk 1"}));
  // The second run finds the pair made by the first. Unlike plain text, adding to a pair gives no
  // "appending" line, and the last report counts the whole file: 1 + 3 = 4.
  Recorder all(Existing::kAdd);
  ASSERT_TRUE(RunExport(Job(2, 1, 3, true), all));
  EXPECT_EQ(all.lines, (Lines{"checking", "exists?", "writing", "record 1", "record 2", "record 3", "on disk 4"}));
  const std::string data_keywords = ReadBytes(KeywordFileName(data.path, 3));
  const std::string data_texts = ReadBytes(TextFileName(data.path, 3));
  // The substring starting one record length in is record 2, written by the first run; the
  // complete file of three follows it, so the order on disk is 2, 1, 2, 3.
  EXPECT_EQ(ReadBytes(KeywordFileName(target.path, 3)),
            data_keywords.substr(kKeywordLength, kKeywordLength) + data_keywords);
  EXPECT_EQ(ReadBytes(TextFileName(target.path, 3)),
            data_texts.substr(kTextRecordLength, kTextRecordLength) + data_texts);
}

// A target too small for all records keeps the whole pairs that fitted: the
// keyword bytes must not wait in a buffer while the texts fill the disk.
TEST_F(Engines, OwnFormatExportToAFullDiskKeepsTheWholePairsThatFit) {
  // 64 KB: a page for the keywords, one for the undo note while it is
  // written, the rest (about 43 records) for the texts.
  TmpfsMount disk(64 * 1024);
  if (!disk.Ok()) GTEST_SKIP() << disk.Why();
  std::vector<RecordText> sixty;
  // Each record is filled with a character of its own, from '"' for 1 to ']' for 60, so the prefix
  // checks below would notice a record out of place. The texts alone need far more than 64 KB, so
  // the run cannot finish.
  for (int i = 1; i <= 60; ++i)
    sixty.push_back(MakeRecord("Satz " + std::to_string(i), std::vector<std::string>(kLines, std::string(70, char('!' + i)))));
  WriteCategory(data.path, 6, sixty);
  ExportJob job = Job(2, 1, 60, true);
  job.category = 6;
  job.target_dir = disk.path;
  Recorder sink;
  try {
    RunExport(job, sink);
    ADD_FAILURE() << "60 records fitted on a 64 KB disk";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number, 61);
  }
  const std::string kw = ReadBytes(KeywordFileName(disk.path, 6)), tx = ReadBytes(TextFileName(disk.path, 6));
  // The division rounds down, so the next check fails if the keyword file ends in a partial
  // record; the text file must then hold exactly as many records.
  const size_t n = kw.size() / kKeywordLength;
  EXPECT_EQ(kw.size(), n * kKeywordLength);
  EXPECT_EQ(tx.size(), n * kTextRecordLength);
  // Without a lower bound an empty pair would pass all the other checks. 30 leaves room below the
  // 43 or so expected.
  EXPECT_GE(n, 30u) << "the records that fit were cut away";
  EXPECT_EQ(kw, ReadBytes(KeywordFileName(data.path, 6)).substr(0, kw.size()));
  EXPECT_EQ(tx, ReadBytes(TextFileName(data.path, 6)).substr(0, tx.size()));
}

TEST_F(Engines, SingleRecordIsTheOneGivenOrTheOneReadFromThePair) {
  // This record is not in the data directory. If the engine read the pair although job.record is
  // set, the output would be "Brot" and not this text.
  const RecordText shown = MakeRecord("Gezeigt", {"wie gehalten"});
  struct Case {
    const RecordText* record;
    std::string file;
  } cases[] = {{nullptr, Blocks(3, 2, 2)}, {&shown, FormatTextRecord(3, shown)}};
  for (const Case& c : cases) {
    std::filesystem::remove(target.path + "daten.txt");
    ExportJob job = Job(1, 2, 2, false);
    job.record = c.record;
    Recorder sink;
    ASSERT_TRUE(RunExport(job, sink));
    EXPECT_EQ(sink.lines, (Lines{"checking", "opening", "writing"}));
    EXPECT_EQ(ReadBytes(target.path + "daten.txt"), c.file);
  }
}

TEST_F(Engines, ExportIntoTheFilesItReadsIsRefused) {
  // Two ways to hit the source: the own format into the data directory itself, and plain text
  // aimed at the text file of category 3. Both must stop with error 55 after "checking", before
  // the question about existing files and before a file is opened for writing.
  ExportJob own = Job(2, 1, 3, true);
  own.target_dir = data.path;
  ExportJob text = Job(1, 1, 3, true);
  text.target_dir = data.path;
  text.target_file = kBuiltInStems[3] + std::string("T.mer");
  for (const ExportJob& job : {own, text}) {
    Recorder sink;
    EXPECT_EQ(RunErrorOf([&] { RunExport(job, sink); }), 55);
    EXPECT_EQ(sink.lines, (Lines{"checking"}));
  }
  // The sizes show that neither run cut off or extended the pair it would have been reading.
  EXPECT_EQ(ReadBytes(KeywordFileName(data.path, 3)).size(), 3u * kKeywordLength);
  EXPECT_EQ(ReadBytes(TextFileName(data.path, 3)).size(), 3u * kTextRecordLength);
}

TEST_F(Engines, Utf8ExportHasTheSameLinesEndedByLf) {
  Recorder dos_sink, utf8_sink;
  ASSERT_TRUE(RunExport(Job(1, 1, 3, true), dos_sink));
  const std::string dos = ReadBytes(target.path + "daten.txt");
  ExportJob utf8 = Job(1, 1, 3, true);
  utf8.target_file = "utf8.txt";
  utf8.utf8_lf = true;
  ASSERT_TRUE(RunExport(utf8, utf8_sink));
  EXPECT_EQ(utf8_sink.lines, dos_sink.lines);
  std::string expected;
  // Takes the code page 437 file apart at each CR LF, converts the line and ends it with LF; end +
  // 2 steps over both bytes. Anything after the last CR LF would be lost, but each block closes
  // with "EOF\r\n".
  for (size_t pos = 0, end; (end = dos.find("\r\n", pos)) != std::string::npos; pos = end + 2)
    expected += Cp437ToUtf8(dos.substr(pos, end - pos)) + "\n";
  const std::string got = ReadBytes(target.path + "utf8.txt");
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got.find('\r'), std::string::npos);
  // The expected text was made with Cp437ToUtf8 itself. These literals are UTF-8 from the source,
  // so they check the umlauts independently of that conversion.
  EXPECT_NE(got.find("Käsekuchen"), std::string::npos);
  EXPECT_NE(got.find("Öl"), std::string::npos);
}

TEST_F(Engines, PlainTextIntoAStreamIsTheFilesBytesWithoutATargetCheck) {
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "code page 437");
    ExportJob job = Job(1, 1, 3, true);
    job.utf8_lf = utf8;
    // A run into the file first gives the bytes to compare with. The file is then removed, so that
    // finding it at the end would mean the stream run had created it.
    Recorder file_sink;
    ASSERT_TRUE(RunExport(job, file_sink));
    const std::string file = ReadBytes(job.TextPath());
    std::filesystem::remove(job.TextPath());
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    // With a stream set there is no target to look at or open, so the reports start with
    // "writing". The engine leaves the stream open; the test still needs it and closes it itself.
    job.out = stream;
    Recorder sink;
    EXPECT_TRUE(RunExport(job, sink));
    EXPECT_EQ(sink.lines, (Lines{"writing", "record 1", "record 2", "record 3"}));
    // The stream started empty, so its position is the number of bytes written. The rewind that
    // follows is also needed because C requires a repositioning between writing to and reading
    // from the same stream.
    std::string got(size_t(std::ftell(stream)), '\0');
    std::rewind(stream);
    EXPECT_EQ(std::fread(got.data(), 1, got.size(), stream), got.size());
    std::fclose(stream);
    EXPECT_EQ(got, file);
    EXPECT_FALSE(std::filesystem::exists(job.TextPath()));
  }
  // A stream that cannot take the bytes is a write error, not a success.
  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  ExportJob job = Job(1, 1, 3, true);
  job.out = full;
  Recorder sink;
  // The three blocks are just 311 + 151 + 71 = 533 bytes, which can sit in the stream's buffer
  // without an error. The failure may appear only on flushing, so the engine has to notice it
  // before it reports success.
  EXPECT_EQ(RunErrorOf([&] { RunExport(job, sink); }), 61);
  std::fclose(full);
}

TEST_F(Engines, PlainTextImportReportsRecordsCategoriesAndFormatErrors) {
  // A good record, a block whose category line is no number, and a good record for another
  // category. The bad block uses up number 2, so the last one is reported as record 3, while the
  // returned count is 2 because it leaves out the bad one.
  const std::string source = Blocks(3, 1, 1) + "xx\r\nkaputt\r\nEOF\r\n" + FormatTextRecord(5, kThree[1]);
  MemoryLines lines(source);
  Recorder sink;
  EXPECT_EQ(ImportText(lines, target.path, sink, data.path), 2);
  EXPECT_EQ(sink.lines, (Lines{"reading", "record 1", "category 3", "stored 3 1", "record 2", "format error 2",
                               "record 3", "category 5", "stored 5 1"}));
  const std::string data_keywords = ReadBytes(KeywordFileName(data.path, 3));
  EXPECT_EQ(ReadBytes(KeywordFileName(target.path, 3)), data_keywords.substr(0, kKeywordLength));
  EXPECT_EQ(ReadBytes(KeywordFileName(target.path, 5)), FitField("Brot", kKeywordLength));
  EXPECT_EQ(ReadBytes(TextFileName(target.path, 5)).substr(0, kLineLength), FitField("Mehl", kLineLength));
}

// A format error may wait for the user: the records before it are on disk,
// with no undo note left that a start after a kill would apply.
TEST_F(Engines, PlainTextImportCommitsItsRecordsBeforeReportingAFormatError) {
  // Reads the target files from inside the callback, because after the import has ended it could
  // no longer be told whether they were written before or after the report.
  struct DiskAtError : Recorder {
    std::string dir;
    std::string keywords, texts;
    // Starts as true so that the check below also fails if FormatError is never called.
    bool note = true;
    void FormatError(int64_t n) override {
      keywords = ReadBytes(KeywordFileName(dir, 3));
      texts = ReadBytes(TextFileName(dir, 3));
      note = std::filesystem::exists(dir + kBuiltInStems[3] + ".jnl");
      Recorder::FormatError(n);
    }
  } sink;
  sink.dir = target.path;
  MemoryLines lines(Blocks(3, 1, 3) + "xx\r\nkaputt\r\nEOF\r\n" + Blocks(3, 1, 1));
  // Three records before the bad block and one after it: the import goes on after the error and
  // counts 4.
  EXPECT_EQ(ImportText(lines, target.path, sink, data.path), 4);
  EXPECT_EQ(sink.keywords, ReadBytes(KeywordFileName(data.path, 3)));
  EXPECT_EQ(sink.texts, ReadBytes(TextFileName(data.path, 3)));
  EXPECT_FALSE(sink.note);
  EXPECT_EQ(ReadBytes(KeywordFileName(target.path, 3)).size(), size_t(4 * kKeywordLength));
}

TEST_F(Engines, OwnFormatImportAppendsEveryPairOfTheSource) {
  WriteCategory(data.path, 8, {MakeRecord("Acht")});
  WriteCategory(target.path, 8, {MakeRecord("Schon da")});
  Recorder sink;
  // All categories are looked through before "reading"; then each pair is copied record by record.
  // The result is the total over both pairs, 3 + 1. Category 3 is new in the target and becomes an
  // exact copy, while category 8 keeps its old record in front.
  EXPECT_EQ(ImportOwn(data.path, target.path, sink, data.path), std::optional<int64_t>(4));
  EXPECT_EQ(sink.lines, (Lines{"pair 3", "pair 8", "reading", "stored 3 1", "stored 3 1", "stored 3 1",
                               "pair 3 read 3", "stored 8 1", "pair 8 read 1"}));
  EXPECT_EQ(ReadBytes(KeywordFileName(target.path, 3)), ReadBytes(KeywordFileName(data.path, 3)));
  EXPECT_EQ(ReadBytes(TextFileName(target.path, 3)), ReadBytes(TextFileName(data.path, 3)));
  EXPECT_EQ(ReadBytes(KeywordFileName(target.path, 8)),
            FitField("Schon da", kKeywordLength) + FitField("Acht", kKeywordLength));
}

// An export cut off half-way leaves parts of records: only the records both
// files hold whole are taken, whichever file is the longer.
TEST_F(Engines, OwnFormatImportTakesOnlyTheRecordsBothFilesHoldWhole) {
  const std::vector<RecordText> four = {MakeRecord("Eins", {"a"}), MakeRecord("Zwei", {"b"}),
                                        MakeRecord("Drei", {"c"}), MakeRecord("Vier", {"d"})};
  // The smaller number of whole records decides. In the first row the keywords hold 3 and a part,
  // the texts 2 and a part, so 2 are taken. In the last the fourth text lacks a single byte, so 3
  // are taken although all 4 keywords are there.
  struct Case {
    int64_t keyword_bytes, text_bytes;
    int64_t taken;
  } cases[] = {
      {3 * kKeywordLength + 56, 2 * kTextRecordLength + 100, 2},
      {1 * kKeywordLength + 10, 4 * kTextRecordLength, 1},
      {4 * kKeywordLength, 3 * kTextRecordLength + kTextRecordLength - 1, 3},
  };
  for (const Case& c : cases) {
    TempDir source, into;
    WriteCategory(source.path, 4, four);
    std::filesystem::resize_file(KeywordFileName(source.path, 4), c.keyword_bytes);
    std::filesystem::resize_file(TextFileName(source.path, 4), c.text_bytes);
    // Read after the files were cut, so the final comparison is with the source as the import
    // found it, torn ends included.
    const std::string keywords = ReadBytes(KeywordFileName(source.path, 4));
    const std::string texts = ReadBytes(TextFileName(source.path, 4));
    Recorder sink;
    EXPECT_EQ(ImportOwn(source.path, into.path, sink, data.path), std::optional<int64_t>(c.taken));
    const size_t n = size_t(c.taken);
    EXPECT_EQ(ReadBytes(KeywordFileName(into.path, 4)), keywords.substr(0, n * kKeywordLength));
    EXPECT_EQ(ReadBytes(TextFileName(into.path, 4)), texts.substr(0, n * kTextRecordLength));
    // The source is only read.
    EXPECT_EQ(ReadBytes(KeywordFileName(source.path, 4)), keywords);
    EXPECT_EQ(ReadBytes(TextFileName(source.path, 4)), texts);
  }
}

TEST_F(Engines, OwnFormatImportOfADirectoryWithoutPairsReadsNothing) {
  TempDir empty;
  // A keyword file without its text file does not count as a pair. The result is then nullopt, not
  // a count of zero, and no target file is made.
  WriteBytes(KeywordFileName(empty.path, 2), FitField("ohne Textdatei", kKeywordLength));
  Recorder sink;
  EXPECT_EQ(ImportOwn(empty.path, target.path, sink, data.path), std::nullopt);
  EXPECT_EQ(sink.lines, Lines{});
  EXPECT_FALSE(std::filesystem::exists(KeywordFileName(target.path, 2)));
}

TEST_F(Engines, SearchScanFindsHitsInAnyDirectoryWithoutGlobals) {
  WriteCategory(data.path, 9, {MakeRecord("Quarkspeise"), MakeRecord("Tee", {"ohne Quark"})});
  // Indexed by category number, so entry 0 is unused; the same holds for counts below.
  const std::string titles[kCategories + 1] = {"", "", "", "Drei", "", "", "", "", "", "Neun", ""};
  struct Case {
    const char* input;
    int scope;
    const int64_t* counts;
    std::vector<std::pair<int, int>> hits;
  };
  // Category 9 has two records on disk but a count of 1, so the row using these counts must lose
  // the hit {9, 2} that the first row finds.
  const int64_t counts[kCategories + 1] = {0, 0, 0, 3, 0, 0, 0, 0, 0, 1, 0};
  const Case cases[] = {
      {"quark", 15, nullptr, {{3, 1}, {9, 1}, {9, 2}}},
      {"quark", 9, nullptr, {{9, 1}, {9, 2}}},
      {"quark", 15, counts, {{3, 1}, {9, 1}}},  // the counts bound the records read
      {"quark+backen", 15, nullptr, {{3, 1}}},
      {"nirgends", 15, nullptr, {}},
      {"quark", 11, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " in " + std::to_string(c.scope));
    const HitList hits = ScanHits(SearchPlan::FromInput(c.input), c.scope, ScanData{data.path, c.counts, titles});
    std::vector<std::pair<int, int>> found;
    // Hits are numbered from 1, and their order is checked too: by category, then by record
    // number.
    for (int k = 1; k <= hits.Count(); ++k) {
      const PickEntry h = hits.At(k);
      found.emplace_back(h.category, h.record_no);
      EXPECT_EQ(h.title, titles[h.category]);
      EXPECT_EQ(h.target_record, h.record_no);
    }
    EXPECT_EQ(found, c.hits);
  }
}

}  // namespace
