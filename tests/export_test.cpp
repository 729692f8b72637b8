// The export: the plain-text format against its fixtures, the own format
// appended and replaced, the range entry, the dialog and the failures, run
// as a user would through the scripted host with drive A: in a temp folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dos/directory.h"
#include "exchange/engines.h"
#include "exchange/exchange.h"
#include "exchange/paths.h"
#include "globals.h"
#include "frame/frame.h"
#include "harness.h"
#include "kit/text.h"
#include "mounts.h"
#include "records.h"
#include "run_error_of.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/ui.h"

namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& name) {
  return ReadBytes(std::string(MERVIK_TEST_FIXTURES) + "/export/" + name);
}

// ---- records ------------------------------------------------------------------

// Records filled up with blanks unless told otherwise.
constexpr char kBlank = ' ';

// The twelve records of twelve_records.txt (tests/fixtures/export/make_fixtures.py);
// record 5 is filled up with zero bytes, as the editor stores untouched cells.
std::vector<TestRecord> TwelveRecords() {
  std::vector<TestRecord> recs;
  for (int i = 1; i <= 12; ++i) {
    TestRecord s{"Satz " + std::to_string(i), {}, kBlank};
    if (i % 3) s.lines[1] = "Erste Zeile von Satz " + std::to_string(i);
    if (i + 2 <= kLines) s.lines[i + 2] = "Zeile " + std::to_string(i + 2);
    if (i == 4) s.lines[1] = "Küche und Gewürze";
    if (i == 7) s.lines[17] = "Ende";
    if (i == 5) s.fill = '\0';
    recs.push_back(s);
  }
  return recs;
}

// The blocks of records first..last of twelve_records.txt.
std::string TwelveBlocks(int first, int last) {
  std::string all = Fixture("twelve_records.txt"), out;
  size_t pos = 0;
  for (int n = 1; n <= last; ++n) {
    size_t end = all.find("EOF\r\n", pos) + 5;
    if (n >= first) out += all.substr(pos, end - pos);
    pos = end;
  }
  return out;
}

// ---- the plain-text format -------------------------------------------------------

TEST(ExportFormatTest, AnAllBlankRecordGivesThreeLines) {
  // Blanks, zero bytes and short fields all count as blank.
  for (char fill : {' ', '\0'}) {
    RecordText rec = ToRecord({"Leer", {}, fill});
    EXPECT_EQ(FormatTextRecord(3, rec), Fixture("blank_record.txt")) << int(fill);
  }
  RecordText empty;
  empty.keyword = "Leer";
  EXPECT_EQ(FormatTextRecord(3, empty), Fixture("blank_record.txt"));
}

TEST(ExportFormatTest, LinesOneAndFourGiveLinesOneToFour) {
  const std::string expected = Fixture("lines_1_and_4.txt");
  for (char fill : {' ', '\0'}) {
    RecordText rec = ToRecord({"Vier", {{1, "Erste Zeile"}, {4, "Vierte Zeile"}}, fill});
    EXPECT_EQ(FormatTextRecord(1, rec), expected) << int(fill);
  }
  // Lines 5 to 17 with zero bytes only, lines 2 and 3 empty.
  RecordText mixed;
  mixed.keyword = "Vier";
  mixed.lines[1] = "Erste Zeile";
  mixed.lines[4] = "Vierte Zeile" + std::string(66, '\0');
  for (int i = 5; i <= kLines; ++i) mixed.lines[i] = std::string(kLineLength, '\0');
  EXPECT_EQ(FormatTextRecord(1, mixed), expected);
}

TEST(ExportFormatTest, ZeroBytesInsideTheTextAreWrittenAsBlanks) {
  RecordText rec = ToRecord({"Null", {{2, "A"}}, ' '});
  rec.keyword[2] = '\0';
  rec.lines[2][5] = '\0';
  rec.lines[2][40] = 'x';
  std::string out = FormatTextRecord(10, rec);
  EXPECT_EQ(out.find('\0'), std::string::npos);
  EXPECT_EQ(out.substr(5, 60), "Nu l" + std::string(56, ' '));
  std::string line2 = "A" + std::string(39, ' ') + "x" + std::string(37, ' ');
  EXPECT_NE(out.find("\r\n" + std::string(78, ' ') + "\r\n" + line2 + "\r\nEOF\r\n"), std::string::npos);
}

TEST(ExportFormatTest, LineEndAndEndOfFileBytesAreWrittenAsBlanks) {
  RecordText rec = ToRecord({"Steuer", {{2, "A"}, {4, "\n\r\x1a"}}, ' '});
  rec.keyword[1] = '\n';
  rec.lines[2][3] = '\x1a';
  rec.lines[2][4] = '\r';
  std::string out = FormatTextRecord(4, rec);
  // Line 4 holds nothing else: it is blank, so lines 1 and 2 are written.
  const std::string expected = " 4\r\nS euer" + std::string(54, ' ') + "\r\n" + std::string(78, ' ') + "\r\n" +
                               "A" + std::string(77, ' ') + "\r\nEOF\r\n";
  EXPECT_EQ(out, expected);
}

