// Faults as the user meets them: a disk that fills up, a write-protected
// disk, an export directory that is not there, a printer without paper.
// Each journey checks the German error box, the screen the program goes on
// with, and that no category lost a record or holds half of one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/log.h"
#include "dos/directory.h"
#include "frame/frame.h"
#include "globals.h"
#include "harness.h"
#include "kit/areas.h"
#include "kit/regions.h"
#include "mounts.h"
#include "numbered_source.h"
#include "records.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/state.h"

namespace {

namespace fs = std::filesystem;

// Bytes 0 and 32 both mean a blank in the data files (an empty or blank
// screen cell is stored as 0).
std::string Blanked(std::string s) {
  for (char& c : s)
    if (c == 0) c = ' ';
  return s;
}

// n records "Satz <i>" with a text line each.
std::vector<RecordText> Numbered(int n) {
  std::vector<RecordText> recs;
  for (int i = 1; i <= n; ++i)
    recs.push_back(MakeRecord("Satz " + std::to_string(i), {"Zeile von Satz " + std::to_string(i)}));
  return recs;
}

const std::vector<RecordText> kThree = {
    MakeRecord("Erster", {"Zeile eins von eins", "noch eine"}),
    MakeRecord("Zweiter", {"Zeile eins von zwei", "mit Quark"}),
    MakeRecord("Dritter", {"Zeile eins von drei", "", "Quark"}),
};

std::string KeywordPath(const std::string& dir, int c) { return dir + kBuiltInStems[c] + "S.mer"; }
std::string TextPath(const std::string& dir, int c) { return dir + kBuiltInStems[c] + "T.mer"; }

// The bytes of both files of every category ("" for a missing file).
struct DataFiles {
  std::string keywords[kCategories + 1], texts[kCategories + 1];
};

DataFiles ReadDataFiles(const std::string& dir) {
  DataFiles d;
  for (int c = 1; c <= kCategories; ++c) {
    d.keywords[c] = ReadBytes(KeywordPath(dir, c));
    d.texts[c] = ReadBytes(TextPath(dir, c));
  }
  return d;
}

// Both files of every category hold the same number of whole records.
void ExpectWholeRecords(const std::string& dir) {
  DataFiles d = ReadDataFiles(dir);
  for (int c = 1; c <= kCategories; ++c) {
    SCOPED_TRACE("category " + std::to_string(c));
    EXPECT_EQ(d.keywords[c].size() % kKeywordLength, 0u);
    EXPECT_EQ(d.texts[c].size() % kTextRecordLength, 0u);
    EXPECT_EQ(d.keywords[c].size() / kKeywordLength, d.texts[c].size() / kTextRecordLength);
  }
}

// A failed write left every record as it was, and added nothing.
void ExpectUnchanged(const std::string& dir, const DataFiles& before) {
  ExpectWholeRecords(dir);
  DataFiles now = ReadDataFiles(dir);
  for (int c = 1; c <= kCategories; ++c) {
    EXPECT_EQ(now.keywords[c], before.keywords[c]) << "keyword file of category " << c;
    EXPECT_EQ(now.texts[c], before.texts[c]) << "text file of category " << c;
  }
}

struct ErrorLines {
  int number;
  const char* first;   // UTF-8
  const char* second;  // UTF-8, "" for none
};
constexpr ErrorLines k61 = {61, "Diskette/Festplatte voll", ""};
constexpr ErrorLines k70 = {70, "Diskette schreibgeschützt", ""};
constexpr ErrorLines k76 = {76, "Suchweg existiert nicht bzw.", "Laufwerk nicht ansprechbar"};
constexpr ErrorLines k25 = {25, "Peripherieprobleme", "Hardware-Fehler Drucker?"};
constexpr ErrorLines k27 = {27, "Kein Papier im Drucker,", "nicht eingeschaltet o.a."};
constexpr ErrorLines k57 = {57, "Geräte I/O-Fehler", "z.B. Drucker ??"};

// The error box as it waits for confirmation.
void ExpectErrorBox(const RunResult& r, const ErrorLines& e) {
  EXPECT_TRUE(TextDrawnAt(r, 210, 110, 14, 1, " !!! FEHLER !!! Nr.:" + NumText(e.number)))
      << "heading of error " << e.number;
  EXPECT_TRUE(TextDrawnAt(r, 210, 130, 14, 1, Cp(e.first))) << e.first;
  if (*e.second) {
    EXPECT_TRUE(TextDrawnAt(r, 210, 150, 14, 1, Cp(e.second))) << e.second;
  }
}

bool AnyErrorBox(const RunResult& r) {
  return TextDrawnAt(r, 210, 110, 14, 1, " !!! FEHLER !!! Nr.:");
}

// A button caption (8 x 8 font) centred in its rectangle, as KitDrawButton draws it.
bool ButtonShows(const RunResult& r, int x1, int y1, int x2, int y2, int colour,
                 const std::string& caption) {
  int x = x1 + ((x2 - x1 + 1) - 8 * int(caption.size())) / 2;
  int y = y1 + ((y2 - y1 + 1) - 8) / 2;
  return TextDrawnAt(r, x, y, 8, colour, caption);
}

// The record count of category c in its box beside the category button.
bool MenuCountShows(const RunResult& r, int c, int64_t count) {
  int y = 93 + 30 * ((c - 1) / 2);
  int x = c % 2 ? 60 : 530;
  return ButtonShows(r, x, y, x + 50, y + 13, 15, NumText(count));
}

// The main menu, drawn anew and waiting: its buttons are there and answer,
// the record area is cleared and no saved region is left over.
void ExpectMainMenu(const RunResult& r) {
  EXPECT_TRUE(ButtonShows(r, 120, 240, 200, 260, 0, "QUIT"));
  EXPECT_TRUE(ButtonShows(r, 220, 240, 300, 260, 0, "INFO/SET"));
  for (int area : {1, 10, 11, 12, 13, 24, 25, 26, 27}) EXPECT_TRUE(KitAreaActive(area)) << area;
  EXPECT_EQ(r.Row(4).find("Stichwort"), std::string::npos);
  EXPECT_FALSE(AnyErrorBox(r));
  EXPECT_EQ(KitSavedRegions(), 0);
}

void ExpectMenuCounts(const RunResult& r, const std::vector<int64_t>& counts) {
  int64_t total = 0;
  for (int c = 1; c <= kCategories; ++c) {
    int64_t n = c <= int(counts.size()) ? counts[c - 1] : 0;
    total += n;
    EXPECT_TRUE(MenuCountShows(r, c, n)) << "count of category " << c;
  }
  EXPECT_TRUE(ButtonShows(r, 320, 310, 632, 325, 0, Cp("Gesamtdatensätze:") + NumText(total)));
}

std::string KeywordShown(const RunResult& r, size_t n) { return r.Row(4).substr(15, n); }

// The record display, waiting in its event loop on record `number`.
void ExpectRecordDisplay(const RunResult& r, const std::string& keyword, int number, int count) {
  EXPECT_EQ(KeywordShown(r, keyword.size() + 1), keyword + " ");
  EXPECT_TRUE(ButtonShows(r, 5, 2, 90, 16, 0, "Ges.:" + NumText(count)));
  EXPECT_TRUE(ButtonShows(r, 5, 17, 90, 31, 0, "Akt.:" + NumText(number)));
  EXPECT_TRUE(ButtonShows(r, 19, 327, 108, 345, 0, "QUIT Show"));
  EXPECT_TRUE(ButtonShows(r, 248, 330, 375, 345, 0, "Blatt Drucken"));
  EXPECT_TRUE(ButtonShows(r, 131, 310, 240, 325, 0, "Export"));
  EXPECT_TRUE(ButtonShows(r, 518, 310, 632, 325, 0, Cp("Daten ändern")));
  for (int area = 3; area <= 13; ++area) EXPECT_TRUE(KitAreaActive(area)) << area;
  EXPECT_FALSE(AnyErrorBox(r));
  EXPECT_EQ(KitSavedRegions(), 0);
}

// A fault as the user meets it: the steps up to it end while the error box
// waits; the same steps again, a key that confirms the box and `after` show
// where the program goes on.
struct Fault {
  RunResult box, after;
};

// The box as it waits: its OK button answers and it has saved the screen below.
void ExpectBoxWaits() {
  EXPECT_TRUE(KitAreaActive(0));
  EXPECT_GE(KitSavedRegions(), 1);
}

Fault Meet(const std::string& dir, const std::string& steps, const std::string& after,
           bool mouse = false) {
  Fault f;
  f.box = RunMervik(dir, steps, mouse);
  ExpectBoxWaits();
  f.after = RunMervik(dir, steps + "key Enter\n" + after, mouse);
  return f;
}

// ---- a disk that fills up ------------------------------------------------

constexpr long kSmallDisk = 256 * 1024;

struct FullDiskCase {
  const char* what;
  int category;            // where the new record goes
  std::vector<int64_t> counts;  // records of categories 1.. before
  long free_pages;         // room left on the disk
};

// The category choice: entry 1 is highlighted, Down moves on.
std::string ChooseCategory(int c) {
  std::string keys = "key";
  for (int i = 1; i < c; ++i) keys += " Down";
  return keys + " Enter\n";
}

std::string StoreNewRecord(int category) {
  return "key n\ntype Neuer Eintrag\nkey Tab\ntype Eine Zeile Text\nkey Alt+U\n" +
         ChooseCategory(category);
}

// Stores a new record on a disk with `free_pages` of room: the box, the main
// menu with the old counts, no file changed; with room again the same entry
// goes after the records there were.
void StoreOnFullDisk(const FullDiskCase& c) {
  TmpfsMount disk(kSmallDisk);
  SKIP_UNLESS_MOUNTED(disk);
  for (int cat = 1; cat <= int(c.counts.size()); ++cat)
    if (c.counts[cat - 1] > 0) WriteCategory(disk.path, cat, Numbered(int(c.counts[cat - 1])));
  ASSERT_TRUE(disk.Fill(c.free_pages)) << "free pages: " << disk.FreeBlocks();
  DataFiles before = ReadDataFiles(disk.path);

  Fault f = Meet(disk.path, StoreNewRecord(c.category), "");
  ExpectErrorBox(f.box, k61);
  ExpectMainMenu(f.after);
  ExpectMenuCounts(f.after, c.counts);
  for (int cat = 1; cat <= int(c.counts.size()); ++cat) EXPECT_EQ(TestState().CategoryCount(cat), c.counts[cat - 1]);
  ExpectUnchanged(disk.path, before);

  ASSERT_EQ(unlink((disk.path + "fill.bin").c_str()), 0);
  RunResult stored = RunMervik(disk.path, StoreNewRecord(c.category));
  EXPECT_FALSE(AnyErrorBox(stored));
  ExpectWholeRecords(disk.path);
  DataFiles now = ReadDataFiles(disk.path);
  const int cat = c.category;
  const size_t n = size_t(c.counts[cat - 1]);
  ASSERT_EQ(now.keywords[cat].size(), (n + 1) * kKeywordLength);
  EXPECT_EQ(now.keywords[cat].substr(0, n * kKeywordLength), before.keywords[cat]);
  EXPECT_EQ(now.texts[cat].substr(0, n * kTextRecordLength), before.texts[cat]);
  EXPECT_EQ(Blanked(now.keywords[cat].substr(n * kKeywordLength)), FitField("Neuer Eintrag", 60));
  EXPECT_EQ(Blanked(now.texts[cat].substr(n * kTextRecordLength, 78)), FitField("Eine Zeile Text", 78));
}

TEST(FaultDiskFull, StoringANewRecordShows61AndKeepsEveryRecordWhole) {
  const FullDiskCase cases[] = {
      // Category 1 has no files yet: the keyword record fits, the text record does not.
      {"new category, room for the keyword only", 1, {0, 2, 3}, 1},
      {"new category, no room at all", 1, {0, 2, 3}, 0},
      // The fourth text record needs a second page; the keyword file has room.
      {"text record half written", 3, {0, 2, 3}, 0},
      // 68 keyword records end 16 bytes before a page end: record 69 is cut.
      {"keyword record half written", 2, {0, 68, 3}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoreOnFullDisk(c);
    if (IsSkipped()) return;
  }
}

// Saving the titles writes a new file beside the old one; on a full disk
// the old file stays as it was and nothing is left beside it.
TEST(FaultDiskFull, SavingTitlesShows61AndKeepsTheOldTitleFile) {
  TmpfsMount disk(kSmallDisk);
  SKIP_UNLESS_MOUNTED(disk);
  std::string old_titles;
  for (int i = 1; i <= kCategories; ++i) old_titles += "Alt " + std::to_string(i) + "\r\n";
  WriteBytes(disk.path + "mertitel.dat", old_titles);
  WriteCategory(disk.path, 2, Numbered(2));
  ASSERT_TRUE(disk.Fill(0)) << "free pages: " << disk.FreeBlocks();
  DataFiles before = ReadDataFiles(disk.path);

  // INFO, rename title 1, close the title panel, S.
  const std::string steps = "key i\nkey t\nkey Enter\ntype Neu\nkey Enter\nkey Esc\nkey s\n";
  Fault f = Meet(disk.path, steps, "");
  ExpectErrorBox(f.box, k61);
  ExpectMainMenu(f.after);
  ExpectMenuCounts(f.after, {0, 2});
  // The renaming holds for this run: the menu shows it.
  EXPECT_TRUE(ButtonShows(f.after, 120, 90, 300, 110, 0, "Neu"));
  EXPECT_TRUE(ButtonShows(f.after, 340, 90, 520, 110, 0, "Alt 2"));
  EXPECT_EQ(ReadBytes(disk.path + "mertitel.dat"), old_titles);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(disk.path)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{kLockFileName, "KTLGBS.mer", "KTLGBT.mer", "fill.bin", "mertitel.dat"}));
  ExpectUnchanged(disk.path, before);
}

