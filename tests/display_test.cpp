// The record display and its printout, run as a user would through the
// scripted host: paging, leaving, changing a record, printing.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "globals.h"
#include "harness.h"
#include "kit/text.h"
#include "records.h"
#include "store/store.h"
#include "text/cp437.h"

namespace {

const std::vector<RecordText> kThree = {
    MakeRecord("Erster", {"Zeile eins von eins", "noch eine"}),
    MakeRecord("Zweiter", {"Zeile eins von zwei", "mit Quark", "dritte Zeile"}),
    MakeRecord("Dritter", {"Zeile eins von drei", "", "Quark"}),
};

std::string KeywordShown(const RunResult& r) { return r.Row(4).substr(15, 10); }
std::string Padded(const std::string& s) { return FitField(s, 10); }

// True when text (code page 437) is drawn in the 8 x 8 font with its top left
// at (x, y): glyph pixels in colour fg, the others in colour bg.
bool Drawn8x8(const RunResult& r, int x, int y, const std::string& text, int fg, int bg) {
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t* glyph = KitGlyph8x8(static_cast<unsigned char>(text[i]));
    for (int gy = 0; gy < 8; ++gy)
      for (int gx = 0; gx < 8; ++gx) {
        bool set = glyph[gy] & (0x80 >> gx);
        if (r.Pixel(x + int(i) * 8 + gx, y + gy) != (set ? fg : bg)) return false;
      }
  }
  return true;
}

// A raised button's caption in colour 0 on the face colour 7, centred as
// KitDrawButton centres it.
bool ButtonShows(const RunResult& r, int x1, int y1, int x2, int y2, const std::string& caption) {
  int x = x1 + ((x2 - x1 + 1) - 8 * int(caption.size())) / 2;
  int y = y1 + ((y2 - y1 + 1) - 8) / 2;
  return Drawn8x8(r, x, y, caption, 0, 7);
}

struct Button {
  int x1, y1, x2, y2;
  const char* caption;  // UTF-8
};
const Button kDisplayButtons[] = {
    {19, 327, 108, 345, "QUIT Show"},   {248, 330, 375, 345, "Blatt Drucken"},
    {388, 310, 503, 325, "Wort suchen"}, {388, 330, 438, 345, "\u25c4\u25c4"},
    {453, 330, 503, 345, "\u25c4"},      {518, 330, 568, 345, "\u25ba"},
    {582, 330, 632, 345, "\u25ba\u25ba"}, {131, 330, 240, 345, "Memo"},
    {131, 310, 240, 325, "Export"},      {248, 310, 375, 325, "Stichworte"},
    {518, 310, 632, 325, "Daten ändern"},
};

void ExpectAllButtons(const RunResult& r) {
  for (const auto& b : kDisplayButtons)
    EXPECT_TRUE(ButtonShows(r, b.x1, b.y1, b.x2, b.y2, Cp(b.caption))) << b.caption;
}

bool CounterShows(const RunResult& r, int id, const std::string& text) {
  return id == 1 ? ButtonShows(r, 5, 2, 90, 16, text) : ButtonShows(r, 5, 17, 90, 31, text);
}

bool MainMenuShown(const RunResult& r) {
  return ButtonShows(r, 120, 240, 200, 260, "QUIT") && r.Row(4).find("Stichwort") == std::string::npos;
}

// Bytes 0 and 32 both mean a blank in the data files.
std::string Blanked(std::string s) {
  for (char& c : s)
    if (c == 0) c = ' ';
  return s;
}

class RecordDisplayTest : public ::testing::Test {
 protected:
  TempDir dir;
};

struct PagingCase {
  const char* script;  // after category 1 has been opened
  bool mouse;
  const char* keyword;
  int number;
};

// Runs each case on category 1 holding kThree and checks the record shown,
// both counters and the buttons.
void ExpectShownRecords(const std::string& dir, std::initializer_list<PagingCase> cases) {
  const char* line1[] = {"", "Zeile eins von eins", "Zeile eins von zwei", "Zeile eins von drei"};
  for (const auto& c : cases) {
    // With a mouse the start-up asks about the file selection box first.
    std::string script = std::string(c.mouse ? "key Esc\n" : "") + "key 1\n" + c.script + "\n";
    RunResult r = RunMervik(dir, script, c.mouse);
    SCOPED_TRACE(c.script);
    EXPECT_EQ(KeywordShown(r), Padded(c.keyword));
    EXPECT_EQ(r.Row(5).substr(1, 19), line1[c.number]);
    EXPECT_TRUE(CounterShows(r, 1, "Ges.: 3"));
    EXPECT_TRUE(CounterShows(r, 2, "Akt.: " + std::to_string(c.number)));
    ExpectAllButtons(r);
  }
}