// Each of those bytes at every place of a line and of the keyword, beside
// bytes above 127 and the graphic symbols below 32 that stay.
TEST(ExportFormatTest, EveryPlaceOfAFieldIsLookedAt) {
  for (char c : {'\0', '\n', '\r', '\x1a'}) {
    for (size_t at = 0; at < kLineLength; ++at) {
      RecordText rec;
      rec.keyword = FitField("K\x81r", kKeywordLength);
      for (int i = 1; i <= kLines; ++i) rec.lines[i] = std::string(kLineLength, i == 1 ? '\xdb' : ' ');
      rec.lines[1][at] = c;
      rec.lines[1][(at + 5) % kLineLength] = '\x10';  // a symbol below 32 that is written as it is
      if (at < kKeywordLength) rec.keyword[at] = c;
      const std::string out = FormatTextRecord(1, rec);
      std::string line(kLineLength, '\xdb');
      line[at] = ' ';
      line[(at + 5) % kLineLength] = '\x10';
      std::string keyword = rec.keyword;
      if (at < kKeywordLength) keyword[at] = ' ';
      EXPECT_EQ(out, " 1\r\n" + keyword + "\r\n" + line + "\r\nEOF\r\n") << int(c) << " at " << at;
    }
  }
}

// ---- typed paths -------------------------------------------------------------------

// What a typed (code page 437) path becomes in both dialogs.
TEST(TypedPathTest, TypedTextBecomesThePathUsed) {
  TempDir base;
  ScopedEnv drive_a("MERVIK_DRIVE_A", base.path);
  fs::create_directory(base.path + "Sub");
  fs::create_directory(base.path + "Grün");
  WriteBytes(base.path + "datei.txt", "x");
  const std::string b = base.path;
  const struct {
    const char* what;
    std::string typed, used;
  } cases[] = {
      {"umlaut file name", b + Cp("Müll.txt"), b + "Müll.txt"},
      {"umlaut directory without /", b + Cp("Grün"), b + "Grün/"},
      {"backslashes", "A:\\Sub\\daten.txt", "A:\\Sub\\daten.txt"},
      {"directory after a backslash", "A:\\Sub", "A:\\Sub/"},
      {"ends in a backslash", "A:\\", "A:\\"},
      {"existing directory without /", b + "Sub", b + "Sub/"},
      {"directory in another case, case kept", b + "sUB", b + "sUB/"},
      {"directory with its /", b + "Sub/", b + "Sub/"},
      {"prefix, not a directory", b + "vor", b + "vor"},
      {"existing file", b + "datei.txt", b + "datei.txt"},
      {"nothing typed", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TypedPath(c.typed), c.used) << c.what;
}

TEST(TypedPathTest, AFilePathSplitsAfterItsLastSeparator) {
  const struct {
    std::string path, dir, name;
  } cases[] = {
      {"A:\\Sub\\d.txt", "A:\\Sub\\", "d.txt"},
      {"A:/Sub\\d.txt", "A:/Sub\\", "d.txt"},
      {"/tmp/Grün/Äpfel.txt", "/tmp/Grün/", "Äpfel.txt"},
      {"A:/", "A:/", ""},
  };
  for (const auto& c : cases) {
    FilePath split = SplitFilePath(c.path);
    EXPECT_EQ(split.dir, c.dir) << c.path;
    EXPECT_EQ(split.name, c.name) << c.path;
  }
  EXPECT_EQ(RunErrorOf([] { SplitFilePath("A:daten.txt"); }), 5);  // no directory at all
}

// ---- journeys through the program ---------------------------------------------------

// Dialog steps: the mode and the format chooser (the dialog opens with
// "Einzelsatz" and "MERVIK-Format"), a typed target, the answers.
const char* const kAll = "key E\nkey Left\nkey Enter\n";
const char* const kRange = "key E\nkey Left Left\nkey Enter\n";
const char* const kAscii = "key I\nkey Right\nkey Enter\n";
const char* const kAppend = "key Right\nkey Enter\n";
const char* const kReplace = "key Right Right\nkey Enter\n";
const char* const kDone = "key Enter\n";  // the closing message box
std::string Target(const std::string& typed) { return "key Enter\ntype " + typed + "\nkey Enter\n"; }

bool Status(const RunResult& r, int y, int colour, const std::string& utf8) {
  return TextDrawnAt(r, 70, y, 8, colour, Cp(utf8));
}
bool BoxLine(const RunResult& r, int x, int y, const std::string& utf8) {
  return TextDrawnAt(r, x + 10, y + 10, 14, 1, Cp(utf8));
}
bool EndBoxShown(const RunResult& r) { return BoxLine(r, 200, 242, "      Datenexport beendet"); }
bool ErrorShown(const RunResult& r, int number) {
  return TextDrawnAt(r, 210, 110, 14, 1, " !!! FEHLER !!! Nr.: " + std::to_string(number));
}
std::string KeywordShown(const RunResult& r) { return r.Row(4).substr(15, 10); }
bool ValueShown(const RunResult& r, int y, const std::string& utf8) {
  return TextDrawnAt(r, 210, y, 8, 0, Cp(utf8));
}

// The title in black at (440,65) and its white copy one pixel left and below.
bool TitleShown(const RunResult& r) {
  const std::string title = "DATEN EXPORTIEREN";
  if (!TextDrawnAt(r, 440, 65, 8, 0, title)) return false;
  auto black_at = [&](int x, int y) {
    int i = (x - 440) / 8, gx = (x - 440) % 8, gy = y - 65;
    if (x < 440 || i >= int(title.size()) || gy < 0 || gy > 7) return false;
    return (KitGlyph8x8((unsigned char)title[i])[gy] & (0x80 >> gx)) != 0;
  };
  for (size_t i = 0; i < title.size(); ++i)
    for (int gy = 0; gy < 8; ++gy)
      for (int gx = 0; gx < 8; ++gx) {
        int x = 439 + 8 * int(i) + gx, y = 66 + gy;
        bool set = KitGlyph8x8((unsigned char)title[i])[gy] & (0x80 >> gx);
        if (set && !black_at(x, y) && r.Pixel(x, y) != 15) return false;
      }
  return true;
}

class ExportTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetTestState();
    WriteTestCategory(data.path, 2, TwelveRecords());
  }
  // The display of category 2 with the dialog open, then `steps`.
  RunResult Run(const std::string& steps, const std::string& before = "") {
    return RunMervik(data.path, "key 2\n" + before + "key E\n" + steps);
  }
  std::string OnA(const std::string& name) { return ReadBytes(drive.path + name); }
  bool ExistsOnA(const std::string& name) { return fs::exists(drive.path + name); }

  TempDir data, drive;
  ScopedEnv drive_a{"MERVIK_DRIVE_A", drive.path};
};