// A plain-text import from the editor into a data directory on a disk that
// fills up: the box, then the editor with the typed text; the source's
// records before the first one that did not fit are there, each in its
// category, and nothing after it; leaving the editor, the main menu counts
// exactly those.
TEST(FaultDiskFull, ImportShows61AndKeepsTheSourcesFirstRecordsWithTheirCounts) {
  TmpfsMount disk(kSmallDisk);
  SKIP_UNLESS_MOUNTED(disk);
  TempDir source;
  const NumberedSource s = NumberedSource::InTurn(60, 4);
  WriteBytes(source.path + "in.txt", s.Text());
  ASSERT_TRUE(disk.Fill(14)) << "free pages: " << disk.FreeBlocks();
  // Each run starts on the same disk: as full, without the records of the last.
  auto fresh = [&] {
    for (const auto& e : fs::directory_iterator(disk.path))
      if (e.path().filename() != "fill.bin") fs::remove(e.path());
    ASSERT_EQ(disk.FreeBlocks(), 14);
  };

  // New entry with a keyword, Import, ASCII-Text, OK and the source.
  const std::string steps = "key n\ntype Notiz\nkey F9\nkey F10\nkey i\nkey Right\nkey Enter\nkey Enter\ntype " +
                            source.path + "in.txt\nkey Enter\n";
  RunResult box = RunMervik(disk.path, steps);
  ExpectBoxWaits();
  ExpectErrorBox(box, k61);
  const int kept = s.Kept(disk.path);
  ASSERT_GT(kept, 4) << "records of every category fit";
  ASSERT_LT(kept, s.Records());
  EXPECT_FALSE(HasCutWrites(disk.path));
  for (int c = 1; c <= kCategories; ++c) EXPECT_EQ(TestState().CategoryCount(c), s.Counts(kept)[size_t(c - 1)]) << c;

  fresh();
  RunResult editor = RunMervik(disk.path, steps + "key Enter\ntype X\n");
  EXPECT_NE(editor.Row(4).find("NotizX"), std::string::npos) << editor.Row(4);
  EXPECT_EQ(s.Kept(disk.path), kept);

  fresh();
  RunResult menu = RunMervik(disk.path, steps + "key Enter\nkey Esc\n");
  ExpectMainMenu(menu);
  ExpectMenuCounts(menu, s.Counts(kept));
  EXPECT_EQ(s.Kept(disk.path), kept);
}

