// The search, the hit lists, the keyword list and the memo files, run as a
// user would through the scripted host.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/run_error.h"
#include "dos/dos.h"
#include "globals.h"
#include "frame/frame.h"
#include "harness.h"
#include "host/host.h"
#include "kit/areas.h"
#include "kit/text.h"
#include "mounts.h"
#include "records.h"
#include "search/search.h"
#include "search/engine.h"
#include "text/cp437.h"
#include "ui/state.h"

namespace {

// True when text (code page 437) is drawn with its top left at (x, y):
// glyph pixels in colour fg, the others in colour bg.
bool Drawn(const RunResult& r, int x, int y, const std::string& text, int fg, int bg,
           bool tall = false) {
  const int h = tall ? 14 : 8;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const uint8_t* glyph = tall ? KitGlyph8x14(c) : KitGlyph8x8(c);
    for (int gy = 0; gy < h; ++gy)
      for (int gx = 0; gx < 8; ++gx) {
        const bool set = glyph[gy] & (0x80 >> gx);
        if (r.Pixel(x + int(i) * 8 + gx, y + gy) != (set ? fg : bg)) return false;
      }
  }
  return true;
}

constexpr int kNormal = 9, kBand = 0;
constexpr int kWideBand = 59, kNarrowBand = 159;   // x1 of the highlight band

// The visible row (0..16) whose band is drawn highlighted, -1 when none.
int HighlightedRow(const RunResult& r, int band_x = kWideBand) {
  int found = -1;
  for (int i = 0; i < 17; ++i)
    if (r.Pixel(band_x, 68 + 10 * i + 1) == kBand) found = found == -1 ? i : -2;
  return found;
}

// Row i of the one-category list or the keyword list shows entry k.
bool RowShowsEntry(const RunResult& r, int i, int k, const std::string& keyword_utf8 = "") {
  const int bg = HighlightedRow(r) == i ? kBand : kNormal;
  const int y = 70 + 10 * i;
  return Drawn(r, 60, y, NumText(k) + ")", 14, bg) &&
         (keyword_utf8.empty() || Drawn(r, 108, y, Cp(keyword_utf8), 14, bg));
}

// n cells of a text row from column col, as code page 437 (one byte a cell).
std::string CellsAt(const RunResult& r, int row, int col, size_t n) {
  return Utf8ToCp437(r.Row(row)).substr(size_t(col - 1), n);
}

std::string KeywordShown(const RunResult& r, size_t n) { return CellsAt(r, 4, 16, n); }
// The status panel of the all-categories list names the keyword in row 22.
std::string StatusKeyword(const RunResult& r, size_t n) { return CellsAt(r, 22, 10, n); }

bool MessageShows(const RunResult& r, const std::string& line2, const std::string& line3) {
  // MessageBox(200, 100, ...): lines at x 210, y 130 and 150, colour 1 on the face 7.
  return Drawn(r, 210, 130, Cp(line2), 1, 7, true) && Drawn(r, 210, 150, Cp(line3), 1, 7, true);
}

// Compares two screens, leaving out the free-memory figures (they change).
bool SameScreen(const RunResult& a, const RunResult& b, int x1 = 0, int y1 = 0, int x2 = 639,
                int y2 = 349) {
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) {
      if (y >= 330 && x >= 320) continue;            // main menu: "Datenspeicher:"
      if (y >= 250 && y < 258 && x >= 170 && x < 440) continue;  // keyword list heading
      if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
    }
  return true;
}

std::string Keys(const char* key, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += std::string("key ") + key + "\n";
  return s;
}

std::string Entry(int n) { return std::string("Eintrag ") + (n < 10 ? "0" : "") + std::to_string(n); }

std::vector<TestRecord> Numbered(int n, const std::string& word) {
  std::vector<TestRecord> records;
  for (int i = 1; i <= n; ++i) records.push_back({Entry(i), {{1, word + " Nr. " + std::to_string(i)}}});
  return records;
}