TEST_F(ExportTest, AllRecordsAsTextMatchTheFixtureAndShowEveryStatus) {
  const std::string steps = std::string(kAll) + kAscii + Target("A:/daten.txt");
  RunResult waiting = Run(steps, "key End\n");
  struct Line {
    int y, colour;
    const char* text;
  };
  const Line lines[] = {
      {135, 0, "Überprüfe Datenträger auf Inhalt"},
      {155, 0, "daten.txt wird eröffnet."},
      {165, 1, "Übertrage  12 Datensätze aus Haus & Garten."},
      {175, 1, "Gesamtdatenlänge :  16632 Byte."},
      {185, 1, "Bitte etwas Geduld."},
  };
  for (const Line& l : lines) EXPECT_TRUE(Status(waiting, l.y, l.colour, l.text)) << l.text;
  EXPECT_TRUE(TextDrawnAt(waiting, 65, 210, 8, 5, "Exportiere Datensatz:"));
  EXPECT_TRUE(TextDrawnAt(waiting, 98, 224, 8, 5, " 12"));  // area 30, the last record
  EXPECT_TRUE(EndBoxShown(waiting));
  EXPECT_TRUE(ValueShown(waiting, 91, "A:/daten.txt"));
  EXPECT_TRUE(ValueShown(waiting, 106, "ASCII-Text"));
  EXPECT_TRUE(ValueShown(waiting, 121, "Gesamtsätze"));

  fs::remove(drive.path + "daten.txt");
  RunResult done = Run(steps + kDone, "key End\n");
  EXPECT_EQ(OnA("daten.txt"), Fixture("twelve_records.txt"));
  EXPECT_FALSE(TitleShown(done));
  EXPECT_EQ(KeywordShown(done), "Satz 1    ");  // the display is back at record 1
  EXPECT_TRUE(TextDrawnAt(done, 20, 20, 8, 0, "Akt.: 1"));
}

TEST_F(ExportTest, AnExistingTextTargetIsExtendedReplacedOrLeft) {
  const std::string old = Fixture("lines_1_and_4.txt");
  struct Case {
    const char* answer;
    int colour;
    const char* line145;
    std::string expected;
  };
  const Case cases[] = {
      {kAppend, 0, "daten.txt wird erweitert.", old + Fixture("twelve_records.txt")},
      {kReplace, 0, "daten.txt wird gelöscht.", Fixture("twelve_records.txt")},
      {"key Esc\n", 4, "Übertragung abgebrochen.", old},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line145);
    WriteBytes(drive.path + "daten.txt", old);
    RunResult r = Run(std::string(kAll) + kAscii + Target("A:/daten.txt") + c.answer);
    EXPECT_TRUE(Status(r, 145, c.colour, c.line145));
    EXPECT_TRUE(EndBoxShown(r));
    EXPECT_EQ(OnA("daten.txt"), c.expected);
  }
  // The line of the answer that appends, and of the one that writes anew.
  WriteBytes(drive.path + "daten.txt", old);
  RunResult appended = Run(std::string(kAll) + kAscii + Target("A:/daten.txt") + kAppend);
  EXPECT_TRUE(Status(appended, 155, 1, "Hänge sequentiell Daten an daten.txt"));
  RunResult replaced = Run(std::string(kAll) + kAscii + Target("A:/daten.txt") + kReplace);
  EXPECT_TRUE(Status(replaced, 155, 0, "daten.txt wird eröffnet."));
}