// An export of all records onto a diskette that fills up: the records that
// fit are there whole, in both files, and browsing goes on.
TEST(FaultDiskFull, OwnFormatExportShows61AndKeepsWholeRecordsOnTheTarget) {
  TempDir data;
  const std::vector<RecordText> five = Numbered(5);
  WriteCategory(data.path, 1, five);
  DataFiles source = ReadDataFiles(data.path);
  TmpfsMount diskette(64 * 1024);
  SKIP_UNLESS_MOUNTED(diskette);
  // Room for the undo note, one page of keywords and one of text: three
  // text records.
  ASSERT_TRUE(diskette.Fill(3)) << "free pages: " << diskette.FreeBlocks();
  ScopedEnv drive("MERVIK_DRIVE_A", diskette.path);

  // Export, Export-Modus: Gesamtsätze, OK, the path typed.
  const std::string steps = "key 1\nkey e\nkey e\nkey Left\nkey Enter\nkey Enter\ntype A:/\nkey Enter\n";
  RunResult box = RunMervik(data.path, steps);
  ExpectBoxWaits();
  ExpectErrorBox(box, k61);
  ExpectWholeRecords(diskette.path);
  DataFiles target = ReadDataFiles(diskette.path);
  // A page of text holds three records; the two files keep what both hold.
  const size_t whole = target.keywords[1].size() / kKeywordLength;
  EXPECT_EQ(whole, 3u);
  EXPECT_EQ(target.keywords[1], source.keywords[1].substr(0, whole * kKeywordLength));
  EXPECT_EQ(target.texts[1], source.texts[1].substr(0, whole * kTextRecordLength));

  // The same export onto the same empty diskette, the box confirmed.
  fs::remove(KeywordPath(diskette.path, 1));
  fs::remove(TextPath(diskette.path, 1));
  ASSERT_EQ(diskette.FreeBlocks(), 3);
  RunResult after = RunMervik(data.path, steps + "key Enter\n");
  // An export of all records shows record 1 when it is done; here it
  // stopped early and the display goes on with the record it showed.
  ExpectRecordDisplay(after, "Satz 1", 1, 5);
  EXPECT_FALSE(KitAreaActive(24));
  EXPECT_FALSE(KitAreaActive(25));
  EXPECT_FALSE(KitAreaActive(30));
  EXPECT_FALSE(TextDrawnAt(after, 440, 65, 8, 0, "DATEN EXPORTIEREN"));
  EXPECT_EQ(ReadDataFiles(diskette.path).keywords[1], target.keywords[1]);
  // Paging goes on from the record shown.
  fs::remove(KeywordPath(diskette.path, 1));
  fs::remove(TextPath(diskette.path, 1));
  RunResult paged = RunMervik(data.path, steps + "key Enter\nkey Right\n");
  ExpectRecordDisplay(paged, "Satz 2", 2, 5);
  ExpectUnchanged(data.path, source);
}