class SearchScreen : public ::testing::Test {
 protected:
  void Baking() {
    WriteTestCategory(dir.path, 1, {{"Apfelkuchen", {{1, "Mehl, Zucker"}}}, {"Brot", {{1, "Roggen"}}}});
    WriteTestCategory(dir.path, 3, {{"Putzen", {{1, "Kuchenblech reinigen"}}}, {"Fenster", {{1, "Essig"}}}});
    // Counted, but its text file is missing: searched nowhere, no message.
    WriteTestCategory(dir.path, 5, {{"Kuchenteig", {}}}, /*text_file=*/false);
  }
  std::string Memo(char letter) const { return ReadBytes(dir.path + letter + ".tmp"); }
  bool MemoExists(char letter) const { return FileExists(dir.path + letter + ".tmp"); }

  TempDir dir;
};

std::string MemoHit(const std::string& title, int r, const std::string& keyword, int c) {
  std::string k = Cp(keyword);
  k.resize(kKeywordLength, '\0');
  return "\"" + Cp(title) + "\"\r\n" + std::to_string(r) + "\r\n\"" + k + "\"\r\n" +
         std::to_string(c) + "\r\n" + std::to_string(r) + "\r\n";
}

TEST_F(SearchScreen, SearchOverAllCategoriesWritesOTmpAndOpensAHit) {
  Baking();
  RunResult r = RunMervik(dir.path, "key s\ntype kuchen\nkey Enter\nkey Down\nkey Enter\n");
  // The record display shows hit 2: record 1 of category 3.
  EXPECT_EQ(KeywordShown(r, 6), "Putzen");
  EXPECT_EQ(r.Row(5).substr(1, 20), "Kuchenblech reinigen");
  EXPECT_EQ(Memo('O'), "\"KUCHEN\"\r\n2\r\n" + MemoHit("Backen & Kochen", 1, "Apfelkuchen", 1) +
                           MemoHit("Haushalt", 1, "Putzen", 3));
  for (char letter = 'A'; letter <= 'J'; ++letter) EXPECT_FALSE(MemoExists(letter)) << letter;
}

TEST_F(SearchScreen, AllCategoriesListShowsTitlesNumbersAndTheHighlightedKeyword) {
  Baking();
  RunResult first = RunMervik(dir.path, "key s\ntype kuchen\nkey Enter\n");
  EXPECT_TRUE(Drawn(first, 320, 245, " 2 gefunden", 14, kNormal));
  EXPECT_EQ(HighlightedRow(first, kNarrowBand), 0);
  EXPECT_TRUE(Drawn(first, 160, 70, Cp("Backen & Kochen"), 14, kBand));
  EXPECT_TRUE(Drawn(first, 320, 80, " 1", 14, kNormal));
  EXPECT_TRUE(Drawn(first, 370, 80, ".Satz", 14, kNormal));
  // The status panel: ShowPanel(21, 5, 0, 13, 14, ...) with the keyword in row 22.
  EXPECT_TRUE(Drawn(first, 79, 283, "Suchbegriff KUCHEN gefunden unter Stichwort:", 14, 5));
  EXPECT_EQ(StatusKeyword(first, 12), "Apfelkuchen ");
  // Moving the highlight names the new hit's keyword over the old one.
  RunResult second = RunMervik(dir.path, "key s\ntype kuchen\nkey Enter\nkey Down\n");
  EXPECT_EQ(HighlightedRow(second, kNarrowBand), 1);
  EXPECT_TRUE(Drawn(second, 160, 80, Cp("Haushalt"), 14, kBand));
  EXPECT_EQ(StatusKeyword(second, 12), "Putzen      ");
}

