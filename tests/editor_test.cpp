// The record editor and the storing of new records, run as a user would
// through the scripted host: typing, taking over, the category choice, the
// stored bytes, the printed page and the failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "globals.h"
#include "harness.h"
#include "kit/text.h"
#include "text/cp437.h"

namespace {

// A field as the screen cells give it back: the characters, a cell that
// shows nothing (never written, or a typed blank) as byte 0.
std::string CellBytes(const std::string& utf8, size_t width) {
  std::string s = Cp(utf8);
  for (char& c : s)
    if (c == ' ') c = '\0';
  return s + std::string(width - s.size(), '\0');
}

std::string TextRecordBytes(const std::vector<std::string>& lines) {
  std::string s;
  for (int i = 0; i < kLines; ++i) s += CellBytes(i < int(lines.size()) ? lines[i] : "", kLineLength);
  return s;
}

// n stored records "K<i>" / "T<i>", blank-filled as the store writes them.
void FillCategory(const std::string& dir, const std::string& stem, int n) {
  std::string kw, tx;
  for (int i = 1; i <= n; ++i) {
    kw += FitField('K' + std::to_string(i), kKeywordLength);
    std::string t = FitField('T' + std::to_string(i), kLineLength);
    tx += t + std::string(kTextRecordLength - kLineLength, ' ');
  }
  WriteBytes(dir + stem + "S.mer", kw);
  WriteBytes(dir + stem + "T.mer", tx);
}

// With a mouse the start-up asks about the file selection box first.
RunResult Journey(const std::string& dir, const std::string& script) {
  return RunMervik(dir, "key Enter\n" + script, true);
}

const char* const kTyping =
    "key n\n"
    "type Essig\n"
    "key Tab\n"
    "type Kalk lösen\n"
    "key Enter\n"
    "type zweite Zeile ÄÖÜ\n";

// Text drawn with glyph pixels in colour fg on bg, top left at (x, y).
bool Drawn(const RunResult& r, int x, int y, const std::string& text, int fg, int bg, int height) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = text[i];
    const uint8_t* glyph = height == 14 ? KitGlyph8x14(c) : KitGlyph8x8(c);
    for (int gy = 0; gy < height; ++gy)
      for (int gx = 0; gx < 8; ++gx) {
        bool set = glyph[gy] & (0x80 >> gx);
        int p = r.Pixel(x + int(i) * 8 + gx, y + gy);
        if (set ? p != fg : (bg >= 0 ? p != bg : p == fg)) return false;
      }
  }
  return true;
}

// A button caption centred as KitDrawButton centres it (8 x 8 font).
bool Caption(const RunResult& r, int x1, int y1, int x2, int y2, const std::string& text, int fg) {
  int x = x1 + ((x2 - x1 + 1) - 8 * int(text.size())) / 2;
  int y = y1 + ((y2 - y1 + 1) - 8) / 2;
  return Drawn(r, x, y, text, fg, -1, 8);
}

bool ErrorBoxShown(const RunResult& r, int number) {
  return Drawn(r, 210, 110, " !!! FEHLER !!! Nr.: " + std::to_string(number), 1, -1, 14);
}

bool CleanEntryPage(const RunResult& r) {
  if (r.Row(4) != " Stichwort   :" + std::string(66, ' ')) return false;
  for (int row = 5; row <= 21; ++row)
    if (r.Row(row).substr(1, 78) != std::string(78, ' ')) return false;
  return true;
}

class EditorTest : public testing::Test {
 protected:
  std::string Bytes(const std::string& name) { return ReadBytes(dir.path + name); }
  bool Exists(const std::string& name) { return std::filesystem::exists(dir.path + name); }
  TempDir dir;
};