// Old data may hold Ctrl+J, Ctrl+M and Ctrl+Z, which the import reads as a
// line end or the end of the file: as text they go out as blanks, so the
// file imports back whole; the own format copies them unchanged.
TEST_F(ExportTest, ControlBytesGoOutAsBlanksAndTheTextImportsBackWhole) {
  const std::vector<TestRecord> recs = {
      {"Vorher", {{1, "davor"}}, kBlank},
      {"Zeilen\nvorschub", {{1, "Ende\x1a" "der Datei"}, {5, "Wagen\rR\xc3\xbc" "cklauf"}, {17, "letzte Zeile"}}, kBlank},
      {"Nachher\x1a", {{2, "danach"}, {3, "\n"}}, kBlank},
  };
  WriteTestCategory(data.path, 2, recs);
  RunResult exported = Run(std::string(kAll) + kAscii + Target("A:/daten.txt") + kDone);
  ASSERT_TRUE(ExistsOnA("daten.txt"));
  RunResult own = Run(std::string(kAll) + Target("A:/") + kDone);
  EXPECT_EQ(OnA("KTLGBS.mer"), KeywordFileBytes(recs));
  EXPECT_EQ(OnA("KTLGBT.mer"), TextFileBytes(recs));

  TempDir back;
  RunResult imported = RunMervik(back.path, "key n\ntype Notiz\nkey F9\nkey F10\nkey i\nkey Right\nkey Enter\n" +
                                                Target(drive.path + "daten.txt") + "snap cells end.txt\n");
  EXPECT_TRUE(TextDrawnAt(imported, 210, 272, 14, 1, "          3"));
  auto blanked = [](std::string bytes) {
    for (char& c : bytes)
      if (c == '\n' || c == '\r' || c == '\x1a') c = ' ';
    return bytes;
  };
  EXPECT_EQ(ReadBytes(back.path + "KTLGBS.mer"), blanked(KeywordFileBytes(recs)));
  EXPECT_EQ(ReadBytes(back.path + "KTLGBT.mer"), blanked(TextFileBytes(recs)));
}

TEST_F(ExportTest, OwnFormatIsAppendedOrReplacedWithZeroBytesKept) {
  const std::vector<TestRecord> old = {{"Alt eins", {{1, "alt"}}, kBlank}, {"Alt zwei", {}, '\0'}};
  const std::vector<TestRecord> twelve = TwelveRecords();
  struct Case {
    const char* answer;
    const char* line145;
    std::vector<TestRecord> expected;
    const char* count;
  };
  std::vector<TestRecord> both = old;
  both.insert(both.end(), twelve.begin(), twelve.end());
  const Case cases[] = {
      {kAppend, "Haus & Garten wird erweitert.", both, " 14"},
      {kReplace, "Haus & Garten wird gelöscht.", twelve, " 12"},
      {"key Esc\n", "Übertragung abgebrochen.", old, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line145);
    WriteTestCategory(drive.path, 2, old);
    RunResult r = Run(std::string(kAll) + Target("A:/") + c.answer);
    EXPECT_TRUE(Status(r, 145, c.count ? 0 : 4, c.line145));
    EXPECT_TRUE(EndBoxShown(r));
    EXPECT_EQ(OnA("KTLGBS.mer"), KeywordFileBytes(c.expected));
    EXPECT_EQ(OnA("KTLGBT.mer"), TextFileBytes(c.expected));
    if (c.count) {
      EXPECT_TRUE(Status(r, 195, 4, std::string("Datensätze auf Datenträger :") + c.count));
    }
  }
}

TEST_F(ExportTest, TheShownRecordGoesIntoANewPairOrAsText) {
  // Record 5 (zero bytes) in the own format: both files are made.
  RunResult own = Run(Target("A:/"), "key End\nkey Left Left Left Left Left Left Left\n");
  EXPECT_EQ(OnA("KTLGBS.mer"), KeywordFileBytes({TwelveRecords()[4]}));
  EXPECT_EQ(OnA("KTLGBT.mer"), TextFileBytes({TwelveRecords()[4]}));
  EXPECT_TRUE(Status(own, 155, 0, "Haus & Garten wird eröffnet."));
  EXPECT_TRUE(Status(own, 165, 1, "Übertrage 5.Satz aus Haus & Garten"));
  EXPECT_TRUE(Status(own, 175, 4, "Datensätze auf Datenträger : 1"));

  RunResult text = Run(std::string(kAscii) + Target("A:/daten.txt") + kDone, "key Right Right Right\n");
  EXPECT_EQ(OnA("daten.txt"), TwelveBlocks(4, 4));
  EXPECT_EQ(KeywordShown(text), "Satz 4    ");  // a single record leaves the display where it was
}