TEST_F(SearchScreen, EscLeavesTheListsWithTheScreenAsItWas) {
  Baking();
  // From the record display: the display is back pixel for pixel.
  RunResult display = RunMervik(dir.path, "key 1\n");
  RunResult left = RunMervik(dir.path, "key 1\nkey w\ntype kuchen\nkey Enter\nkey Esc\n");
  EXPECT_TRUE(SameScreen(display, left));
  // From the main menu: the status panel below the list is gone as well.
  RunResult menu = RunMervik(dir.path, "");
  RunResult back = RunMervik(dir.path, "key s\ntype kuchen\nkey Enter\nkey Down\nkey Esc\n");
  EXPECT_TRUE(SameScreen(menu, back));
}

TEST_F(SearchScreen, WStartsANewSearchThatReplacesTheMemo) {
  Baking();
  RunResult r = RunMervik(dir.path, "key s\ntype kuchen\nkey Enter\nkey w\ntype brot\nkey Enter\n");
  EXPECT_EQ(Memo('O'), "\"BROT\"\r\n1\r\n" + MemoHit("Backen & Kochen", 2, "Brot", 1));
  EXPECT_TRUE(Drawn(r, 320, 245, " 1 gefunden", 14, kNormal));
  EXPECT_EQ(StatusKeyword(r, 5), "Brot ");
}

TEST_F(SearchScreen, CategoryMemoAfterARestartAndNoMemoInAnother) {
  Baking();
  WriteTestCategory(dir.path, 4, {{"Farn", {}}});
  RunMervik(dir.path, "key 3\nkey w\ntype essig+fenster\nkey Enter\nkey Esc\n");
  EXPECT_EQ(Memo('C'), "\"ESSIG+FENSTER\"\r\n1\r\n" + MemoHit("Haushalt", 2, "Fenster", 3));
  EXPECT_FALSE(MemoExists('O'));
  // A new run of the program: "Memo" in category 3 shows the stored hit.
  RunResult memo = RunMervik(dir.path, "key 3\nkey m\n");
  EXPECT_TRUE(Drawn(memo, 220, 245, " 1 gefunden [ ESSIG+FENSTER ]", 14, kNormal));
  EXPECT_TRUE(RowShowsEntry(memo, 0, 1, "Fenster"));
  RunResult opened = RunMervik(dir.path, "key 3\nkey m\nkey Enter\n");
  EXPECT_EQ(KeywordShown(opened, 7), "Fenster");
  EXPECT_EQ(opened.Row(5).substr(1, 5), "Essig");
  // Category 4 was never searched.
  RunResult none = RunMervik(dir.path, "key 4\nkey m\n");
  EXPECT_TRUE(MessageShows(none, "      Temporäre Memodatei", "        nicht vorhanden"));
  RunResult after = RunMervik(dir.path, "key 4\nkey m\nkey Enter\n");
  EXPECT_EQ(KeywordShown(after, 4), "Farn");
  EXPECT_FALSE(MemoExists('D'));
}

TEST_F(SearchScreen, NoHitsOrNoTermLeaveTheMemoAlone) {
  Baking();
  RunResult none = RunMervik(dir.path, "key m\n");
  EXPECT_TRUE(MessageShows(none, "      Temporäre Memodatei", "        nicht vorhanden"));
  RunMervik(dir.path, "key s\nkey Esc\n");
  RunMervik(dir.path, "key s\nkey Enter\n");
  EXPECT_FALSE(MemoExists('O'));

  RunMervik(dir.path, "key s\ntype kuchen\nkey Enter\nkey Esc\n");
  const std::string before = Memo('O');
  ASSERT_FALSE(before.empty());
  RunResult miss = RunMervik(dir.path, "key s\ntype rhabarber\nkey Enter\n");
  EXPECT_TRUE(MessageShows(miss, "         Suchbegriff", "       nicht vorhanden"));
  EXPECT_EQ(Memo('O'), before);
  // The memo still shows the earlier hits.
  RunResult memo = RunMervik(dir.path, "key s\ntype rhabarber\nkey Enter\nkey Enter\nkey m\n");
  EXPECT_TRUE(Drawn(memo, 320, 245, " 2 gefunden", 14, kNormal));
  EXPECT_EQ(StatusKeyword(memo, 12), "Apfelkuchen ");
}