TEST_F(EditorTest, TakeOverStoresExactlyTheCellsInTheChosenCategory) {
  const char* ways[] = {"click 250 317", "key Alt+U", "key F10"};
  for (const char* way : ways) {
    SCOPED_TRACE(way);
    TempDir d;
    RunResult r = Journey(d.path, std::string(kTyping) + way + "\nkey Down\nkey Down\nkey Enter\n");
    EXPECT_EQ(ReadBytes(d.path + "KTLGCS.mer"), CellBytes("Essig", kKeywordLength));
    EXPECT_EQ(ReadBytes(d.path + "KTLGCT.mer"),
              TextRecordBytes({"Kalk lösen", "zweite Zeile ÄÖÜ"}));
    for (const char* other : {"KTLGAS.mer", "KTLGBS.mer", "KTLGDS.mer"})
      EXPECT_FALSE(std::filesystem::exists(d.path + other));
    // The next record starts on a clean page in the keyword field.
    EXPECT_TRUE(CleanEntryPage(r));
    EXPECT_TRUE(Caption(r, 5, 2, 90, 16, "Zeile: 1", 0));
    EXPECT_TRUE(Caption(r, 5, 17, 90, 31, "Spalte: 15", 0));
  }
}

TEST_F(EditorTest, TheEleventhRecordGoesToNumberEleven) {
  FillCategory(dir.path, "KTLGC", 10);
  std::string kw = Bytes("KTLGCS.mer"), tx = Bytes("KTLGCT.mer");
  Journey(dir.path, std::string(kTyping) + "key Alt+U\nkey Down\nkey Down\nkey Enter\n");
  EXPECT_EQ(Bytes("KTLGCS.mer"), kw + CellBytes("Essig", kKeywordLength));
  EXPECT_EQ(Bytes("KTLGCT.mer"), tx + TextRecordBytes({"Kalk lösen", "zweite Zeile ÄÖÜ"}));
  // The menu counts the new record.
  RunResult r = Journey(dir.path, "");
  EXPECT_TRUE(Caption(r, 60, 123, 110, 136, " 11", 15));
}

TEST_F(EditorTest, EscInTheCategoryChoiceWritesNothing) {
  // Clicks on the panel's border and on its shadow choose nothing.
  RunResult r = Journey(dir.path, std::string(kTyping) +
                                      "key Alt+U\nclick 417 200\nclick 407 330\nkey Esc\n");
  for (auto& e : std::filesystem::directory_iterator(dir.path))
    EXPECT_NE(e.path().extension(), ".mer") << e.path();
  EXPECT_TRUE(CleanEntryPage(r));
}

TEST_F(EditorTest, TheHighlightWrapsAroundTheTenCategories) {
  Journey(dir.path, std::string(kTyping) + "key Alt+U\nkey Up\nkey Enter\n");
  EXPECT_EQ(Bytes("KTLGJS.mer"), CellBytes("Essig", kKeywordLength));
  RunResult r = Journey(dir.path, "key n\ntype zwei\nkey Alt+U\nkey Down Down Down Down Down "
                                  "Down Down Down Down Down\nkey Enter\n");
  EXPECT_EQ(Bytes("KTLGAS.mer"), CellBytes("zwei", kKeywordLength));
  EXPECT_EQ(Bytes("KTLGAT.mer"), std::string(kTextRecordLength, '\0'));
  EXPECT_TRUE(CleanEntryPage(r));
}

TEST_F(EditorTest, PrintedPageMatchesTheScreenLineByLine) {
  // Home puts the cursor on the first letter: it is printed like the rest.
  RunResult r = Journey(dir.path, std::string(kTyping) + "key Home\nclick 300 336\nkey F9 F9 F10\n");
  std::vector<std::string> page = {"MERVIK-Editorausdruck", std::string(21, '-'), ""};
  page.push_back(FitField("Stichwort   : Essig", 78));
  page.push_back(FitField(Cp("Kalk lösen"), 78));
  page.push_back(FitField(Cp("zweite Zeile ÄÖÜ"), 78));
  while (page.size() < 21) page.push_back(std::string(78, ' '));
  ASSERT_EQ(r.print_jobs, 2);
  EXPECT_EQ(r.print_titles, std::vector<std::string>(2, "Neue Daten Blatt"));
  ASSERT_EQ(r.printed.size(), 42u);
  for (size_t i = 0; i < 42; ++i) EXPECT_EQ(r.printed[i], page[i % 21]) << "line " << i;
  // Printing leaves text and cursor as they were.
  EXPECT_EQ(r.Row(5).substr(2, 10), "alk lösen");  // UTF-8; column 2 holds the cursor
  EXPECT_TRUE(Caption(r, 5, 2, 90, 16, "Zeile: 2", 0));
  EXPECT_TRUE(Caption(r, 5, 17, 90, 31, "Spalte: 1", 0));
}