// Paging in a category of more records than a single-precision number
// counts exactly: the last record and the one before it are themselves.
TEST_F(RecordDisplayTest, PagingALargeCategoryShowsEachRecordByItsExactNumber) {
  constexpr int64_t kCount = 16777217;  // 2^24 + 1
  if (!WriteSparseCategory(dir.path, 1, kCount,
                           {{kCount - 2, {"drittletzt", {{1, "Zeile A"}}, ' '}},
                            {kCount - 1, {"vorletzter", {{1, "Zeile B"}}, ' '}},
                            {kCount, {"letzter", {{1, "Zeile C"}}, ' '}}}))
    GTEST_SKIP() << "no sparse files of 22 GB here";
  const struct {
    const char* script;
    const char* keyword;
    const char* line1;
  } cases[] = {
      {"key End", "letzter", "Zeile C"},
      {"key End Left", "vorletzter", "Zeile B"},
      {"key End Left Left", "drittletzt", "Zeile A"},
      {"key End Left Right", "letzter", "Zeile C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    RunResult r = RunMervik(dir.path, std::string("key 1\n") + c.script + "\n");
    EXPECT_EQ(KeywordShown(r), Padded(c.keyword));
    EXPECT_EQ(r.Row(5).substr(1, 7), c.line1);
  }
}

TEST_F(RecordDisplayTest, PagingWithKeysAndButtonsStaysInsideTheCategory) {
  WriteCategory(dir.path, 1, kThree);
  ExpectShownRecords(dir.path, {
      {"", false, "Erster", 1},
      {"key Left", false, "Erster", 1},
      {"key Right", false, "Zweiter", 2},
      {"key Right Right Right Right", false, "Dritter", 3},
      {"key End", false, "Dritter", 3},
      {"key End Right", false, "Dritter", 3},
      {"key End Left", false, "Zweiter", 2},
      {"key End Home", false, "Erster", 1},
      {"key Right Left Left", false, "Erster", 1},
      // The triangle buttons: first, previous, next, last.
      {"click 540 337", true, "Zweiter", 2},
      {"click 600 337", true, "Dritter", 3},
      {"click 600 337\nclick 470 337", true, "Zweiter", 2},
      {"click 600 337\nclick 410 337", true, "Erster", 1},
      {"click 470 337", true, "Erster", 1},
      // Counters, topic bar and background do nothing.
      {"key Right\nclick 40 8\nclick 40 24\nclick 400 8\nclick 300 150", true, "Zweiter", 2},
  });
}

TEST_F(RecordDisplayTest, OneRecordCategoryShowsItsRecordForEveryNavigationKey) {
  WriteCategory(dir.path, 4, {MakeRecord("Einzig", {"nur dieser"})});
  for (const char* keys : {"Home", "Left", "Right", "End", "Right Right Left End Home"}) {
    RunResult r = RunMervik(dir.path, std::string("key 4\nkey ") + keys + "\n");
    SCOPED_TRACE(keys);
    EXPECT_EQ(KeywordShown(r), Padded("Einzig"));
    EXPECT_TRUE(CounterShows(r, 1, "Ges.: 1"));
    EXPECT_TRUE(CounterShows(r, 2, "Akt.: 1"));
  }
}

// "M" has the code of Cursor Right's scan code; only the extended key pages.
TEST_F(RecordDisplayTest, LetterMIsTheMemoAndNotCursorRight) {
  WriteCategory(dir.path, 1, kThree);
  RunResult right = RunMervik(dir.path, "key 1\nkey Right\n");
  EXPECT_EQ(KeywordShown(right), Padded("Zweiter"));
  for (const char* letter : {"M", "m"}) {
    RunResult memo = RunMervik(dir.path, std::string("key 1\nkey ") + letter + "\n");
    SCOPED_TRACE(letter);
    EXPECT_EQ(KeywordShown(memo), Padded("Erster"));
    EXPECT_FALSE(CounterShows(memo, 2, "Akt.: 2"));
  }
}

TEST_F(RecordDisplayTest, EscAndQuitShowReturnToTheMainMenu) {
  WriteCategory(dir.path, 1, kThree);
  RunResult shown = RunMervik(dir.path, "key 1\n");
  ASSERT_FALSE(MainMenuShown(shown));
  RunResult esc = RunMervik(dir.path, "key 1\nkey Right\nkey Esc\n");
  EXPECT_TRUE(MainMenuShown(esc));
  RunResult click = RunMervik(dir.path, "key Esc\nkey 1\nclick 60 336\n", true);
  EXPECT_TRUE(MainMenuShown(click));
  // The main menu works on: the category opens again at its first record.
  RunResult again = RunMervik(dir.path, "key 1\nkey End\nkey Esc\nkey 1\n");
  EXPECT_EQ(KeywordShown(again), Padded("Erster"));
}

// The search, the keyword list and the export dialog come back to the
// display; a picked record is shown with both counters.
TEST_F(RecordDisplayTest, PickedRecordsAndDialogsReturnToTheDisplay) {
  WriteCategory(dir.path, 1, kThree);
  ExpectShownRecords(dir.path, {
      {"key W\ntype quark\nkey Enter\nkey Down\nkey Enter", false, "Dritter", 3},
      {"key End\nkey w\ntype quark\nkey Enter\nkey Enter\nkey Left", false, "Erster", 1},
      {"key s\nkey Down\nkey Enter", false, "Zweiter", 2},
      {"key End\nkey S\nkey Esc", false, "Dritter", 3},
      {"key e\nkey Esc\nkey Right", false, "Zweiter", 2},
  });
}

TEST_F(RecordDisplayTest, ChangingRecordTwoRewritesOnlyItsBytes) {
  WriteCategory(dir.path, 1, kThree);
  const std::string kw_path = dir.path + "KTLGAS.mer", tx_path = dir.path + "KTLGAT.mer";
  const std::string kw_before = ReadBytes(kw_path), tx_before = ReadBytes(tx_path);
  ASSERT_EQ(kw_before.size(), 3u * kKeywordLength);
  ASSERT_EQ(tx_before.size(), 3u * kTextRecordLength);

  RunResult r = RunMervik(dir.path, "key 1\nkey Right\nkey D\ntype X\nkey Alt+U\n");

  const std::string kw_after = ReadBytes(kw_path), tx_after = ReadBytes(tx_path);
  ASSERT_EQ(kw_after.size(), kw_before.size());
  ASSERT_EQ(tx_after.size(), tx_before.size());
  // Records 1 and 3 byte for byte.
  EXPECT_EQ(kw_after.substr(0, 60), kw_before.substr(0, 60));
  EXPECT_EQ(kw_after.substr(120), kw_before.substr(120));
  EXPECT_EQ(tx_after.substr(0, kTextRecordLength), tx_before.substr(0, kTextRecordLength));
  EXPECT_EQ(tx_after.substr(2 * kTextRecordLength), tx_before.substr(2 * kTextRecordLength));
  // Record 2 holds the screen: the typed X before the old keyword, the text as it was.
  EXPECT_EQ(Blanked(kw_after.substr(60, 60)), FitField("XZweiter", 60));
  EXPECT_EQ(Blanked(tx_after.substr(kTextRecordLength, kTextRecordLength)),
            tx_before.substr(kTextRecordLength, kTextRecordLength));

  // The display shows the stored change with its buttons back.
  EXPECT_EQ(KeywordShown(r), Padded("XZweiter"));
  EXPECT_TRUE(CounterShows(r, 1, "Ges.: 3"));
  EXPECT_TRUE(CounterShows(r, 2, "Akt.: 2"));
  ExpectAllButtons(r);
}

TEST_F(RecordDisplayTest, QuittingTheEditorShowsTheStoredRecordAgain) {
  WriteCategory(dir.path, 1, kThree);
  const std::string kw_before = ReadBytes(dir.path + "KTLGAS.mer");
  const std::string tx_before = ReadBytes(dir.path + "KTLGAT.mer");
  // Typed in both fields, then QUIT Edit with Esc.
  RunResult r = RunMervik(dir.path, "key 1\nkey d\ntype QQQ\nkey Tab\ntype WWW\nkey Esc\n");
  EXPECT_EQ(KeywordShown(r), Padded("Erster"));
  EXPECT_EQ(r.Row(5).substr(1, 19), "Zeile eins von eins");
  EXPECT_TRUE(CounterShows(r, 2, "Akt.: 1"));
  ExpectAllButtons(r);
  EXPECT_EQ(ReadBytes(dir.path + "KTLGAS.mer"), kw_before);
  EXPECT_EQ(ReadBytes(dir.path + "KTLGAT.mer"), tx_before);
  // And the display goes on working.
  RunResult on = RunMervik(dir.path, "key 1\nkey d\ntype QQQ\nkey Esc\nkey Right\n");
  EXPECT_EQ(KeywordShown(on), Padded("Zweiter"));
}

// Record 2 of category 3 written as exact bytes: umlauts, zero bytes inside
// and at the end of fields, lines 3 to 17 empty (zero bytes and blanks).
std::string PrintoutRecordKeywords() {
  std::string first = FitField("Vorher", 60);
  std::string kw = Cp("Käsekuchen") + std::string(2, '\0') + Cp("für Gäste");
  kw += std::string(50 - kw.size(), '\0');
  kw += std::string(10, ' ');
  return first + kw;
}

std::string PrintoutRecordTexts() {
  std::string first(kTextRecordLength, ' ');
  std::string line1 = Cp("Zutaten: Quark, Öl, Zucker") + std::string(3, '\0') + "Eier";
  line1 += std::string(78 - line1.size(), '\0');
  std::string line2 = Cp("Backzeit ß 60 Minuten");
  line2 += std::string(77 - line2.size(), ' ') + "!";
  std::string text = line1 + line2;
  for (int i = 3; i <= 10; ++i) text += std::string(78, '\0');
  for (int i = 11; i <= 17; ++i) text += std::string(78, ' ');
  return first + text;
}

TEST_F(RecordDisplayTest, ZeroBytesLeaveTheirCellsEmpty) {
  WriteBytes(dir.path + "KTLGCS.mer", PrintoutRecordKeywords());
  WriteBytes(dir.path + "KTLGCT.mer", PrintoutRecordTexts());
  RunResult r = RunMervik(dir.path, "key 3\nkey Right\n");
  const std::string row4 = " Stichwort   : Käsekuchen  für Gäste ", row5 = " Zutaten: Quark, Öl, Zucker   Eier ";
  EXPECT_EQ(r.Row(4).substr(0, row4.size()), row4);
  EXPECT_EQ(r.Row(5).substr(0, row5.size()), row5);
  // The pixels of the zero-byte cells (row 4, columns 26 and 27) are background.
  for (int x = 8 * 25; x < 8 * 27; ++x)
    for (int y = 14 * 3; y < 14 * 4; ++y) ASSERT_EQ(r.Pixel(x, y), 0) << x << "," << y;
}

TEST_F(RecordDisplayTest, PrintoutMatchesTheFixtureByteForByte) {
  WriteBytes(dir.path + "KTLGCS.mer", PrintoutRecordKeywords());
  WriteBytes(dir.path + "KTLGCT.mer", PrintoutRecordTexts());
  RunResult r = RunMervik(dir.path, "key 3\nkey Right\nkey B\nsnap printer printed.txt\nkey b\n");
  EXPECT_EQ(ReadBytes(dir.path + "printed.txt"),
            ReadBytes(std::string(MERVIK_TEST_FIXTURES) + "/display_printout.txt"));
  // "b" prints the same page again as a second job; the display stays.
  EXPECT_EQ(r.print_jobs, 2);
  // The job's title names category, record and keyword.
  EXPECT_EQ(r.print_titles, std::vector<std::string>(2, Cp("Haushalt 2 Käsekuchen  für Gäste")));
  ASSERT_EQ(r.printed.size(), 56u);
  EXPECT_EQ(std::vector<std::string>(r.printed.begin(), r.printed.begin() + 28),
            std::vector<std::string>(r.printed.begin() + 28, r.printed.end()));
  ExpectAllButtons(r);
}

TEST_F(RecordDisplayTest, PrinterFailureShowsTheErrorAndTheDisplayGoesOn) {
  WriteCategory(dir.path, 1, kThree);
  RunResult box = RunMervik(dir.path, "key 1\nprinter fail 27\nkey B\n");
  EXPECT_TRUE(box.printed.empty());
  // The box's first line, 8 x 14 font in colour 1 at (210, 130).
  const std::string line = "Kein Papier im Drucker,";
  int wrong = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const uint8_t* g = KitGlyph8x14(static_cast<unsigned char>(line[i]));
    for (int gy = 0; gy < 14; ++gy)
      for (int gx = 0; gx < 8; ++gx)
        if ((g[gy] & (0x80 >> gx)) && box.Pixel(210 + int(i) * 8 + gx, 130 + gy) != 1) ++wrong;
  }
  EXPECT_EQ(wrong, 0);

  RunResult on = RunMervik(dir.path,
                           "key 1\nprinter fail 27\nkey B\nkey Enter\nprinter ok\nkey Right\nkey B\n");
  EXPECT_EQ(KeywordShown(on), Padded("Zweiter"));
  ExpectAllButtons(on);
  ASSERT_EQ(on.printed.size(), 28u);
  EXPECT_EQ(on.print_jobs, 1);
  EXPECT_EQ(on.printed[26], "Datensatz :  2");
  // After the error the display goes on into a change that is stored.
  RunResult change = RunMervik(
      dir.path, "key 1\nprinter fail 25\nkey B\nkey Space\nkey D\ntype Y\nkey Alt+U\n");
  EXPECT_EQ(KeywordShown(change), Padded("YErster"));
}

}  // namespace