TEST_F(SearchScreen, DamagedMemoIsError62AndWorkGoesOn) {
  Baking();
  // Shortened memo files: the stored count promises more hits than follow.
  const std::string cut = "\"KUCHEN\"\r\n900000\r\n" + MemoHit("Haushalt", 1, "Putzen", 3);
  WriteBytes(dir.path + "O.tmp", cut);
  WriteBytes(dir.path + "C.tmp", cut);
  const std::string error = " !!! FEHLER !!! Nr.: 62";
  RunResult menu = RunMervik(dir.path, "key m\n");
  EXPECT_TRUE(Drawn(menu, 210, 110, error, 1, 7, true));
  EXPECT_TRUE(Drawn(menu, 210, 130, Cp("Dateiende überschritten"), 1, 7, true));
  // From the main menu the menu comes back and works on.
  RunResult again = RunMervik(dir.path, "key m\nkey Enter\nkey s\ntype brot\nkey Enter\n");
  EXPECT_TRUE(Drawn(again, 320, 245, " 1 gefunden", 14, kNormal));
  // From the record display the display goes on.
  RunResult display = RunMervik(dir.path, "key 3\nkey m\n");
  EXPECT_TRUE(Drawn(display, 210, 110, error, 1, 7, true));
  RunResult on = RunMervik(dir.path, "key 3\nkey m\nkey Enter\nkey Right\n");
  EXPECT_EQ(KeywordShown(on, 7), "Fenster");
  EXPECT_EQ(ReadBytes(dir.path + "C.tmp"), cut);
}

TEST_F(SearchScreen, FortyEntriesScrollOneRowAtTheEnds) {
  WriteTestCategory(dir.path, 1, Numbered(40, "Zimt"));
  const std::string list = "key 1\nkey w\ntype zimt\nkey Enter\n";
  struct Case {
    int down, up;
    int top;          // entry on the top row
    int highlighted;  // visible row of the highlight
  } cases[] = {
      {0, 0, 1, 0},   {16, 0, 1, 16},  {17, 0, 2, 16}, {39, 0, 24, 16},
      {45, 0, 24, 16}, {39, 16, 24, 0}, {39, 17, 23, 0}, {39, 40, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.down << " down, " << c.up << " up");
    RunResult r = RunMervik(dir.path, list + Keys("Down", c.down) + Keys("Up", c.up));
    EXPECT_EQ(HighlightedRow(r), c.highlighted);
    EXPECT_TRUE(RowShowsEntry(r, 0, c.top, Entry(c.top)));
    EXPECT_TRUE(RowShowsEntry(r, 16, c.top + 16, Entry(c.top + 16)));
    EXPECT_TRUE(RowShowsEntry(r, 8, c.top + 8, Entry(c.top + 8)));
  }
  RunResult opened = RunMervik(dir.path, list + Keys("Down", 41) + "key Enter\n");
  EXPECT_EQ(KeywordShown(opened, 10), Entry(40));
  // A short list never scrolls.
  WriteTestCategory(dir.path, 2, Numbered(5, "Zimt"));
  RunResult short_list =
      RunMervik(dir.path, "key 2\nkey w\ntype zimt\nkey Enter\n" + Keys("Up", 2) + Keys("Down", 9));
  EXPECT_EQ(HighlightedRow(short_list), 4);
  EXPECT_TRUE(RowShowsEntry(short_list, 0, 1, Entry(1)));
}