TEST_F(EditorTest, PrinterFailureIsReportedAndEditingGoesOn) {
  std::string script = std::string(kTyping) + "key Home\nprinter fail 27\nkey F9 F9 F10\n";
  RunResult at_box = Journey(dir.path, script);
  EXPECT_TRUE(ErrorBoxShown(at_box, 27));
  // After OK the editor's loop starts at its top: the cursor is shown again.
  RunResult after = Journey(dir.path, script + "key Enter\n");
  EXPECT_FALSE(ErrorBoxShown(after, 27));
  EXPECT_EQ(after.Pixel(8, 14 * 4 + 1), 2);
  EXPECT_TRUE(Caption(after, 5, 17, 90, 31, "Spalte: 1", 0));
  RunResult r = Journey(dir.path, script + "key Enter\nprinter ok\ntype X\nkey Alt+U\nkey Enter\n");
  EXPECT_EQ(Bytes("KTLGAT.mer"), TextRecordBytes({"XKalk lösen", "zweite Zeile ÄÖÜ"}));
}

TEST_F(EditorTest, FailingTextWriteLeavesBothFilesWithTheSameRecords) {
  FillCategory(dir.path, "KTLGC", 10);
  std::string kw = Bytes("KTLGCS.mer"), tx = Bytes("KTLGCT.mer");
  RunResult r;
  {
    // Writes beyond this size fail: the text record does not fit any more.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit lim = old;
    lim.rlim_cur = tx.size() + 500;
    setrlimit(RLIMIT_FSIZE, &lim);
    r = Journey(dir.path, std::string(kTyping) + "key Alt+U\nkey Down\nkey Down\nkey Enter\n");
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
  }
  EXPECT_TRUE(ErrorBoxShown(r, 57));
  EXPECT_EQ(Bytes("KTLGCS.mer"), kw);
  EXPECT_EQ(Bytes("KTLGCT.mer"), tx);
}

TEST_F(EditorTest, TextFileThatCannotBeOpenedLeavesTheKeywordFile) {
  FillCategory(dir.path, "KTLGC", 3);
  std::string kw = Bytes("KTLGCS.mer");
  std::filesystem::remove(dir.path + "KTLGCT.mer");
  std::filesystem::create_directory(dir.path + "KTLGCT.mer");
  RunResult r = Journey(dir.path, std::string(kTyping) + "key Alt+U\nkey Down\nkey Down\nkey Enter\n");
  EXPECT_TRUE(ErrorBoxShown(r, 75));  // a directory in place of the file
  EXPECT_EQ(Bytes("KTLGCS.mer"), kw);
}