// ---- a write-protected disk ----------------------------------------------

class FaultReadOnly : public testing::Test {
 protected:
  void SetUp() override {
    if (!disk.Ok()) GTEST_SKIP() << "cannot make a test file system: " << disk.Why();
    WriteCategory(disk.path, 1, kThree);
    WriteCategory(disk.path, 2, Numbered(1));
    before = ReadDataFiles(disk.path);
    if (!disk.RemountReadOnly()) GTEST_SKIP() << "cannot remount the test file system read-only";
  }
  TmpfsMount disk{kSmallDisk};
  DataFiles before;
};

TEST_F(FaultReadOnly, StoringANewRecordShows70) {
  // Into a category with records and into one without files.
  for (int category : {1, 4}) {
    SCOPED_TRACE("category " + std::to_string(category));
    Fault f = Meet(disk.path, StoreNewRecord(category), "");
    ExpectErrorBox(f.box, k70);
    ExpectMainMenu(f.after);
    ExpectMenuCounts(f.after, {3, 1});
    ExpectUnchanged(disk.path, before);
  }
}

TEST_F(FaultReadOnly, BrowsingStillWorks) {
  RunResult r = RunMervik(disk.path, "key 1\nkey End\nkey Left\n");
  ExpectRecordDisplay(r, "Zweiter", 2, 3);
  EXPECT_EQ(r.Row(5).substr(1, 19), "Zeile eins von zwei");
  RunResult other = RunMervik(disk.path, "key 1\nkey Esc\nkey 2\n");
  ExpectRecordDisplay(other, "Satz 1", 1, 1);
}