TEST_F(SearchScreen, ClicksOpenOnTheSecondClickOfAnEntry) {
  WriteTestCategory(dir.path, 1, Numbered(5, "Zimt"));
  // With a mouse the start-up asks about the file selection box first.
  const std::string list = "key Esc\nkey 1\nkey w\ntype zimt\nkey Enter\n";
  auto row = [](int i) { return "click 300 " + std::to_string(73 + 10 * i) + "\n"; };
  struct Case {
    const char* what;
    std::string script;
    int opened;       // record shown, 0: the list is still there
    int highlighted;  // when the list is still there
  } cases[] = {
      {"first click on entry 1", row(0), 0, 0},
      {"two clicks on entry 1", row(0) + row(0), 0, 0},
      {"one click on entry 2", row(1), 0, 1},
      {"two clicks on entry 2", row(1) + row(1), 2, 0},
      {"cursor down, then one click", "key Down\n" + row(1), 2, 0},
      {"a click on an empty row", row(9), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = RunMervik(dir.path, list + c.script, /*mouse=*/true);
    if (c.opened) {
      EXPECT_EQ(KeywordShown(r, 10), Entry(c.opened));
    } else {
      EXPECT_EQ(HighlightedRow(r), c.highlighted);
      EXPECT_TRUE(RowShowsEntry(r, 0, 1, Entry(1)));
    }
  }
}

// A mouse whose button stays down at one place for a while; then Enter. The
// script host releases a click after 100 ms, too soon to see a held button.
class HeldButtonHost : public QuietHost {
 public:
  HeldButtonHost(int x, int y, uint64_t hold_ms) : x_(x), y_(y), hold_(hold_ms) {}
  bool HasMouse() override { return true; }
  bool NextKey(std::string& key) override {
    if (Held() || enter_sent_) return false;
    enter_sent_ = true;
    key = "\r";
    return true;
  }
  int MouseButtons() override {
    ++clock_;
    return Held() ? 1 : 0;
  }
  int MouseX() override { return x_; }
  int MouseY() override { return y_; }
  void Idle(int) override {
    if (enter_sent_) throw ScriptEnd();
    ++clock_;
  }
  uint64_t Millis() override { return clock_; }

 private:
  bool Held() const { return clock_ < hold_; }
  int x_, y_;
  uint64_t hold_;
  bool enter_sent_ = false;
};

TEST(SearchHeldButton, HoldingRepeatsTheMoveAndHoldingOnAnEntryOpensIt) {
  HitList hits;
  for (int i = 1; i <= 30; ++i) hits.Add(Hit{"Titel", i, FitField(Entry(i), 60), 2, i});
  struct Case {
    const char* what;
    int x, y;
    uint64_t hold_ms;
    int low, high;   // the record opened at the end (by the hold or by Enter)
  } cases[] = {
      {"a short press on the down button", 110, 250, 150, 2, 2},
      // a pass flashes the button for 0.2 s: about ten moves in two seconds
      {"the down button held: one move per pass", 110, 250, 2000, 10, 12},
      {"held on entry 3", 300, 93, 500, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeldButtonHost host(c.x, c.y, c.hold_ms);
    PickedRecord picked{0, 0};
    {
      OnHost on(host);
      KitMouseShow();
      TestState().CurrentCategory = 2;
      TestState().SetCategoryCount(2, 30);  // the hits' records are there
      try {
        EXPECT_EQ(RunPickList(TestState(), ListKind::kCategoryHits, hits, &picked, "T"), ListEnd::kOpen);
      } catch (const ScriptEnd&) {
        ADD_FAILURE() << "the list did not open a hit";
      }
    }
    EXPECT_EQ(picked.category, 2);
    EXPECT_GE(picked.record, c.low);
    EXPECT_LE(picked.record, c.high);
  }
}

TEST_F(SearchScreen, KeywordListOfAllCategoriesCountsOnAndOpens) {
  WriteTestCategory(dir.path, 1, {{"A-Eins", {}}, {"A-Zwei", {}}});
  WriteTestCategory(dir.path, 3, {{"C-Eins", {{1, "erste Zeile"}}}, {"C-Zwei", {}}});
  // The keyword list reads keyword files only.
  WriteTestCategory(dir.path, 4, {{"D-Eins", {}}}, /*text_file=*/false);
  RunResult r = RunMervik(dir.path, "key l\n");
  const char* keywords[] = {"A-Eins", "A-Zwei", "C-Eins", "C-Zwei", "D-Eins"};
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(RowShowsEntry(r, i, i + 1, keywords[i])) << i;
  EXPECT_TRUE(Drawn(r, 170, 250, "Datenspeicher:", 15, kNormal));
  EXPECT_EQ(HighlightedRow(r), 0);
  // W is no button here: the list stays as it is.
  RunResult w = RunMervik(dir.path, "key l\nkey w\n");
  EXPECT_TRUE(SameScreen(r, w, 55, 60, 590, 260));
  RunResult opened = RunMervik(dir.path, "key l\nkey w\nkey Down\nkey Down\nkey Enter\n");
  EXPECT_EQ(KeywordShown(opened, 6), "C-Eins");
  EXPECT_EQ(opened.Row(5).substr(1, 11), "erste Zeile");
  // From the record display: that category alone, numbered from 1.
  RunResult one = RunMervik(dir.path, "key 3\nkey s\n");
  EXPECT_TRUE(RowShowsEntry(one, 0, 1, "C-Eins"));
  EXPECT_TRUE(RowShowsEntry(one, 1, 2, "C-Zwei"));
  EXPECT_FALSE(RowShowsEntry(one, 2, 3));
}

// A memo hit names record 2,000,000,000 of a category of 5 records: it
// opens nothing (a box says so and the list stays), and nothing is ever
// written beyond the end, also not when the user then changes a record.
// A category's memo holding a hit of another category (a memo file from
// elsewhere) opens nothing in that category's display: the display would
// show its own record by that number and delete the other category's.
TEST_F(SearchScreen, AMemoHitOfAnotherCategoryOpensNothingInTheDisplay) {
  Baking();
  WriteBytes(dir.path + "C.tmp", "\"BROT\"\r\n2\r\n" + MemoHit("Backen & Kochen", 2, "Brot", 1) +
                                     MemoHit("Haushalt", 1, "Putzen", 3));
  const std::string before = ReadBytes(dir.path + "KTLGAS.mer");
  RunResult r = RunMervik(dir.path, "key 3\nkey m\nkey Enter\n");
  EXPECT_TRUE(MessageShows(r, "          Datensatz", "        nicht vorhanden"));
  // After OK the list goes on; the hit of category 3 opens, and Del with Ja
  // (the box's 1) deletes in category 3 alone.
  RunMervik(dir.path, "key 3\nkey m\nkey Enter\nkey Enter\nkey Down\nkey Enter\nkey Del\nkey Right Enter\n");
  EXPECT_EQ(ReadBytes(dir.path + "KTLGAS.mer"), before);
  EXPECT_EQ(ReadBytes(dir.path + "KTLGCS.mer").substr(0, 7), "Fenster");
}

TEST_F(SearchScreen, AFarMemoHitOpensNothingAndNothingIsWrittenBeyondTheEnd) {
  WriteTestCategory(dir.path, 1, Numbered(5, "Satz"));
  const std::string keywords = dir.path + "KTLGAS.mer", texts = dir.path + "KTLGAT.mer";
  const std::string kw = ReadBytes(keywords), tx = ReadBytes(texts);
  WriteBytes(dir.path + "O.tmp", "\"SATZ\"\r\n2\r\n" + MemoHit("Backen & Kochen", 2000000000, Entry(99), 1) +
                                     MemoHit("Backen & Kochen", 3, Entry(3), 1));
  WriteBytes(dir.path + "A.tmp", "\"SATZ\"\r\n1\r\n" + MemoHit("Backen & Kochen", 6, Entry(6), 1));
  struct Case {
    const char* what;
    std::string keys;
    bool mouse;
  };
  const Case far[] = {
      {"Enter in the main menu's memo", "key m\nkey Enter\n", false},
      {"Enter in the display's memo", "key 1\nkey m\nkey Enter\n", false},
      // With a mouse the start-up asks about the file selection box first.
      {"two clicks in the main menu's memo", "key Esc\nkey m\nkey Down\nclick 200 73\nclick 200 73\n", true},
  };
  for (const Case& c : far) {
    SCOPED_TRACE(c.what);
    RunResult r = RunMervik(dir.path, c.keys, c.mouse);
    EXPECT_TRUE(MessageShows(r, "          Datensatz", "        nicht vorhanden"));
  }
  // After OK the list is still there and the next hit opens.
  RunResult on = RunMervik(dir.path, "key m\nkey Enter\nkey Enter\nkey Down\nkey Enter\n");
  EXPECT_EQ(KeywordShown(on, 10), Entry(3));
  EXPECT_EQ(ReadBytes(keywords), kw);
  EXPECT_EQ(ReadBytes(texts), tx);
  // From the display: the box, the list left, and a change of the record
  // shown goes to that record.
  RunMervik(dir.path, "key 1\nkey Right\nkey m\nkey Enter\nkey Enter\nkey Esc\n"
                      "key d\nkey Ins\ntype X\nkey Tab\nkey Ins\ntype Y\nkey Alt+U\n");
  const std::string changed = ReadBytes(keywords);
  EXPECT_EQ(changed.size(), kw.size());
  EXPECT_EQ(changed.substr(kKeywordLength, 1), "X");
  EXPECT_EQ(ReadBytes(texts).size(), tx.size());
}

// The memo cannot be written (a read-only data directory; an O.tmp that is
// a FIFO): the error is shown once, then the hits, which open as ever.
TEST(SearchMemoNotWritten, TheErrorIsShownOnceAndThenTheHits) {
  TmpfsMount disk(1 << 20);
  TempDir plain;
  struct Case {
    const char* what;
    std::string dir;
    int error;
  };
  std::vector<Case> cases = {{"O.tmp and A.tmp are FIFOs", plain.path, 75}};
  const auto data = [](const std::string& dir) {
    WriteTestCategory(dir, 1, {{"Apfelkuchen", {{1, "Mehl, Zucker"}}}, {"Brot", {{1, "Roggen"}}}});
    WriteTestCategory(dir, 3, {{"Putzen", {{1, "Kuchenblech reinigen"}}}});
  };
  data(plain.path);
  for (const char* memo : {"O.tmp", "A.tmp"}) ASSERT_EQ(mkfifo((plain.path + memo).c_str(), 0644), 0);
  if (disk.Ok()) {
    data(disk.path);
    if (disk.RemountReadOnly()) cases.push_back({"a read-only data directory", disk.path, 70});
  }
  if (cases.size() == 1) std::printf("(no read-only file system here: %s)\n", disk.Why().c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = " !!! FEHLER !!! Nr.: " + std::to_string(c.error);
    const std::string search = "key s\ntype kuchen\nkey Enter\n";
    RunResult box = RunMervik(c.dir, search);
    EXPECT_TRUE(Drawn(box, 210, 110, error, 1, 7, true));
    RunResult list = RunMervik(c.dir, search + "key Enter\n");
    EXPECT_TRUE(Drawn(list, 320, 245, " 2 gefunden", 14, kNormal));
    EXPECT_FALSE(Drawn(list, 210, 110, error, 1, 7, true));
    RunResult opened = RunMervik(c.dir, search + "key Enter\nkey Down\nkey Enter\n");
    EXPECT_EQ(KeywordShown(opened, 6), "Putzen");
    // The search of one category from the record display.
    const std::string one = "key 1\nkey w\ntype brot\nkey Enter\n";
    EXPECT_TRUE(Drawn(RunMervik(c.dir, one), 210, 110, error, 1, 7, true));
    EXPECT_TRUE(Drawn(RunMervik(c.dir, one + "key Enter\n"), 220, 245, Cp(" 1 gefunden [ BROT ]"), 14, kNormal));
  }
}

}  // namespace