TEST_F(EditorTest, FrameShowsModesAndPosition) {
  // A new call on the keyword field.
  RunResult r = Journey(dir.path, "key n\n");
  EXPECT_TRUE(Caption(r, 200, 2, 305, 16, "INSERT = ein", 0));
  EXPECT_TRUE(Caption(r, 5, 2, 90, 16, "Zeile: 1", 0));
  EXPECT_TRUE(Caption(r, 5, 17, 90, 31, "Spalte: 15", 0));
  EXPECT_TRUE(Caption(r, 390, 328, 440, 345, "AN", 15));   // word wrap on: pressed
  EXPECT_TRUE(Caption(r, 454, 328, 504, 345, "AUS", 0));
  EXPECT_EQ(r.Pixel(140, 317), 14);  // "Daten übernehmen" is the F10 button
  EXPECT_EQ(r.Pixel(140, 336), 7);
  EXPECT_EQ(r.beeps, 0);

  // Ins, F8, cursor keys; Up and Down in the one-line field ring.
  r = Journey(dir.path, "key n\nkey Ins F8 Right Right Up Down\n");
  EXPECT_TRUE(Caption(r, 200, 2, 305, 16, "INSERT = aus", 0));
  EXPECT_TRUE(Caption(r, 390, 328, 440, 345, "AN", 0));
  EXPECT_TRUE(Caption(r, 454, 328, 504, 345, "AUS", 15));
  EXPECT_TRUE(Caption(r, 5, 17, 90, 31, "Spalte: 17", 0));
  EXPECT_EQ(r.beeps, 2);

  // After the import dialog's format chooser, which borrows area 15, Ins
  // still shows the mode.
  r = Journey(dir.path, "key n\nkey F9 F10\nkey i Enter\nkey Esc\nkey Ins\n");
  EXPECT_TRUE(Caption(r, 200, 2, 305, 16, "INSERT = aus", 0));

  // Enter in the keyword field goes to the text field; insert mode is on again.
  r = Journey(dir.path, "key n\nkey Ins\nkey Enter\nkey End\n");
  EXPECT_TRUE(Caption(r, 200, 2, 305, 16, "INSERT = ein", 0));
  EXPECT_TRUE(Caption(r, 5, 2, 90, 16, "Zeile: 18", 0));
  EXPECT_TRUE(Caption(r, 5, 17, 90, 31, "Spalte: 78", 0));

  // F9 walks the highlight over the bottom group; PgUp and PgDn do nothing.
  r = Journey(dir.path, "key n\ntype ab\nkey F9 PgUp PgDn\n");
  EXPECT_TRUE(Caption(r, 131, 310, 375, 325, Cp("Daten übernehmen"), 0));
  EXPECT_TRUE(Caption(r, 131, 328, 240, 345, "Import", 0));
  EXPECT_EQ(r.Pixel(140, 317), 7);
  EXPECT_EQ(r.Pixel(140, 336), 14);
  EXPECT_TRUE(Caption(r, 5, 17, 90, 31, "Spalte: 17", 0));
  EXPECT_EQ(r.Row(4).substr(15, 3), "ab ");
}

TEST_F(EditorTest, QuitDropsTheTypedText) {
  for (const char* way : {"key Esc", "click 60 336"}) {
    SCOPED_TRACE(way);
    RunResult r = Journey(dir.path, std::string(kTyping) + way + "\n");
    EXPECT_EQ(r.Row(4).find("Essig"), std::string::npos);
    EXPECT_TRUE(Caption(r, 120, 240, 200, 260, "QUIT", 0));  // the main menu
    EXPECT_FALSE(Exists("KTLGAS.mer"));
  }
}

TEST_F(EditorTest, ImportIsRefusedWhileARecordIsChanged) {
  FillCategory(dir.path, "KTLGC", 2);
  std::string kw = Bytes("KTLGCS.mer");
  const std::string to_editor = "key 3\nkey d\nkey Right Right\n";
  RunResult r = Journey(dir.path, to_editor + "click 185 336\n");
  EXPECT_TRUE(Drawn(r, 210, 110, "Funktion nur bei", 1, -1, 14));
  EXPECT_TRUE(Drawn(r, 210, 130, "Datenneueingabe", 1, -1, 14));
  EXPECT_TRUE(Drawn(r, 210, 150, Cp("ausführbar."), 1, -1, 14));
  // After OK the editor goes on with the cursor where it was.
  r = Journey(dir.path, to_editor + "click 185 336\nkey Enter\ntype X\nkey Alt+U\n");
  EXPECT_EQ(Bytes("KTLGCS.mer"), CellBytes("K1X", kKeywordLength) + kw.substr(60));
}

}  // namespace