TEST_F(ExportTest, RangePromptsTakeWholeNumbersAndCheckTheirBounds) {
  RunResult first = Run(std::string(kRange) + kAscii + Target("A:/r.txt"));
  EXPECT_TRUE(TextDrawnAt(first, 79, 283, 8, 14, Cp("Datensatzübertragung von Nr (1- 12):")));
  RunResult second = Run(std::string(kRange) + kAscii + Target("A:/r.txt") + "type 3\nkey Enter\n");
  EXPECT_TRUE(TextDrawnAt(second, 79, 283, 8, 14, Cp("Datensatzübertragung bis Nr ( 3- 12):")));

  // A fractional entry counts with its whole part.
  RunResult done = Run(std::string(kRange) + kAscii + Target("A:/r.txt") +
                       "type 2.7\nkey Enter\ntype 4.9\nkey Enter\n" + kDone, "key End\n");
  EXPECT_EQ(OnA("r.txt"), TwelveBlocks(2, 4));
  EXPECT_EQ(KeywordShown(done), "Satz 1    ");
}

TEST_F(ExportTest, ACancelledOrInvalidRangeWritesNothing) {
  const char* const entries[] = {
      "key Esc\n",                                  // Esc in the first prompt
      "key Enter\n",                                // nothing typed
      "type 0\nkey Enter\n",                        // below 1
      "type abc\nkey Enter\n",                      // not a number
      "type 13\nkey Enter\n",                       // beyond the last record
      "type 0.9\nkey Enter\n",                      // whole part 0
      "type 5\nkey Enter\nkey Esc\n",               // Esc in the second prompt
      "type 5\nkey Enter\nkey Enter\n",             // nothing typed for the last
      "type 5\nkey Enter\ntype 4\nkey Enter\n",     // last below first
      "type 5\nkey Enter\ntype 13\nkey Enter\n",    // last beyond the category
  };
  for (const char* entry : entries) {
    SCOPED_TRACE(entry);
    for (const std::string& target : {std::string("A:/r.txt"), std::string("A:/")}) {
      bool text = target != "A:/";
      RunResult r = Run(std::string(kRange) + (text ? kAscii : "") + Target(target) + entry);
      EXPECT_TRUE(EndBoxShown(r));
      EXPECT_FALSE(Status(r, 135, 0, "Überprüfe Datenträger auf Inhalt"));
      EXPECT_TRUE(fs::is_empty(drive.path));
    }
  }
}

TEST_F(ExportTest, TheDialogOpensWithItsDefaultsEveryTime) {
  RunResult first = Run("");
  EXPECT_TRUE(TitleShown(first));
  EXPECT_TRUE(ValueShown(first, 75, data.path));
  EXPECT_TRUE(ValueShown(first, 106, "MERVIK-Format"));
  EXPECT_TRUE(ValueShown(first, 121, "Einzelsatz"));
  const char* const captions[][2] = {{"Datenquelle:", "70 70 200 85"}, {"OK", "335 242 585 257"}};
  for (auto& c : captions) {
    int x1, y1, x2, y2;
    std::sscanf(c[1], "%d %d %d %d", &x1, &y1, &x2, &y2);
    int x = x1 + ((x2 - x1 + 1) - 8 * int(std::string(c[0]).size())) / 2;
    EXPECT_TRUE(TextDrawnAt(first, x, y1 + ((y2 - y1 + 1) - 8) / 2, 8, 0, c[0])) << c[0];
  }

  // Chosen, cancelled, opened again: the defaults are back.
  RunResult changed = Run(std::string(kAll) + kAscii);
  EXPECT_TRUE(ValueShown(changed, 106, "ASCII-Text"));
  EXPECT_TRUE(ValueShown(changed, 121, "Gesamtsätze"));
  RunResult again = Run(std::string(kAll) + kAscii + "key Esc\nkey E\n");
  EXPECT_TRUE(TitleShown(again));
  EXPECT_TRUE(ValueShown(again, 106, "MERVIK-Format"));
  EXPECT_TRUE(ValueShown(again, 121, "Einzelsatz"));
  EXPECT_TRUE(fs::is_empty(drive.path));

  // Abbruch puts the screen back as it was under the dialog.
  RunResult plain = RunMervik(data.path, "key 2\n");
  RunResult closed = Run("key Esc\n");
  EXPECT_EQ(closed.screen, plain.screen);
}

TEST_F(ExportTest, TypedTargetsAreShownAndEscOrAMissingNameExportsNothing) {
  RunResult typed = Run(std::string(kAscii) + Target("A:/daten.txt"));
  EXPECT_TRUE(ValueShown(typed, 91, "A:/daten.txt"));
  EXPECT_TRUE(EndBoxShown(typed));
  EXPECT_TRUE(ExistsOnA("daten.txt"));
  fs::remove(drive.path + "daten.txt");

  // Esc in the prompt: back in the dialog, nothing written.
  RunResult esc = Run(std::string(kAscii) + "key Enter\ntype A:/x.txt\nkey Esc\n");
  EXPECT_TRUE(TitleShown(esc));
  EXPECT_FALSE(EndBoxShown(esc));
  EXPECT_FALSE(ValueShown(esc, 91, "A:/x.txt"));

  // A plain-text target that ends in "/" (or "\"): the file-name box, the dialog stays.
  for (const char* target : {"A:/", "A:\\"}) {
    RunResult box = Run(std::string(kAscii) + Target(target));
    EXPECT_TRUE(BoxLine(box, 200, 100, "    Für den ASCII-Export"));
    EXPECT_TRUE(TextDrawnAt(box, 210, 130, 14, 1, "     ist ein  Dateiname "));
    EXPECT_TRUE(TextDrawnAt(box, 210, 150, 14, 1, "   zwingend Erforderlich !"));
    RunResult after = Run(std::string(kAscii) + Target(target) + "key Enter\n");
    EXPECT_TRUE(TitleShown(after));
    EXPECT_TRUE(ValueShown(after, 91, target));
  }
  // Choosing the format again takes the target line away.
  RunResult cleared = Run(std::string(kAscii) + Target("A:/") + "key Enter\n" + kAscii);
  EXPECT_FALSE(ValueShown(cleared, 91, "A:/"));
  EXPECT_TRUE(fs::is_empty(drive.path));
}