// The change is taken over when the editor has left (activity 0): the box,
// then the main menu; the record on disk and on the screen is the old one.
TEST_F(FaultReadOnly, ChangingARecordShows70AndKeepsIt) {
  const std::string steps = "key 1\nkey Right\nkey d\ntype Neu \nkey Tab\ntype Text \nkey Alt+U\n";
  Fault f = Meet(disk.path, steps, "");
  ExpectErrorBox(f.box, k70);
  ExpectMainMenu(f.after);
  ExpectMenuCounts(f.after, {3, 1});
  ExpectUnchanged(disk.path, before);
  RunResult again = RunMervik(disk.path, steps + "key Enter\nkey 1\nkey Right\n");
  ExpectRecordDisplay(again, "Zweiter", 2, 3);
  EXPECT_EQ(again.Row(5).substr(1, 19), "Zeile eins von zwei");
}

// A note of a cut-off write on a write-protected disk cannot be applied: it
// is left as it is, the counts are read anyway and no error is raised.
TEST(FaultReadOnlyNote, TheNoteIsLeftAndTheCountsAreRead) {
  TmpfsMount disk{kSmallDisk};
  if (!disk.Ok()) GTEST_SKIP() << "cannot make a test file system: " << disk.Why();
  TempDir state;
  ScopedEnv env("XDG_STATE_HOME", state.path);
  WriteCategory(disk.path, 1, kThree);
  WriteBytes(disk.path + "KTLGA.jnl", "MJN1");
  const std::string keywords = ReadBytes(disk.path + "KTLGAS.mer");
  if (!disk.RemountReadOnly()) GTEST_SKIP() << "cannot remount the test file system read-only";
  ResetTestState();
  ReadMenuTexts(TestState());
  TestState().DataPath = disk.path;
  TestState().CountAllCategories();
  EXPECT_EQ(TestState().CategoryCount(1), 3);
  EXPECT_EQ(ReadBytes(disk.path + "KTLGA.jnl"), "MJN1");
  EXPECT_EQ(ReadBytes(disk.path + "KTLGAS.mer"), keywords);
  EXPECT_FALSE(std::filesystem::exists(LogPath())) << ReadBytes(LogPath());
}

