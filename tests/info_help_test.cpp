// The information and setup screen, the help viewer and the shipped help text.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/dos.h"
#include "errors/errors.h"
#include "frame/frame.h"
#include "globals.h"
#include "harness.h"
#include "kit/areas.h"
#include "store/titles.h"
#include "text/cp437.h"
#include "ui/state.h"

namespace {

// Info screen from the main menu: I. Title panel: T. Title i button top y.
int TitleY(int i) { return 40 + 20 * (i - 1); }

TEST(InfoSetup, RenameCategoryThreeShowsInTheMenuUntilRestart) {
  TempDir dir;
  RunResult run = RunMervik(dir.path,
                            "key i t Down Down Enter\ntype Küche\nkey Enter Esc Esc\n");
  EXPECT_EQ(TestState().TitleTable[3], Cp("Küche"));
  // Back in the main menu: button 3 at (120,120)-(300,140) shows the new title.
  EXPECT_TRUE(TextDrawnAt(run, 120 + (181 - 40) / 2, 126, 8, 0, Cp("Küche")));
  RunResult again = RunMervik(dir.path, "");
  EXPECT_EQ(TestState().TitleTable[3], "Haushalt");
}

TEST(InfoSetup, EscOrEmptyInputKeepsTheTitle) {
  TempDir dir;
  RunMervik(dir.path, "key i t Enter\ntype abc\nkey Esc\nkey Down Enter Enter\n");
  EXPECT_EQ(TestState().TitleTable[1], Cp("Backen & Kochen"));
  EXPECT_EQ(TestState().TitleTable[2], "Haus & Garten");
}

TEST(InfoSetup, SaveRenameLoadRestoresTheSavedTitles) {
  TempDir dir;
  RunMervik(dir.path,
            "key i t Enter\ntype Erster\nkey Enter Esc s t Enter\ntype Zweiter\nkey Enter Esc l\n");
  EXPECT_EQ(TestState().TitleTable[1], "Erster");
  std::string file = ReadBytes(dir.path + "mertitel.dat");
  EXPECT_EQ(file.substr(0, 22), "Erster\r\nHaus & Garten\r");
  // The saved titles come back at the next start as well.
  RunMervik(dir.path, "");
  EXPECT_EQ(TestState().TitleTable[1], "Erster");
}

// A typed title that holds a comma or double quotes, saved with S: L (after R
// reset the titles) and the next start read it back as saved, a double quote
// as the apostrophe it is saved as, and the other nine titles unchanged.
TEST(InfoSetup, SavedTitlesReadBackWithLAndAfterARestart) {
  const struct {
    int category;
    const char *typed, *read_back;
  } cases[] = {
      {1, "\"Omas Rezepte", "'Omas Rezepte"},
      {2, "Omas \"beste\" Kuchen", "Omas 'beste' Kuchen"},
      {3, "Kuchen, Torten", "Kuchen, Torten"},
      {5, "\"Kuchen\", Torten", "'Kuchen', Torten"},
      {9, "Garten   ", "Garten   "},
      {10, " vorn, hinten\"", " vorn, hinten'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TempDir dir;
    std::string down;
    for (int i = 1; i < c.category; ++i) down += " Down";
    RunMervik(dir.path, "key i t" + down + " Enter\ntype " + c.typed + "\nkey Enter Esc s r l\n");
    std::string expected[11];
    for (int i = 1; i <= 10; ++i) expected[i] = Cp(kBuiltInTitles[i]);
    expected[c.category] = c.read_back;
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(TestState().TitleTable[i], expected[i]) << "after L, title " << i;
    RunResult restarted = RunMervik(dir.path, "");
    EXPECT_FALSE(TextDrawnAt(restarted, 210, 110, 14, 1, " !!! FEHLER !!! Nr.: 62"));
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(TestState().TitleTable[i], expected[i]) << "after a restart, title " << i;
  }
}

TEST(InfoSetup, ResetRestoresBuiltInTitlesAndHighlightsCategoryOne) {
  TempDir dir;
  RunResult run = RunMervik(dir.path, "key Right Right\nkey i t Enter\ntype Neu\nkey Enter Esc r Esc\n");
  EXPECT_EQ(TestState().TitleTable[1], Cp("Backen & Kochen"));
  EXPECT_EQ(TestState().MenuCategory, 1);
  EXPECT_EQ(run.Pixel(125, 100), 14);  // category 1 highlighted in the menu
}

TEST(InfoSetup, TitlePanelHighlightWrapsBothWays) {
  TempDir dir;
  RunResult down = RunMervik(dir.path, "key i t Up\n");
  EXPECT_EQ(down.Pixel(425, TitleY(10) + 7), 14);
  EXPECT_EQ(down.Pixel(425, TitleY(1) + 7), 7);
  RunResult wrap = RunMervik(dir.path, "key i t Up Down\n");
  EXPECT_EQ(wrap.Pixel(425, TitleY(1) + 7), 14);
  EXPECT_EQ(wrap.Pixel(425, TitleY(10) + 7), 7);
}

TEST(InfoSetup, FreeSpaceAndPathLines) {
  TempDir dir;
  RunResult run = RunMervik(dir.path, "key i\n");
  long kb = KitDiskFree("");
  std::string label = Cp("Freie Speicherkapazität          :");
  EXPECT_TRUE(TextDrawnAt(run, 15, 40, 8, 14, label));
  // The figure moves while others write; its width and the unit do not.
  int unit_x = 15 + 8 * int(label.size() + NumText(double(kb)).size());
  EXPECT_TRUE(TextDrawnAt(run, unit_x, 40, 8, 14, " Kbyte"));
  EXPECT_TRUE(TextDrawnAt(run, 15, 50, 8, 14, "Aktueller Pfad                   : " + dir.path));
  // A long data directory keeps its head and tail inside the work area.
  const std::string long_dir = dir.path + "ein recht langer Name fuer die Daten/";
  mkdir(long_dir.c_str(), 0755);
  RunResult shortened = RunMervik(long_dir, "key i\n");
  const std::string shown = long_dir.substr(0, 3) + "....." + long_dir.substr(long_dir.size() - 34);
  EXPECT_TRUE(TextDrawnAt(shortened, 15, 50, 8, 14, "Aktueller Pfad                   : " + shown));
  for (int x = 15 + 8 * 77; x < 640; ++x)
    for (int y = 50; y < 58; ++y) ASSERT_NE(shortened.Pixel(x, y), 14) << x << "," << y;
}

TEST(InfoSetup, FailingSaveReportsAndResumesAtTheMenu) {
  TempDir dir;
  // A directory in the title file's place cannot be replaced.
  mkdir((dir.path + "mertitel.dat").c_str(), 0755);
  RunResult box = RunMervik(dir.path, "key i s\n");
  EXPECT_TRUE(TextDrawnAt(box, 210, 110, 14, 1, " !!! FEHLER !!! Nr.:" ));
  RunResult menu = RunMervik(dir.path, "key i s\nkey Enter\n");
  EXPECT_TRUE(KitAreaActive(11));  // the main menu again,
  EXPECT_EQ(TestState().TopicIndex, 0);        // drawn anew
}

// ---- help viewer -------------------------------------------------------

std::string Lines(int n, const char* stem) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += std::string(stem) + std::to_string(i) + "\r\n";
  return s;
}

TEST(HelpViewer, TwentyFourLinesMakeTwoPagesThenTheMenu) {
  TempDir dir;
  WriteBytes(dir.path + "mervik.doc", Lines(24, "Zeile ") + "stdocend\r\n");
  RunResult first = RunMervik(dir.path, "key h\n");
  EXPECT_TRUE(TextDrawnAt(first, 15, 45, 8, 14, "Zeile 1"));
  EXPECT_TRUE(TextDrawnAt(first, 15, 45 + 9 * 23, 8, 14, "Zeile 24"));
  EXPECT_EQ(TestState().ActivityCode, 9);
  RunResult second = RunMervik(dir.path, "key h Left\n");  // an arrow key turns the page
  EXPECT_TRUE(TextDrawnAt(second, 15, 45, 8, 14, "TEXTENDE"));
  EXPECT_FALSE(TextDrawnAt(second, 15, 54, 8, 14, "Zeile 2"));
  RunResult menu = RunMervik(dir.path, "key h Left x\n");
  EXPECT_TRUE(KitAreaActive(25));
  EXPECT_FALSE(KitAreaActive(97));
  EXPECT_EQ(TestState().ActivityCode, 0);
}

TEST(HelpViewer, MarkerFirstLineAndMarkerLookalikes) {
  TempDir dir;
  WriteBytes(dir.path + "mervik.doc", "stdocend\r\nnie gezeigt\r\n");
  RunResult only = RunMervik(dir.path, "key H\n");
  EXPECT_TRUE(TextDrawnAt(only, 15, 45, 8, 14, "TEXTENDE"));
  WriteBytes(dir.path + "mervik.doc", " stdocend\r\nSTDOCEND\r\n\r\nnach leer\r\nstdocend\r\n");
  RunResult look = RunMervik(dir.path, "key h\n");
  EXPECT_TRUE(TextDrawnAt(look, 15, 45, 8, 14, " stdocend"));
  EXPECT_TRUE(TextDrawnAt(look, 15, 54, 8, 14, "STDOCEND"));
  EXPECT_TRUE(TextDrawnAt(look, 15, 72, 8, 14, "nach leer"));  // the empty line keeps its 9 pixels
  EXPECT_TRUE(TextDrawnAt(look, 15, 81, 8, 14, "TEXTENDE"));
}

TEST(HelpViewer, EscLeavesEarly) {
  TempDir dir;
  WriteBytes(dir.path + "mervik.doc", Lines(60, "z") + "stdocend\r\n");
  RunResult run = RunMervik(dir.path, "key h Esc\n");
  EXPECT_TRUE(KitAreaActive(11));
  EXPECT_FALSE(KitAreaActive(98));
}

TEST(HelpViewer, MissingMarkerReportsError62AndResumesAtTheMenu) {
  TempDir dir;
  WriteBytes(dir.path + "mervik.doc", Lines(3, "kurz "));
  RunResult box = RunMervik(dir.path, "key h\n");
  EXPECT_TRUE(TextDrawnAt(box, 210, 110, 14, 1, " !!! FEHLER !!! Nr.: 62"));
  RunResult menu = RunMervik(dir.path, "key h\nkey Enter\n");
  EXPECT_TRUE(KitAreaActive(25));
  for (int a = 97; a <= 99; ++a) EXPECT_FALSE(KitAreaActive(a)) << a;
}

TEST(HelpText, ShippedFileFollowsItsFormat) {
  std::string doc = ReadBytes(std::string(MERVIK_SOURCE_DIR) + "/data/mervik.doc");
  ASSERT_FALSE(doc.empty());
  size_t start = 0;
  int lines = 0;
  std::string last;
  while (start < doc.size()) {
    size_t end = doc.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "line " << lines + 1 << " lacks CR LF";
    std::string line = doc.substr(start, end - start);
    EXPECT_LE(line.size(), 76u) << "line " << lines + 1;
    for (unsigned char c : line) {
      EXPECT_TRUE(c >= 32 && c != 127) << "line " << lines + 1 << " byte " << int(c);
      EXPECT_NE(c, '\r');
      EXPECT_NE(c, '\n');
    }
    // Round trip through the code page: every byte stands for a real character.
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(line)), line);
    last = line;
    ++lines;
    start = end + 2;
  }
  EXPECT_EQ(last, "stdocend");
  EXPECT_EQ(doc.find("stdocend"), doc.size() - 10);  // nothing is hidden after the marker
  EXPECT_GT(lines, 100);
}

}  // namespace