// With the file selection box (the start-up question answered with Esc
// keeps it): path mode for the own format, save mode for plain text.
TEST_F(ExportTest, TheFileSelectionBoxGivesTheTarget) {
  const std::string open = "key Esc\nkey 2\nkey E\n";
  const std::string drive_a = "click 195 129\n", name = "click 380 230\n", ok = "click 410 252\n";
  RunResult own = RunMervik(data.path, open + "key Enter\n" + drive_a + ok + kDone, true);
  EXPECT_EQ(OnA("KTLGBS.mer"), KeywordFileBytes({TwelveRecords()[0]}));
  EXPECT_EQ(OnA("KTLGBT.mer"), TextFileBytes({TwelveRecords()[0]}));
  EXPECT_FALSE(TitleShown(own));

  RunResult text = RunMervik(
      data.path, open + kAscii + "key Enter\n" + drive_a + name + "type box.txt\nkey Enter\n" + ok, true);
  EXPECT_TRUE(ValueShown(text, 91, "A:/box.txt"));
  EXPECT_EQ(OnA("box.txt"), TwelveBlocks(1, 1));

  // No name picked: the directory alone, which needs the file-name box.
  RunResult nameless = RunMervik(data.path, open + kAscii + "key Enter\n" + drive_a + ok, true);
  EXPECT_TRUE(BoxLine(nameless, 200, 100, "    Für den ASCII-Export"));
  RunResult cancelled = RunMervik(data.path, open + "key Enter\n" + drive_a + "key Esc\n", true);
  EXPECT_TRUE(TitleShown(cancelled));
  EXPECT_FALSE(ValueShown(cancelled, 91, "A:/"));
}

// The dialog and its choosers take a new press only: the button still down
// from the press that opened the mode chooser picks nothing when it is moved
// onto a choice; a new click does.
TEST_F(ExportTest, OnlyANewPressChoosesInTheDialog) {
  const std::string open = "key Esc\nkey 2\nkey E\n";
  const std::string hold = "move 150 122\npress\nwait 300\nmove 250 122\nwait 300\nrelease\n";
  RunResult held = RunMervik(data.path, open + hold + "key Enter\n", true);
  EXPECT_TRUE(ValueShown(held, 121, "Einzelsatz"));
  RunResult clicked = RunMervik(data.path, open + hold + "click 250 122\n", true);
  EXPECT_TRUE(ValueShown(clicked, 121, "Satzauswahl"));
}

// Typed paths keep their case; an own-format directory typed without its
// closing "/" gets one.
TEST_F(ExportTest, TypedPathsKeepTheirCaseAndDirectoriesGetTheirSlash) {
  Run(std::string(kAscii) + Target("A:/Daten.txt") + kDone);
  EXPECT_TRUE(ExistsOnA("Daten.txt"));
  EXPECT_FALSE(ExistsOnA("DATEN.TXT"));

  fs::create_directory(drive.path + "Sub");
  Run(Target("A:/Sub") + kDone);
  EXPECT_TRUE(ExistsOnA("Sub/KTLGBS.mer"));
  EXPECT_TRUE(ExistsOnA("Sub/KTLGBT.mer"));
  EXPECT_FALSE(ExistsOnA("SubKTLGBS.mer"));
}

// Typed umlauts name the real (UTF-8) files; a typed directory for a
// plain-text file asks for the file name.
TEST_F(ExportTest, TypedUmlautsNameTheRealFiles) {
  RunResult text = Run(std::string(kAscii) + Target("A:/Müll.txt"));
  EXPECT_TRUE(ValueShown(text, 91, "A:/Müll.txt"));
  EXPECT_EQ(OnA("Müll.txt"), TwelveBlocks(1, 1));

  fs::create_directory(drive.path + "Grün");
  Run(Target("A:/Grün") + kDone);
  EXPECT_EQ(OnA("Grün/KTLGBS.mer"), KeywordFileBytes({TwelveRecords()[0]}));

  RunResult dir = Run(std::string(kAscii) + Target("A:/Grün"));
  EXPECT_TRUE(BoxLine(dir, 200, 100, "    Für den ASCII-Export"));
  EXPECT_TRUE(ValueShown(dir, 91, "A:/Grün/"));
  EXPECT_EQ(std::distance(fs::directory_iterator(drive.path + "Grün"), fs::directory_iterator()), 2);
}