// ---- an export directory that is not there -------------------------------

struct MissingTargetCase {
  const char* what;
  const char* dialog;  // keys in the export dialog before OK
  const char* target;  // typed after the path of an empty directory
};

TEST(FaultExport, MissingDirectoryShows76AndTheDisplayGoesOn) {
  const MissingTargetCase cases[] = {
      {"own format, shown record", "", "fehlt/"},
      {"own format, all records", "key e\nkey Left\nkey Enter\n", "fehlt/tiefer/"},
      {"plain text, shown record", "key i\nkey Right\nkey Enter\n", "fehlt/daten.txt"},
      {"plain text, all records", "key i\nkey Right\nkey Enter\nkey e\nkey Left\nkey Enter\n",
       "fehlt/daten.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir data, elsewhere;
    WriteCategory(data.path, 1, kThree);
    DataFiles before = ReadDataFiles(data.path);
    const std::string steps = std::string("key 1\nkey Right\nkey e\n") + c.dialog + "key Enter\ntype " +
                              elsewhere.path + c.target + "\nkey Enter\n";
    Fault f = Meet(data.path, steps, "");
    ExpectErrorBox(f.box, k76);
    // The screen under the dialog is back and the display waits.
    ExpectRecordDisplay(f.after, "Zweiter", 2, 3);
    EXPECT_EQ(f.after.Row(5).substr(1, 19), "Zeile eins von zwei");
    EXPECT_FALSE(KitAreaActive(24));
    EXPECT_FALSE(KitAreaActive(25));
    EXPECT_FALSE(TextDrawnAt(f.after, 440, 65, 8, 0, "DATEN EXPORTIEREN"));
    // It pages on from where it was.
    RunResult paged = RunMervik(data.path, steps + "key Enter\nkey Right\n");
    ExpectRecordDisplay(paged, "Dritter", 3, 3);
    EXPECT_FALSE(fs::exists(elsewhere.path + "fehlt"));
    ExpectUnchanged(data.path, before);
  }
}

// ---- a printer that fails ------------------------------------------------

TEST(FaultPrinter, PrintingFromTheDisplayShowsTheErrorAndTheDisplayGoesOn) {
  for (const ErrorLines& e : {k27, k25, k57}) {
    SCOPED_TRACE(e.number);
    TempDir data;
    WriteCategory(data.path, 1, kThree);
    const std::string steps = "printer fail " + std::to_string(e.number) + "\nkey 1\nkey Right\nkey b\n";
    Fault f = Meet(data.path, steps, "");
    ExpectErrorBox(f.box, e);
    ExpectRecordDisplay(f.after, "Zweiter", 2, 3);
    EXPECT_EQ(f.after.print_jobs, 0);

    // With paper again the same record prints, once.
    RunResult again = RunMervik(data.path, steps + "key Enter\nprinter ok\nkey b\n");
    ExpectRecordDisplay(again, "Zweiter", 2, 3);
    EXPECT_EQ(again.print_jobs, 1);
    ASSERT_EQ(again.printed.size(), 28u);
    EXPECT_EQ(again.printed[0], "STAMM-Datenausdruck");
    EXPECT_EQ(again.printed[3].substr(0, 21), "Stichwort   : Zweiter");
    EXPECT_EQ(again.printed[26], "Datensatz :  2");
  }
}

struct EditorPrintCase {
  const char* what;
  bool mouse;
  const char* print;
};

TEST(FaultPrinter, PrintingFromTheEditorShows27AndTheEditorGoesOnWithTheText) {
  const EditorPrintCase cases[] = {
      {"F9 F9 F10", false, "key F9 F9 F10\n"},
      // The first key answers the start-up question about the file box.
      {"Blatt Drucken", true, "click 300 336\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir data;
    const std::string steps = std::string(c.mouse ? "key Esc\n" : "") +
                              "printer fail 27\nkey n\ntype Essig und Zucker\n" + c.print;
    Fault f = Meet(data.path, steps, "type  fein\n", c.mouse);
    ExpectErrorBox(f.box, k27);
    // The editor waits on the keyword line; typing goes on where it was.
    EXPECT_EQ(KeywordShown(f.after, 22), "Essig und Zucker fein ");
    EXPECT_EQ(f.after.Row(4).substr(1, 13), "Stichwort   :");
    EXPECT_TRUE(ButtonShows(f.after, 19, 327, 108, 345, 0, "QUIT Edit"));
    for (int area : {3, 4, 11, 12}) EXPECT_TRUE(KitAreaActive(area)) << area;
    EXPECT_FALSE(AnyErrorBox(f.after));
    EXPECT_EQ(KitSavedRegions(), 0);
    EXPECT_EQ(f.after.print_jobs, 0);

    // Taking it over stores the whole text.
    RunMervik(data.path, steps + "key Enter\ntype  fein\nkey Alt+U\nkey Enter\n", c.mouse);
    EXPECT_EQ(Blanked(ReadBytes(KeywordPath(data.path, 1))), FitField("Essig und Zucker fein", 60));
    ExpectWholeRecords(data.path);
  }
}

// ---- the pointer after an error box ------------------------------------------

struct PointerCase {
  const char* what;
  std::string steps;  // after the start-up question, up to the waiting box
  int area;           // an area of the screen that goes on
};

// Each screen with an error box waits with the pointer shown, in the box and
// after it. Data: category 1 with three records, a help text without its end
// mark, a source file that ends inside a record, a directory where the title
// file would be saved.
TEST(FaultPointer, EveryScreenWaitsWithThePointerShownAfterAnErrorBox) {
  TempDir other;
  WriteBytes(other.path + "kurz.txt", " 2\r\nHalb\r\nzeile");
  const PointerCase cases[] = {
      {"record display, printout", "printer fail 27\nkey 1\nkey b\n", 4},
      {"record display, export", "key 1\nkey e\nkey Enter\ntype " + other.path + "fehlt/\nkey Enter\n", 11},
      {"editor, printout", "printer fail 27\nkey n\ntype Essig\nkey F9 F9 F10\n", 3},
      {"editor, import", "key n\ntype Notiz\nkey F9\nkey F10\nkey i\nkey Right\nkey Enter\nkey Enter\ntype " +
                             other.path + "kurz.txt\nkey Enter\n",
       3},
      {"main menu, saving the titles", "key i s\n", 11},
      {"main menu, help text", "key h\n", 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir data;
    WriteCategory(data.path, 1, kThree);
    WriteBytes(data.path + "mervik.doc", "ohne Endmarke\r\n");
    mkdir((data.path + "mertitel.dat").c_str(), 0755);
    // The start-up question: "[2] = Nein", so paths are typed.
    Fault f = Meet(data.path, "key Right Right Enter\n" + c.steps, "", true);
    EXPECT_TRUE(AnyErrorBox(f.box));
    EXPECT_TRUE(f.box.pointer_shown);
    EXPECT_FALSE(AnyErrorBox(f.after));
    EXPECT_TRUE(KitAreaActive(c.area));
    EXPECT_TRUE(f.after.pointer_shown);
  }
  // At start-up: a title file that ends early; the main menu goes on.
  TempDir data;
  WriteBytes(data.path + "mertitel.dat", "Eins\r\n");
  Fault f = Meet(data.path, "key Right Right Enter\n", "", true);
  EXPECT_TRUE(AnyErrorBox(f.box));
  EXPECT_TRUE(f.box.pointer_shown);
  EXPECT_TRUE(KitAreaActive(11));
  EXPECT_TRUE(f.after.pointer_shown);
}

}  // namespace