// Long paths stay inside the panel: after "Datenquelle:" and "Datenziel  :"
// a path longer than its 40 characters shows its head, "....." and its tail.
TEST_F(ExportTest, LongPathsAreShortenedToTheirValueLines) {
  const std::string long_data = data.path + "Ein recht langer Ordner für die Daten/";
  fs::create_directory(long_data);
  WriteTestCategory(long_data, 2, TwelveRecords());
  const std::string target = "A:/Noch ein langer Ordnername/und darunter/";
  fs::create_directories(drive.path + "Noch ein langer Ordnername/und darunter");
  RunResult r = RunMervik(long_data, "key 2\nkey E\n" + Target(target));
  ASSERT_TRUE(EndBoxShown(r));
  auto shortened = [](const std::string& cp437) {
    return cp437.size() <= 40 ? cp437 : cp437.substr(0, 3) + "....." + cp437.substr(cp437.size() - 32);
  };
  ASSERT_GT(Cp(long_data).size(), 40u);
  EXPECT_TRUE(TextDrawnAt(r, 210, 75, 8, 0, shortened(Cp(long_data))));
  EXPECT_TRUE(TextDrawnAt(r, 210, 91, 8, 0, shortened(target)));
  // Nothing is drawn between the end of the value lines and the frame.
  for (int y : {75, 91})
    for (int x = 531; x < 585; ++x)
      for (int dy = 0; dy < 8; ++dy) ASSERT_EQ(r.Pixel(x, y + dy), 7) << x << "," << y + dy;
}

// A long file name in the run's own lines: the status lines end inside the
// panel's frame, the question's first line inside its box.
TEST_F(ExportTest, ALongTargetNameIsShortenedInTheRunsLines) {
  const std::string name = "Rezepte aus dem Garten und der Küche 2024 Teil1.txt";  // 50 characters
  const std::string cp = Cp(name);
  auto nothing_past_the_frame = [](const RunResult& r, int y) {
    for (int x = 581; x < 585; ++x)
      for (int dy = 0; dy < 8; ++dy)
        if (r.Pixel(x, y + dy) != 7) return false;
    return true;
  };
  RunResult made = Run(std::string(kAll) + kAscii + Target("A:/" + name));  // at the closing box
  ASSERT_TRUE(ExistsOnA(name));
  EXPECT_TRUE(TextDrawnAt(made, 70, 155, 8, 0, ShortenToField(cp, 63 - 15) + Cp(" wird eröffnet.")));
  EXPECT_TRUE(nothing_past_the_frame(made, 155));
  RunResult asked = Run(std::string(kAll) + kAscii + Target("A:/" + name));
  EXPECT_TRUE(BoxLine(asked, 200, 242, Cp437ToUtf8(ShortenToField(cp, 20)) + " existiert"));
  RunResult added = Run(std::string(kAll) + kAscii + Target("A:/" + name) + kAppend);
  EXPECT_TRUE(TextDrawnAt(added, 70, 145, 8, 0, ShortenToField(cp, 63 - 16) + " wird erweitert."));
  EXPECT_TRUE(TextDrawnAt(added, 70, 155, 8, 1, Cp("Hänge sequentiell Daten an ") + ShortenToField(cp, 63 - 27)));
  EXPECT_TRUE(nothing_past_the_frame(added, 145));
  EXPECT_TRUE(nothing_past_the_frame(added, 155));
}

struct BadTarget {
  const char* what;
  std::string steps;
  int error;
};

// Each failure shows its number and puts the display back as it was.
void ExpectReported(const std::string& data_dir, const RunResult& shown, const RunResult& after,
                    int error) {
  EXPECT_TRUE(ErrorShown(shown, error));
  RunResult plain = RunMervik(data_dir, "key 2\n");
  EXPECT_FALSE(TitleShown(after));
  EXPECT_EQ(after.screen, plain.screen);  // the dialog is gone, the display as it was
}

TEST_F(ExportTest, BadTargetsAreReportedAndTheDisplayGoesOn) {
  const std::string own_data = KeywordFileBytes(TwelveRecords());
  std::string data_dir = data.path;
  TempDir links;
  fs::create_symlink(data_dir + "KTLGBT.mer", links.path + "link.txt");
  fs::create_symlink(data_dir + "KTLGAS.mer", links.path + "new.txt");  // category 1 has no files
  WriteBytes(data_dir + "O.tmp", "Merkliste");
  fs::create_hard_link(data_dir + "O.tmp", links.path + "hard.txt");
  auto names = [&] {
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(data_dir)) all.push_back(e.path().filename());
    std::sort(all.begin(), all.end());
    return all;
  };
  const std::vector<std::string> names_before = names();
  const BadTarget cases[] = {
      {"another category's file", std::string(kAscii) + Target(data_dir + "ktlgas.mer"), 55},
      {"the title file", std::string(kAscii) + Target(data_dir + "MERTITEL.DAT"), 55},
      {"the last-use file", std::string(kAscii) + Target(data_dir + "working.tmp"), 55},
      {"a memo file", std::string(kAscii) + Target(data_dir + "a.tmp"), 55},
      {"a note", std::string(kAscii) + Target(data_dir + "KTLGB.JNL"), 55},
      {"a link to the text file", std::string(kAscii) + Target(links.path + "link.txt"), 55},
      {"a link to another category's file", std::string(kAscii) + Target(links.path + "new.txt"), 55},
      {"a hard link to a memo file", std::string(kAscii) + Target(links.path + "hard.txt"), 55},
      {"missing directory", std::string(kAscii) + Target("A:/fehlt/daten.txt"), 76},
      {"missing own directory", Target("A:/fehlt/"), 76},
      {"no directory at all", std::string(kAscii) + Target("daten.txt"), 5},
      {"drive not ready", std::string(kAscii) + Target("B:/daten.txt"), 71},
      {"data directory", Target(data_dir), 55},
      {"data directory without slash", Target(data_dir.substr(0, data_dir.size() - 1)), 55},
      {"open file as text", std::string(kAscii) + Target(data_dir + "KTLGBS.mer"), 55},
      {"full device", std::string(kAscii) + Target("/dev/full") + kAppend, 61},
  };
  for (const BadTarget& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult shown = Run(c.steps);
    RunResult after = Run(c.steps + "key Enter\n");
    ExpectReported(data.path, shown, after, c.error);
    EXPECT_EQ(ReadBytes(KeywordFileName(data.path, 2)), own_data);
  }
  EXPECT_TRUE(fs::is_empty(drive.path));
  EXPECT_EQ(ReadBytes(data_dir + "O.tmp"), "Merkliste");
  EXPECT_EQ(ReadBytes(KeywordFileName(data.path, 2)), own_data);
  EXPECT_EQ(ReadBytes(TextFileName(data.path, 2)), TextFileBytes(TwelveRecords()));
  std::vector<std::string> names_after = names();
  std::erase(names_after, std::string(kLockFileName));
  EXPECT_EQ(names_after, names_before);
}

TEST_F(ExportTest, AReadOnlyDiskIsReportedAs70) {
  TmpfsMount disk(1 << 20);
  SKIP_UNLESS_MOUNTED(disk);
  ASSERT_TRUE(disk.RemountReadOnly());
  ScopedEnv a("MERVIK_DRIVE_A", disk.path);
  for (const std::string& steps : {std::string(kAscii) + Target("A:/daten.txt"), Target("A:/")}) {
    RunResult shown = Run(steps);
    RunResult after = Run(steps + "key Enter\n");
    ExpectReported(data.path, shown, after, 70);
  }
}

// A full disk stops the export with 61; what was written stays, and the own
// format keeps as many whole records in both files.
TEST_F(ExportTest, AFullDiskLeavesTheWholeRecordsWritten) {
  TmpfsMount disk(64 * 1024);
  SKIP_UNLESS_MOUNTED(disk);
  ScopedEnv a("MERVIK_DRIVE_A", disk.path);
  const std::string all_text = Fixture("twelve_records.txt");
  const std::string keywords = KeywordFileBytes(TwelveRecords()), texts = TextFileBytes(TwelveRecords());
  auto empty_full_disk = [&] {
    for (const char* f : {"fill.bin", "daten.txt", "KTLGBS.mer", "KTLGBT.mer"}) fs::remove(disk.path + f);
    ASSERT_TRUE(disk.Fill(2));
  };
  for (bool own : {false, true}) {
    SCOPED_TRACE(own ? "own format" : "plain text");
    std::string steps = std::string(kAll) + (own ? Target("A:/") : std::string(kAscii) + Target("A:/daten.txt"));
    // Started on record 3: after the error the display and its record number are still there.
    empty_full_disk();
    RunResult shown = Run(steps, "key Right Right\n");
    empty_full_disk();
    RunResult after = Run(steps + "key Enter\nkey B\n", "key Right Right\n");
    EXPECT_TRUE(ErrorShown(shown, 61));
    EXPECT_EQ(KeywordShown(after), "Satz 3    ");
    ASSERT_FALSE(after.printed.empty());
    EXPECT_EQ(after.printed.at(after.printed.size() - 2), "Datensatz :  3");
    if (!own) {
      std::string written = ReadBytes(disk.path + "daten.txt");
      EXPECT_LT(written.size(), all_text.size());
      EXPECT_EQ(written, all_text.substr(0, written.size()));
      continue;
    }
    std::string kw = ReadBytes(disk.path + "KTLGBS.mer"), tx = ReadBytes(disk.path + "KTLGBT.mer");
    ASSERT_EQ(kw.size() % kKeywordLength, 0u);
    ASSERT_EQ(tx.size(), kw.size() / kKeywordLength * kTextRecordLength);
    EXPECT_LT(kw.size(), keywords.size());
    EXPECT_EQ(kw, keywords.substr(0, kw.size()));
    EXPECT_EQ(tx, texts.substr(0, tx.size()));
  }
}

}  // namespace
