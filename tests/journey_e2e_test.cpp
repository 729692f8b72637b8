// Whole journeys of a user at the real window: the program started in a
// fresh data directory under a virtual X display with a German keyboard,
// worked with keys, typed umlauts and mouse clicks through xdotool, and
// checked on what the window shows, the files on disk and the printer file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "dos/directory.h"
#include "globals.h"
#include "harness.h"
#include "lock_probe.h"
#include "records.h"
#include "text/cp437.h"
#include "ui/ui.h"
#include "xdo.h"

namespace {

namespace fs = std::filesystem;

// A caption centred in its button as the kit centres it (8 x 8 font).
bool Caption(const RunResult& r, int x1, int y1, int x2, int y2, const std::string& utf8, int colour) {
  const std::string text = Cp(utf8);
  const int x = x1 + ((x2 - x1 + 1) - 8 * int(text.size())) / 2;
  const int y = y1 + ((y2 - y1 + 1) - 8) / 2;
  return TextDrawnAt(r, x, y, 8, colour, text);
}

// The buttons the journeys click.
struct Button { int x1, y1, x2, y2; };
constexpr Button kQuestionTwo{380, 225, 440, 245};
constexpr Button kMenuQuit{120, 240, 200, 260}, kMenuNewData{340, 240, 520, 260}, kMenuInfo{220, 240, 300, 260},
    kMenuHelp{220, 270, 300, 285}, kMenuSearch{340, 270, 420, 285}, kMenuMemo{440, 270, 520, 285};
constexpr Button kThirdCategory{420, 99, 600, 119};
constexpr Button kDisplayFirst{388, 330, 438, 345}, kDisplayNext{518, 330, 568, 345}, kDisplayLast{582, 330, 632, 345},
    kDisplayChange{518, 310, 632, 325};
constexpr Button kEditorImport{131, 328, 240, 345};
constexpr Button kHelpNext{400, 272, 600, 287};

// A click in the middle of a button.
void Press(xdo::Program& p, const Button& b) { p.Click((b.x1 + b.x2) / 2, (b.y1 + b.y2) / 2); }
bool Caption(const RunResult& r, const Button& b, const std::string& utf8, int colour) {
  return Caption(r, b.x1, b.y1, b.x2, b.y2, utf8, colour);
}

bool Text8(const RunResult& r, int x, int y, const std::string& utf8, int colour) {
  return TextDrawnAt(r, x, y, 8, colour, Cp(utf8));
}
bool Text14(const RunResult& r, int x, int y, const std::string& utf8, int colour) {
  return TextDrawnAt(r, x, y, 14, colour, Cp(utf8));
}

// The text of `count` cells of a row from column col (1-based; -1: to the
// end of the row), as UTF-8: one character a cell.
std::string Cells(const RunResult& r, int row, int col, int count = -1) {
  const std::string& line = r.Row(row);
  std::string out;
  int column = 1;
  for (size_t i = 0; i < line.size(); ++column) {
    size_t n = 1;
    while (i + n < line.size() && (static_cast<unsigned char>(line[i + n]) & 0xC0) == 0x80) ++n;
    if (column >= col && (count < 0 || column < col + count)) out += line.substr(i, n);
    i += n;
  }
  return out;
}
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// ---- the screens -----------------------------------------------------------

bool StartQuestionShown(const RunResult& r) {
  return Text14(r, 210, 160, "Möchten Sie die Fileselectbox", 1) && Caption(r, kQuestionTwo, "2", 0);
}
bool MainMenuShown(const RunResult& r) {
  return Caption(r, kMenuQuit, "QUIT", 0) && Caption(r, kMenuMemo, "Memo", 0) &&
         r.Row(4).find("Stichwort") == std::string::npos;
}
// The menu's button and count box of category c.
struct MenuSlot { int x1, y1, x2, y2, cx1, cx2; };
MenuSlot Slot(int c) {
  const int y = 90 + 30 * ((c - 1) / 2);
  return c % 2 ? MenuSlot{120, y, 300, y + 20, 60, 110} : MenuSlot{340, y, 520, y + 20, 530, 580};
}
bool MenuCountShows(const RunResult& r, int c, int count) {
  const MenuSlot s = Slot(c);
  return Caption(r, s.cx1, s.y1 + 3, s.cx2, s.y1 + 16, NumText(count), 15);
}
bool MenuTitleShows(const RunResult& r, int c, const std::string& title) {
  const MenuSlot s = Slot(c);
  return Caption(r, s.x1, s.y1, s.x2, s.y2, title, 0) || Caption(r, s.x1, s.y1, s.x2, s.y2, title, 14);
}
bool EditorShown(const RunResult& r) {
  return Caption(r, 200, 2, 305, 16, "INSERT = ein", 0) && Caption(r, 19, 327, 108, 345, "QUIT Edit", 0);
}
bool CleanEntryPage(const RunResult& r) {
  if (!EditorShown(r) || Cells(r, 4, 1, 15) != " Stichwort   : ") return false;
  // The cursor (a green box) sits in column 16 of row 4.
  if (Cells(r, 4, 17) != std::string(64, ' ')) return false;
  for (int row = 5; row <= 21; ++row)
    if (Cells(r, row, 2, 78) != std::string(78, ' ')) return false;
  return true;
}
bool CategoryChoiceShown(const RunResult& r) { return Caption(r, 420, 299, 600, 319, "ABBRUCH", 0); }
bool DisplayShown(const RunResult& r) {
  return Caption(r, 19, 327, 108, 345, "QUIT Show", 0) && Caption(r, kDisplayChange, "Daten ändern", 0);
}
std::string Keyword(const RunResult& r) { return Cells(r, 4, 16); }
bool DisplayShowsRecord(const RunResult& r, const std::string& keyword, int number) {
  return DisplayShown(r) && StartsWith(Keyword(r), keyword) &&
         Caption(r, 5, 17, 90, 31, "Akt.:" + NumText(number), 0);
}
// The one-line input panel of row 21 with its prompt.
bool InputPanelShown(const RunResult& r, const std::string& prompt) { return Text8(r, 79, 283, prompt, 14); }


// ---- the stored bytes ------------------------------------------------------

// A field as the screen cells give it back: a typed blank or an empty cell
// is byte 0.
std::string CellBytes(const std::string& utf8, size_t width) {
  std::string s = Cp(utf8);
  for (char& c : s)
    if (c == ' ') c = '\0';
  return s + std::string(width - s.size(), '\0');
}
std::string TextCells(const std::vector<std::string>& lines) {
  std::string s;
  for (int i = 0; i < kLines; ++i) s += CellBytes(i < int(lines.size()) ? lines[i] : "", kLineLength);
  return s;
}
std::string Blanked(std::string s) {
  for (char& c : s)
    if (c == '\0') c = ' ';
  return s;
}

// ---- the test fixture --------------------------------------------------------

class Journey : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    desk_ = new xdo::Desk;
    if (!desk_->Start(why_, &missing_)) {
      delete desk_;
      desk_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete desk_;
    desk_ = nullptr;
  }
  void SetUp() override {
    if (!desk_ && missing_) GTEST_SKIP() << why_;
    ASSERT_TRUE(desk_) << why_;
  }

  // Starts the program in dir and answers the start-up question with "2"
  // (paths are typed); nullptr when it does not come up.
  std::unique_ptr<xdo::Program> Start(const std::string& dir, const xdo::Env& env = {},
                                      const std::optional<std::vector<std::string>>& args = std::nullopt) {
    auto p = std::make_unique<xdo::Program>(*desk_, dir, env, args);
    std::string why;
    EXPECT_TRUE(p->Open(why)) << why;
    if (!why.empty()) return nullptr;
    RunResult r;
    EXPECT_TRUE(p->WaitFor(StartQuestionShown, &r)) << "no start-up question\n" << Screen(r);
    p->Keys({"Left", "Return"});
    EXPECT_TRUE(p->WaitFor(MainMenuShown, &r)) << "no main menu\n" << Screen(r);
    return p;
  }

  // Waits for a screen; on failure the message shows what the window showed.
  bool See(xdo::Program& p, const std::function<bool(const RunResult&)>& shown, RunResult* out = nullptr) {
    RunResult r;
    bool ok = p.WaitFor(shown, &r);
    last_ = Screen(r);
    if (out) *out = std::move(r);
    return ok;
  }
  static std::string Screen(const RunResult& r) {
    std::string s = "the window shows:\n";
    for (const auto& row : r.cells) s += "|" + row + "|\n";
    return s;
  }
  void Quit(xdo::Program& p) {
    ASSERT_TRUE(See(p, MainMenuShown)) << last_;
    p.Keys({"Escape"});
    EXPECT_EQ(p.WaitExit(10000), 0) << p.Log();
  }

  static xdo::Desk* desk_;
  static std::string why_;
  static bool missing_;  // a tool is not installed
  std::string last_;  // the last screen seen by See
};
xdo::Desk* Journey::desk_ = nullptr;
std::string Journey::why_;
bool Journey::missing_ = false;

#define SEE(p, shown, ...) ASSERT_TRUE(See(p, shown, ##__VA_ARGS__)) << last_

// ---- first start and quit -------------------------------------------------------

// A window started on a data directory another program works in says so
// and ends when the box is confirmed, with an exit status that is not 0.
TEST_F(Journey, ASecondProgramOnTheDataDirectorySaysItIsInUseAndEnds) {
  TempDir data;
  DirectoryLock first;  // the other program
  ASSERT_EQ(first.Take(data.path, DirectoryLock::Holder::kWindow), DirectoryLock::Result::kTaken);
  xdo::Program p(*desk_, data.path);
  std::string why;
  ASSERT_TRUE(p.Open(why)) << why;
  const char* const lines[] = {"Das Datenverzeichnis wird", "bereits von einem anderen", "MERVIK benutzt."};
  SEE(p, [&](const RunResult& r) {
    for (int i = 0; i < 3; ++i)
      if (!TextDrawnAt(r, 210, 160 + 20 * i, 14, 1, lines[i])) return false;
    return true;
  });
  p.Keys({"Return"});
  EXPECT_EQ(p.WaitExit(10000), 3) << p.Log();
  EXPECT_FALSE(std::filesystem::exists(data.path + "working.tmp"));
}

// The command line as a user runs it: its exit status, output and messages.
struct CommandRun {
  int status;
  std::string out, err;
};
CommandRun RunCommand(const std::vector<std::string>& args, const std::string& input = "") {
  TempDir io;
  WriteBytes(io.path + "in", input);
  std::string line = std::string(MERVIK_BINARY_DIR) + "/bin/mervik";
  for (const std::string& a : args) line += " '" + a + "'";
  line += " <" + io.path + "in >" + io.path + "out 2>" + io.path + "err";
  const int status = std::system(line.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(io.path + "out"), ReadBytes(io.path + "err")};
}

// While the window has the data directory open, every command that only
// reads runs at once and sees the records; a command that writes is refused
// at once, exit status 2, and writes nothing; a second window still gets its
// box. Once the window is closed, a command writes again.
TEST_F(Journey, CommandsReadBesideTheOpenWindowAndNoneWritesBesideIt) {
  TempDir data;
  WriteTestCategory(data.path, 1, {{"Käsekuchen", {{1, "Quark"}}, ' '}, {"Apfelstrudel", {{1, "Zimt"}}, ' '}});
  auto p = Start(data.path);
  ASSERT_TRUE(p);
  auto files = [&] {
    std::vector<std::pair<std::string, std::string>> all;
    for (const auto& e : std::filesystem::directory_iterator(data.path))
      all.emplace_back(e.path().filename(), ReadBytes(e.path().string()));
    std::sort(all.begin(), all.end());
    return all;
  };
  const auto before = files();
  const std::string refused = "mervik: " + WindowHasTheDirectory(data.path) + "\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {{"list", "-d", data.path}, 0, "1\t1\tKäsekuchen\n1\t2\tApfelstrudel\n", ""},
      {{"show", "-d", data.path, "1", "2"}, 0, "Apfelstrudel\nZimt\n", ""},
      {{"search", "-d", data.path, "quark"}, 0, "1\t1\tKäsekuchen\t1: Quark\n", ""},
      {{"titles", "-d", data.path},
       0,
       "1\tBacken & Kochen\t2\n2\tHaus & Garten\t0\n3\tHaushalt\t0\n4\tPflanzen\t0\n5\tTextilien\t0\n"
       "6\tHobby & Freizeit\t0\n7\t----------\t0\n8\t----------\t0\n9\t----------\t0\n10\tNotizen\t0\n",
       ""},
      {{"export", "-d", data.path, "-c", "1", "--range", "2-2", "-"}, 0,
       " 1\nApfelstrudel" + std::string(48, ' ') + "\nZimt" + std::string(74, ' ') + "\nEOF\n",
       "mervik: 1 record exported\n"},
      {{"add", "-d", data.path, "-c", "1", "Neu"}, 2, "", refused},
      {{"delete", "-d", data.path, "1", "1"}, 2, "", refused},
      {{"import", "-d", data.path, "-"}, 2, "", refused},
      {{"edit", "-d", data.path, "1", "1"}, 2, "", refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const CommandRun run = RunCommand(c.args, "Neu\n");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_EQ(files(), before) << "a command wrote beside the window";
  {
    // A second program on the directory (the scripted one: a second SDL
    // window would share the first one's title) gets the box and ends with 3.
    TempDir script;
    WriteBytes(script.path + "quit.txt", "key Enter\n");
    int status = -1;
    waitpid(xvfb::Spawn({MERVIK_BINARY_DIR "/mervik-replay", script.path + "quit.txt"}, "", data.path), &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  }
  Quit(*p);
  const CommandRun added = RunCommand({"add", "-d", data.path, "-c", "1", "Neu"}, "Zeile\n");
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "1\t3\tNeu\n");
}

TEST_F(Journey, FirstStartAsksAboutTheFileBoxQuitsAndTheNextStartShowsTheLastUse) {
  TempDir data;
  std::string end_time;
  {
    xdo::Program p(*desk_, data.path);
    std::string why;
    ASSERT_TRUE(p.Open(why)) << why;
    // The window shows the screen in the 4:3 shape of the old monitor.
    const ViewRect view = LetterboxRect(p.geometry().w, p.geometry().h);
    EXPECT_EQ(view.w * 3, view.h * 4);
    RunResult r;
    SEE(p, StartQuestionShown, &r);
    EXPECT_EQ(Cells(r, 7, 25), "        Mausstatus =  1" + std::string(33, ' '));
    EXPECT_FALSE(r.ScreenHas("Letzter MERVIK-Aufruf"));
    Press(p, kQuestionTwo);
    SEE(p, MainMenuShown, &r);
    for (int c = 1; c <= kCategories; ++c) EXPECT_TRUE(MenuCountShows(r, c, 0)) << c;
    EXPECT_TRUE(MenuTitleShows(r, 1, "Backen & Kochen"));
    EXPECT_TRUE(MenuTitleShows(r, 10, "Notizen"));

    // Pixel for pixel the menu the scripted host draws (the free-memory
    // figure aside).
    TempDir other;
    RunResult scripted = RunMervik(other.path, "key Left\nkey Enter\n", true);
    int differ = 0;
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x)
        if (!(y >= 330 && x >= 320) && r.Pixel(x, y) != scripted.Pixel(x, y)) ++differ;
    EXPECT_EQ(differ, 0) << "pixels that differ from the scripted host's main menu";

    Press(p, kMenuQuit);
    ASSERT_EQ(p.WaitExit(10000), 0) << p.Log();
    // The first run has no start date and time to write.
    const std::string last = ReadBytes(data.path + "working.tmp");
    ASSERT_TRUE(std::regex_match(last, std::regex("\"\"\r\n\"\"\r\n\"\\d\\d:\\d\\d:\\d\\d\"\r\n"))) << last;
    end_time = last.substr(9, 8);
  }
  {
    xdo::Program p(*desk_, data.path);
    std::string why;
    ASSERT_TRUE(p.Open(why)) << why;
    RunResult r;
    SEE(p, StartQuestionShown, &r);
    EXPECT_EQ(Cells(r, 4, 25, 25), "Letzter MERVIK-Aufruf am ");
    EXPECT_EQ(Cells(r, 5, 25, 16), "        Start : ");
    EXPECT_EQ(Cells(r, 6, 25, 24), "        Ende  : " + end_time);
    p.Keys({"Escape"});  // Esc keeps the file selection box
    Quit(p);
    const std::string last = ReadBytes(data.path + "working.tmp");
    EXPECT_TRUE(std::regex_match(
        last, std::regex("\"\\d\\d-\\d\\d-\\d{4}\"\r\n\"\\d\\d:\\d\\d:\\d\\d\"\r\n\"\\d\\d:\\d\\d:\\d\\d\"\r\n")))
        << last;
  }
}

// ---- new records -----------------------------------------------------------------

TEST_F(Journey, NewRecordsTypedWithUmlautsLandInTwoCategories) {
  TempDir data;
  auto p = Start(data.path);
  ASSERT_TRUE(p);
  Press(*p, kMenuNewData);
  SEE(*p, CleanEntryPage);

  // Capitals, umlauts, ß and characters that need AltGr on a German
  // keyboard; the euro sign, which the code page lacks, types its look-alike. (Only
  // keys of the layout: a character xdotool must first bind to a spare key
  // is now and then lost when the machine is busy.)
  const std::string keyword = "Küche ÄÖÜß";
  const std::vector<std::string> text = {"Kalk lösen: Essig & Wasser", "Größe 3/4 {Maß} @ 20 \\ 5",
                                         "Preis 5EUR Mark"};
  p->Type(keyword);
  p->Keys({"Tab"});
  p->Type(text[0]);
  p->Keys({"Return"});
  p->Type(text[1]);
  p->Keys({"Return"});
  p->Type("Preis 5€ Mark");
  SEE(*p, [&](const RunResult& r) {
    return StartsWith(Cells(r, 4, 16), keyword) && StartsWith(Cells(r, 5, 2), text[0]) &&
           StartsWith(Cells(r, 6, 2), text[1]) && StartsWith(Cells(r, 7, 2), text[2]);
  });
  p->Keys({"alt+u"});
  SEE(*p, CategoryChoiceShown);
  // A click on "Haushalt", the third entry.
  Press(*p, kThirdCategory);
  SEE(*p, CleanEntryPage);
  ASSERT_TRUE(xdo::WaitForFile(data.path + "KTLGCT.mer", [](const std::string& b) { return !b.empty(); }));
  EXPECT_EQ(ReadBytes(data.path + "KTLGCS.mer"), CellBytes(keyword, kKeywordLength));
  EXPECT_EQ(ReadBytes(data.path + "KTLGCT.mer"), TextCells(text));

  // The second record with F10, and the category by keys: Down to "Haus & Garten".
  p->Type("Gartenschlauch");
  p->Keys({"Tab"});
  p->Type("Im Herbst entleeren");
  SEE(*p, [](const RunResult& r) { return r.Row(5).find("Im Herbst entleere") != std::string::npos; });
  p->Keys({"F10"});
  SEE(*p, CategoryChoiceShown);
  p->Keys({"Down", "Return"});
  SEE(*p, CleanEntryPage);
  ASSERT_TRUE(xdo::WaitForFile(data.path + "KTLGBT.mer", [](const std::string& b) { return !b.empty(); }));
  EXPECT_EQ(ReadBytes(data.path + "KTLGBS.mer"), CellBytes("Gartenschlauch", kKeywordLength));
  EXPECT_EQ(ReadBytes(data.path + "KTLGBT.mer"), TextCells({"Im Herbst entleeren"}));

  // A third page typed and dropped with Esc.
  p->Type("Verworfen");
  p->Keys({"Escape"});
  RunResult r;
  SEE(*p, MainMenuShown, &r);
  EXPECT_TRUE(MenuCountShows(r, 1, 0));
  EXPECT_TRUE(MenuCountShows(r, 2, 1));
  EXPECT_TRUE(MenuCountShows(r, 3, 1));
  Quit(*p);
  int data_files = 0;
  for (const auto& e : fs::directory_iterator(data.path)) data_files += e.path().extension() == ".mer";
  EXPECT_EQ(data_files, 4);
}

// ---- browsing, changing, printing --------------------------------------------------

const std::vector<TestRecord> kHousehold = {
    {"Erster", {{1, "Zeile eins von eins"}, {2, "noch eine"}}, ' '},
    {"Zweiter", {{1, "Zeile eins von zwei"}, {2, "mit Quark"}, {3, "dritte Zeile"}}, ' '},
    {"Dritter", {{1, "Zeile eins von drei"}, {3, "Quark"}}, ' '},
};

TEST_F(Journey, BrowsingPrintingAndChangingOneRecord) {
  TempDir data;
  WriteTestCategory(data.path, 3, kHousehold);
  const std::string printer = data.path + "printer.txt";
  auto p = Start(data.path, {{"MERVIK_PRINTER", printer}});
  ASSERT_TRUE(p);
  p->Keys({"3"});
  SEE(*p, [](const RunResult& r) { return DisplayShowsRecord(r, "Erster", 1); });

  // Paging by keys and by the arrow buttons.
  struct Step { std::string key; Button click; const char* keyword; int number; } steps[] = {
      {"Right", {}, "Zweiter", 2},          {"", kDisplayNext, "Dritter", 3}, {"", kDisplayNext, "Dritter", 3},
      {"Home", {}, "Erster", 1},            {"", kDisplayLast, "Dritter", 3}, {"", kDisplayFirst, "Erster", 1},
      {"End", {}, "Dritter", 3},            {"Left", {}, "Zweiter", 2},
  };
  for (const Step& s : steps) {
    if (s.key.empty()) Press(*p, s.click);
    else p->Keys({s.key});
    SEE(*p, [&](const RunResult& r) { return DisplayShowsRecord(r, s.keyword, s.number); });
    xvfb::SleepMs(250);  // the button's flash is over before the next press
  }

  // B prints the shown record to the printer file.
  p->Keys({"b"});
  ASSERT_TRUE(xdo::WaitForFile(printer, [](const std::string& b) { return b.find("MERVIK V1.0") != std::string::npos; }));
  const std::string printed = ReadBytes(printer);
  EXPECT_NE(printed.find("Stichwort   : Zweiter" + std::string(57, ' ') + "\r\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Zeile eins von zwei" + std::string(59, ' ') + "\r\n"), std::string::npos);
  EXPECT_NE(printed.find("Rubrik    : Haushalt\r\n"), std::string::npos);
  EXPECT_NE(printed.find("Datensatz :  2\r\n"), std::string::npos);

  // "Daten ändern" by a click; text put before the keyword and the first line.
  Press(*p, kDisplayChange);
  // The cursor box hides the "Z".
  SEE(*p, [](const RunResult& r) { return EditorShown(r) && StartsWith(Cells(r, 4, 17), "weiter "); });
  p->Type("Neu: ");
  p->Keys({"Tab"});
  p->Type("Mehr ");
  // The cursor box stands on the "Z" now.
  SEE(*p, [](const RunResult& r) { return Cells(r, 5, 2, 24) == "Mehr  eile eins von zwei"; });
  p->Keys({"alt+u"});
  SEE(*p, [](const RunResult& r) { return DisplayShowsRecord(r, "Neu: Zweiter", 2); });
  ASSERT_TRUE(xdo::WaitForFile(data.path + "KTLGCS.mer", [](const std::string& b) {
    return b.substr(kKeywordLength, 4) == "Neu:";
  }));
  const std::string kw = ReadBytes(data.path + "KTLGCS.mer"), tx = ReadBytes(data.path + "KTLGCT.mer");
  ASSERT_EQ(kw.size(), 3u * kKeywordLength);
  ASSERT_EQ(tx.size(), 3u * kTextRecordLength);
  // Only record 2 changed, and it holds exactly the cells of the page.
  EXPECT_EQ(kw.substr(0, kKeywordLength), KeywordBytes(kHousehold[0]));
  EXPECT_EQ(kw.substr(2 * kKeywordLength), KeywordBytes(kHousehold[2]));
  EXPECT_EQ(tx.substr(0, kTextRecordLength), TextBytes(kHousehold[0]));
  EXPECT_EQ(tx.substr(2 * kTextRecordLength), TextBytes(kHousehold[2]));
  EXPECT_EQ(kw.substr(kKeywordLength, kKeywordLength), CellBytes("Neu: Zweiter", kKeywordLength));
  EXPECT_EQ(tx.substr(kTextRecordLength, kTextRecordLength),
            TextCells({"Mehr Zeile eins von zwei", "mit Quark", "dritte Zeile"}));

  p->Keys({"Escape"});
  RunResult r;
  SEE(*p, MainMenuShown, &r);
  EXPECT_TRUE(MenuCountShows(r, 3, 3));
  Quit(*p);
}

// ---- search over all categories, and the memo after a restart ------------------------

// A hit as the memo file holds it.
std::string MemoHit(const std::string& title, int record, const TestRecord& rec, int category) {
  return "\"" + Cp(title) + "\"\r\n" + std::to_string(record) + "\r\n\"" + KeywordBytes(rec) + "\"\r\n" +
         std::to_string(category) + "\r\n" + std::to_string(record) + "\r\n";
}

TEST_F(Journey, SearchingAllCategoriesOpensAHitAndTheMemoShowsItAfterARestart) {
  TempDir data;
  const std::vector<TestRecord> garden = {{"Küchenschrank", {{1, "weiß lackiert"}}, '\0'},
                                          {"Zaun", {{1, "streichen"}}, '\0'}};
  const std::vector<TestRecord> textiles = {{"Tischdecke", {{1, "Leinen"}}, '\0'},
                                            {"Vorhang", {{1, "Stoff"}, {2, "für die KÜCHE"}}, '\0'}};
  WriteTestCategory(data.path, 1, {{"Apfelkuchen", {{1, "Mehl, Zucker"}}, '\0'}});
  WriteTestCategory(data.path, 2, garden);
  WriteTestCategory(data.path, 5, textiles);
  auto hits_shown = [](const RunResult& r) {
    return Text8(r, 320, 245, " 2 gefunden", 14) && Text8(r, 160, 70, "Haus & Garten", 14) &&
           Text8(r, 320, 70, " 1", 14) && Text8(r, 160, 80, "Textilien", 14) && Text8(r, 320, 80, " 2", 14);
  };
  // The status line under the all-categories list names the highlighted hit.
  auto status_shows = [](const std::string& keyword) {
    return [keyword](const RunResult& r) { return StartsWith(Cells(r, 22, 10), keyword); };
  };
  auto vorhang_shown = [](const RunResult& r) {
    return DisplayShowsRecord(r, "Vorhang", 2) && Caption(r, 5, 2, 90, 16, "Ges.: 2", 0) &&
           Cells(r, 6, 2, 14) == "für die KÜCHE " && Caption(r, 320, 2, 632, 16, "Thema: Textilien", 14);
  };
  {
    auto p = Start(data.path);
    ASSERT_TRUE(p);
    Press(*p, kMenuSearch);
    SEE(*p, [](const RunResult& r) { return InputPanelShown(r, "Suchbegriff eingeben"); });
    // Small letters find capitals, umlauts included.
    p->Type("küche");
    p->Keys({"Return"});
    SEE(*p, hits_shown);
    SEE(*p, [](const RunResult& r) { return Text8(r, 79, 283, "Suchbegriff KÜCHE gefunden unter Stichwort:", 14); });
    SEE(*p, status_shows("Küchenschrank"));
    EXPECT_EQ(ReadBytes(data.path + "O.tmp"), Cp("\"KÜCHE\"\r\n2\r\n") + MemoHit("Haus & Garten", 1, garden[0], 2) +
                                                  MemoHit("Textilien", 2, textiles[1], 5));
    p->Keys({"Down"});
    SEE(*p, status_shows("Vorhang"));
    p->Keys({"Return"});
    SEE(*p, vorhang_shown);
    p->Keys({"Escape"});
    Quit(*p);
  }
  // The memo of the main menu after a restart; the second hit opened by
  // two clicks on its row.
  auto p = Start(data.path);
  ASSERT_TRUE(p);
  Press(*p, kMenuMemo);
  SEE(*p, hits_shown);
  SEE(*p, status_shows("Küchenschrank"));
  p->Click(300, 83);
  SEE(*p, status_shows("Vorhang"));
  xvfb::SleepMs(150);
  p->Click(300, 83);
  SEE(*p, vorhang_shown);
  p->Keys({"Escape"});
  Quit(*p);
}

// ---- export as text to drive A:, import into another data directory ------------------

TEST_F(Journey, ACategoryExportedAsTextToDriveAImportsIntoAnotherDataDirectory) {
  TempDir data, drive, other;
  // Stored as typed: every blank and unused cell is byte 0.
  const std::vector<TestRecord> cakes = {
      {"Käsekuchen für Gäste", {{1, "Zutaten: Quark, Öl, Zucker"}, {4, "Backzeit 60 Minuten"}}, '\0'},
      {"Nur ein Stichwort", {}, '\0'},
      {"Brot", {{17, "letzte Zeile"}}, '\0'},
  };
  WriteTestCategory(data.path, 3, cakes);
  const xdo::Env env = {{"MERVIK_DRIVE_A", drive.path}};
  {
    auto p = Start(data.path, env);
    ASSERT_TRUE(p);
    p->Keys({"3"});
    SEE(*p, [](const RunResult& r) { return DisplayShowsRecord(r, "Käsekuchen", 1); });
    p->Keys({"e"});
    SEE(*p, [](const RunResult& r) {
      return Text8(r, 440, 65, "DATEN EXPORTIEREN", 0) && Text8(r, 210, 106, "MERVIK-Format", 0) &&
             Text8(r, 210, 121, "Einzelsatz", 0);
    });
    // The format: any arrow key switches to "ASCII-Text", Enter takes it.
    p->Keys({"i"});
    SEE(*p, [](const RunResult& r) { return Caption(r, 201, 101, 365, 115, "ASCII-Text", 0); });
    p->Keys({"Left", "Return"});
    SEE(*p, [](const RunResult& r) { return Text8(r, 210, 106, "ASCII-Text", 0); });
    // The mode: one to the left of "Einzelsatz" is "Gesamtsätze".
    p->Keys({"e"});
    SEE(*p, [](const RunResult& r) { return Caption(r, 311, 116, 420, 130, "Gesamtsätze", 0); });
    p->Keys({"Left", "Return"});
    SEE(*p, [](const RunResult& r) { return Text8(r, 210, 121, "Gesamtsätze", 0); });
    p->Keys({"Return"});
    SEE(*p, [](const RunResult& r) { return InputPanelShown(r, "Kompletter Pfad incl. Dateiname"); });
    p->Type("a:\\kueche.txt");
    p->Keys({"Return"});
    SEE(*p, [](const RunResult& r) { return Text14(r, 210, 252, "      Datenexport beendet", 1); });
    p->Keys({"Return"});
    SEE(*p, [](const RunResult& r) { return DisplayShowsRecord(r, "Käsekuchen", 1); });
    p->Keys({"Escape"});
    Quit(*p);
  }
  // The file on the diskette, named as typed (Linux names keep their case).
  std::string expected;
  for (const TestRecord& rec : cakes) {
    expected += " 3\r\n" + Blanked(KeywordBytes(rec)) + "\r\n";
    int last = 0;
    for (const auto& [n, line] : rec.lines) last = std::max(last, n);
    const std::string text = Blanked(TextBytes(rec));
    for (int i = 0; i < last; ++i) expected += text.substr(size_t(i) * kLineLength, kLineLength) + "\r\n";
    expected += "EOF\r\n";
  }
  ASSERT_TRUE(fs::exists(drive.path + "kueche.txt")) << "files on A:: " << [&] {
    std::string names;
    for (const auto& e : fs::directory_iterator(drive.path)) names += e.path().filename().string() + " ";
    return names;
  }();
  EXPECT_EQ(ReadBytes(drive.path + "kueche.txt"), expected);

  // Another data directory imports the file during new-record entry; the
  // name typed in capitals finds it too.
  auto p = Start(other.path, env);
  ASSERT_TRUE(p);
  p->Keys({"n"});
  SEE(*p, CleanEntryPage);
  Press(*p, kEditorImport);
  SEE(*p, [](const RunResult& r) { return Text8(r, 440, 65, "DATEN IMPORTIEREN", 0); });
  p->Keys({"i"});
  SEE(*p, [](const RunResult& r) { return Caption(r, 201, 101, 365, 115, "ASCII-Text", 0); });
  p->Keys({"Right", "Return"});
  SEE(*p, [](const RunResult& r) { return Text8(r, 210, 106, "ASCII-Text", 0); });
  p->Keys({"Return"});
  SEE(*p, [](const RunResult& r) { return InputPanelShown(r, "Kompletter Pfad incl. Dateiname"); });
  p->Type("A:\\KUECHE.TXT");
  p->Keys({"Return"});
  SEE(*p, [](const RunResult& r) {
    return Text14(r, 210, 252, "      Datenimport beendet", 1) && Text14(r, 210, 272, "          3", 1);
  });
  p->Keys({"Return"});
  SEE(*p, CleanEntryPage);
  p->Keys({"Escape"});
  RunResult r;
  SEE(*p, MainMenuShown, &r);
  EXPECT_TRUE(MenuCountShows(r, 3, 3));
  Quit(*p);
  // The imported records are the exported ones, blanks where the originals
  // held byte 0.
  EXPECT_EQ(ReadBytes(other.path + "KTLGCS.mer"), Blanked(ReadBytes(data.path + "KTLGCS.mer")));
  EXPECT_EQ(ReadBytes(other.path + "KTLGCT.mer"), Blanked(ReadBytes(data.path + "KTLGCT.mer")));
}

// ---- the category titles -----------------------------------------------------------

TEST_F(Journey, ARenamedTitleIsSavedAndComesBackAfterARestart) {
  TempDir data;
  {
    auto p = Start(data.path);
    ASSERT_TRUE(p);
    Press(*p, kMenuInfo);
    SEE(*p, [](const RunResult& r) { return Caption(r, 19, 327, 108, 345, "QUIT INFO", 0); });
    p->Keys({"t"});
    SEE(*p, [](const RunResult& r) { return Text8(r, 460, 25, "Titel ändern", 1); });
    p->Keys({"Down", "Down", "Return"});
    SEE(*p, [](const RunResult& r) { return InputPanelShown(r, "Neuer Titel für Haushalt"); });
    p->Type("Küche & Bad");
    p->Keys({"Return"});
    SEE(*p, [](const RunResult& r) { return Caption(r, 420, 80, 600, 95, "Küche & Bad", 0); });
    p->Keys({"Escape"});
    SEE(*p, [](const RunResult& r) { return !Text8(r, 460, 25, "Titel ändern", 1); });
    p->Keys({"s"});
    ASSERT_TRUE(xdo::WaitForFile(data.path + "mertitel.dat", [](const std::string& b) { return !b.empty(); }));
    EXPECT_EQ(ReadBytes(data.path + "mertitel.dat"),
              Cp("Backen & Kochen\r\nHaus & Garten\r\nKüche & Bad\r\nPflanzen\r\nTextilien\r\n"
                 "Hobby & Freizeit\r\n----------\r\n----------\r\n----------\r\nNotizen\r\n"));
    xvfb::SleepMs(250);
    p->Keys({"Escape"});
    RunResult r;
    SEE(*p, MainMenuShown, &r);
    EXPECT_TRUE(MenuTitleShows(r, 3, "Küche & Bad"));
    Quit(*p);
  }
  auto p = Start(data.path);
  ASSERT_TRUE(p);
  RunResult r;
  SEE(*p, MainMenuShown, &r);
  EXPECT_TRUE(MenuTitleShows(r, 3, "Küche & Bad"));
  EXPECT_TRUE(MenuTitleShows(r, 4, "Pflanzen"));
  Quit(*p);
}

// ---- the help pages ------------------------------------------------------------------

TEST_F(Journey, TheHelpPagesShowTheHelpTextToItsEnd) {
  // The help text the program finds for an empty data directory.
  std::vector<std::string> lines;
  {
    std::ifstream in(MERVIK_SOURCE_DIR "/data/mervik.doc", std::ios::binary);
    ASSERT_TRUE(in) << "no help text in the source tree";
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == "stdocend") break;
      lines.push_back(line);
    }
  }
  lines.push_back("TEXTENDE");
  const int pages = int(lines.size() + 23) / 24;
  ASSERT_GE(pages, 2);

  TempDir data;
  auto p = Start(data.path);
  ASSERT_TRUE(p);
  Press(*p, kMenuHelp);
  for (int page = 0; page < pages; ++page) {
    SCOPED_TRACE(testing::Message() << "page " << page + 1);
    RunResult r;
    SEE(*p, [&](const RunResult& r) {
      for (int k = 0; k < 24 && page * 24 + k < int(lines.size()); ++k)
        if (!TextDrawnAt(r, 15, 45 + 9 * k, 8, 14, lines[size_t(page * 24 + k)])) return false;
      return Caption(r, kHelpNext, "Weiter = TASTE", 0);
    }, &r);
    // Turned by a click on the first page, by keys (an arrow key too) after it.
    if (page == 0) Press(*p, kHelpNext);
    else p->Keys({page % 2 ? "Down" : "space"});
    xvfb::SleepMs(250);
  }
  Quit(*p);
}

// ---- the desktop around the screens ----------------------------------------------------

// The desk with a window manager, and the tools that act as the desktop.
class DesktopJourney : public Journey {
 protected:
  static void SetUpTestSuite() {
    Journey::SetUpTestSuite();
    if (!desk_) return;
    for (const char* tool : {"openbox", "wmctrl", "xclip"})
      if (!xvfb::OnPath(tool)) {
        why_ = std::string(tool) + " is not installed (apt-get install openbox wmctrl xclip)";
        missing_ = true;
        TearDownTestSuite();
        return;
      }
    wm_ = new xdo::WindowManager;
    if (!wm_->Start(*desk_, why_)) TearDownTestSuite();
  }
  static void TearDownTestSuite() {
    delete wm_;
    wm_ = nullptr;
    Journey::TearDownTestSuite();
  }

  // The window manager's close button, as wmctrl asks for it.
  bool CloseWindow(const xdo::Program& p) {
    return xvfb::Run({"wmctrl", "-i", "-c", p.window()}, desk_->display()) == 0;
  }
  std::string Title(const xdo::Program& p) {
    std::string out;
    xvfb::Run({"xdotool", "getwindowname", p.window()}, desk_->display(), &out);
    return out.substr(0, out.find('\n'));
  }
  std::string Clipboard(const char* selection = "clipboard") {
    std::string out;
    xvfb::Run({"xclip", "-o", "-selection", selection}, desk_->display(), &out, 3000);
    return out;
  }
  // Owns the selection with the text until the test ends (or another owner comes).
  void SetClipboard(const std::string& dir, const std::string& utf8, const char* selection = "clipboard") {
    const std::string file = dir + "clip-" + selection + ".txt";
    WriteBytes(file, utf8);
    clip_pids_.push_back(xvfb::Spawn({"xclip", "-quiet", "-selection", selection, "-i", file}, desk_->display()));
    for (int waited = 0; waited < 5000 && Clipboard(selection) != utf8; waited += 100) xvfb::SleepMs(100);
  }
  void TearDown() override {
    for (pid_t pid : clip_pids_) xvfb::Kill(pid);
  }
  // Started in dir and on a clean page of the editor; nullptr when not.
  std::unique_ptr<xdo::Program> InTheEditor(const std::string& dir) {
    auto p = Start(dir);
    if (!p) return nullptr;
    Press(*p, kMenuNewData);
    const bool shown = See(*p, CleanEntryPage);
    EXPECT_TRUE(shown) << last_;
    return shown ? std::move(p) : nullptr;
  }
  bool WaitForSize(xdo::Program& p, int w, int h) {
    for (int waited = 0; waited < 10000; waited += 100) {
      if (p.UpdateGeometry() && p.geometry().w == w && p.geometry().h == h) return true;
      xvfb::SleepMs(100);
    }
    return false;
  }

  static xdo::WindowManager* wm_;
  std::vector<pid_t> clip_pids_;
};
xdo::WindowManager* DesktopJourney::wm_ = nullptr;

bool Asked(const RunResult& r) {
  return Text14(r, 180, 160, "Die Eingabe ist nicht gespeichert.", 1) && Text14(r, 180, 180, "MERVIK trotzdem beenden?", 1);
}
const std::regex kLastUse("\"[^\"]*\"\r\n\"[^\"]*\"\r\n\"\\d\\d:\\d\\d:\\d\\d\"\r\n");

// What a run left in a directory besides the test's own log and screenshots.
std::vector<std::string> WrittenBesidesTheTest(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name != "mervik.log" && name != "shot.ppm") names.push_back(name);
  }
  return names;
}

TEST_F(DesktopJourney, TheNamedAndTheDefaultDataDirectory) {
  TempDir work;  // the current directory of every start
  // A $XDG_DATA_HOME outside the home is used where it exists (its own
  // folder is made in it); the defaults below a home that exists are made.
  fs::create_directories(work.path + "xdg");
  fs::create_directories(work.path + "home");
  const struct {
    const char* what;
    xdo::Env env;
    std::optional<std::vector<std::string>> args;
    std::string data, title;
  } cases[] = {
      {"named, missing", {{"XDG_DATA_HOME", work.path + "xdg"}}, std::vector<std::string>{work.path + "neu/daten"},
       work.path + "neu/daten/", "MERVIK - " + work.path + "neu/daten"},
      {"XDG_DATA_HOME", {{"XDG_DATA_HOME", work.path + "xdg"}}, std::vector<std::string>{},
       work.path + "xdg/mervik/", "MERVIK - " + work.path + "xdg/mervik"},
      {"HOME", {{"XDG_DATA_HOME", ""}, {"HOME", work.path + "home"}}, std::vector<std::string>{},
       work.path + "home/.local/share/mervik/", "MERVIK - ~/.local/share/mervik"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = Start(work.path, c.env, c.args);
    ASSERT_TRUE(p);
    EXPECT_EQ(Title(*p), c.title);
    // The information screen shows the directory in use (shortened to its
    // 42 characters).
    p->Keys({"i"});
    const std::string line = "Aktueller Pfad                   : " + ShortenToField(c.data, 42);
    SEE(*p, [&](const RunResult& r) { return Text8(r, 15, 50, line, 14); });
    p->Keys({"Escape"});
    Quit(*p);
    EXPECT_TRUE(std::regex_match(ReadBytes(c.data + "working.tmp"), kLastUse)) << c.data;
  }
  // Nothing of the program's in the current directory, no default
  // directory for the named one.
  std::vector<std::string> written = WrittenBesidesTheTest(work.path);
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"home", "neu", "xdg"}));
}

TEST_F(DesktopJourney, TheCloseRequestWithUnstoredTextAsksFirst) {
  TempDir data;
  auto p = InTheEditor(data.path);
  ASSERT_TRUE(p);
  p->Type("Essig");
  p->Keys({"Tab"});
  p->Type("Kalk lösen");
  auto typed = [](const RunResult& r) {
    return EditorShown(r) && StartsWith(Keyword(r), "Essig ") && StartsWith(Cells(r, 5, 2), "Kalk lösen ");
  };
  SEE(*p, typed);
  ASSERT_TRUE(CloseWindow(*p));
  SEE(*p, Asked);
  // Esc goes back with the text as it was.
  p->Keys({"Escape"});
  SEE(*p, [&](const RunResult& r) { return typed(r) && !Asked(r); });
  EXPECT_FALSE(fs::exists(data.path + "working.tmp"));
  // 1 ends without storing.
  ASSERT_TRUE(CloseWindow(*p));
  SEE(*p, Asked);
  p->Keys({"Right", "Return"});
  ASSERT_EQ(p->WaitExit(10000), 0) << p->Log();
  EXPECT_TRUE(std::regex_match(ReadBytes(data.path + "working.tmp"), kLastUse));
  for (const auto& e : fs::directory_iterator(data.path)) EXPECT_NE(e.path().extension(), ".mer") << e.path();
}

// The close request in the main menu, SIGTERM and SIGHUP with typed text in
// the editor: all end as QUIT does, without asking.
TEST_F(DesktopJourney, TheCloseRequestInTheMenuSigtermAndSighupEndInOrder) {
  for (int sig : {0, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir data;
    auto p = sig ? InTheEditor(data.path) : Start(data.path);
    ASSERT_TRUE(p);
    if (sig) {
      p->Type("Essig");
      SEE(*p, [](const RunResult& r) { return StartsWith(Keyword(r), "Essig "); });
    }
    ASSERT_TRUE(sig ? p->Signal(sig) : CloseWindow(*p));
    ASSERT_EQ(p->WaitExit(10000), 0) << p->Log();
    EXPECT_TRUE(std::regex_match(ReadBytes(data.path + "working.tmp"), kLastUse));
  }
}

// A spooler that never takes the job: while the window hands it over, the
// close button and SIGTERM still end the program as QUIT does, and the
// spooler goes with it.
TEST_F(DesktopJourney, APrintoutTheSpoolerHoldsLeavesTheWindowToTheCloseButtonAndSigterm) {
  for (int sig : {0, SIGTERM}) {
    SCOPED_TRACE(sig);
    TempDir data, bin;
    WriteTestCategory(data.path, 3, kHousehold);
    const std::string pid_file = bin.path + "lp.pid";
    WriteBytes(bin.path + "lp", "#!/bin/sh\necho $$ > '" + pid_file + "'\nexec sleep 600\n");
    chmod((bin.path + "lp").c_str(), 0755);
    const char* path = std::getenv("PATH");
    auto p = Start(data.path, {{"PATH", bin.path + ":" + (path ? path : "/usr/bin:/bin")}});
    ASSERT_TRUE(p);
    p->Keys({"3"});
    SEE(*p, [](const RunResult& r) { return DisplayShowsRecord(r, "Erster", 1); });
    p->Keys({"b"});
    ASSERT_TRUE(xdo::WaitForFile(pid_file, [](const std::string& b) { return !b.empty(); }));
    const pid_t lp = pid_t(std::atol(ReadBytes(pid_file).c_str()));
    ASSERT_TRUE(sig ? p->Signal(sig) : CloseWindow(*p));
    ASSERT_EQ(p->WaitExit(10000), 0) << p->Log();
    EXPECT_TRUE(std::regex_match(ReadBytes(data.path + "working.tmp"), kLastUse));
    EXPECT_TRUE(kill(lp, 0) != 0 && errno == ESRCH) << "the spooler outlived the program";
  }
}

// A reader keeps the data directory (a stopped job) while the window ends:
// its wait for the last-use file answers the close button and SIGTERM at
// once, as the print wait does, and writes nothing more there.
TEST_F(DesktopJourney, AReaderThatKeepsTheDirectoryLeavesTheWindowToTheCloseButtonAndSigterm) {
  for (int sig : {0, SIGTERM}) {
    SCOPED_TRACE(sig);
    TempDir data, state;
    WriteTestCategory(data.path, 3, kHousehold);
    auto p = Start(data.path, {{"XDG_STATE_HOME", state.path}});
    ASSERT_TRUE(p);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t reader = fork();
    if (reader == 0) {
      ReadHold hold(data.path);
      (void)!write(ready[1], "r", 1);
      pause();
      _exit(0);
    }
    struct Reap {
      pid_t pid;
      ~Reap() { kill(pid, SIGKILL), waitpid(pid, nullptr, 0); }
    } reap{reader};
    char r;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    close(ready[0]);
    close(ready[1]);
    ASSERT_TRUE(HeldAgainst(data.path, 2, F_WRLCK));
    p->Keys({"Escape"});  // QUIT: the last-use file waits for the reader
    const std::string log = state.path + "mervik/mervik.log";
    ASSERT_TRUE(WaitUntil([&] { return ReadBytes(log).find("waiting for the data directory") != std::string::npos; }))
        << "the window never waited";
    ASSERT_TRUE(sig ? p->Signal(sig) : CloseWindow(*p));
    ASSERT_EQ(p->WaitExit(10000), 0) << p->Log();
    EXPECT_NE(p->Log().find("working.tmp not written (the data directory is held by another program)"),
              std::string::npos)
        << p->Log();
    EXPECT_FALSE(fs::exists(data.path + "working.tmp"));
    EXPECT_NE(ReadBytes(log).find("process " + std::to_string(reader)), std::string::npos) << ReadBytes(log);
  }
}

TEST_F(DesktopJourney, AltEnterAndF11SwitchFullscreenAndReachNoScreen) {
  TempDir data;
  auto p = InTheEditor(data.path);
  ASSERT_TRUE(p);
  const xvfb::Geometry window = p->geometry();
  // In the keyword field Enter would go on to the text, F11 is ignored: the
  // letters typed after each switch stay in the keyword.
  std::string keyword;
  for (const char* key : {"alt+Return", "F11", "F11", "alt+Return"}) {
    SCOPED_TRACE(key);
    const bool full = keyword.size() % 2 == 0;
    p->Keys({key});
    ASSERT_TRUE(full ? WaitForSize(*p, 1600, 1130) : WaitForSize(*p, window.w, window.h))
        << p->geometry().w << "x" << p->geometry().h;
    keyword += "ab"[keyword.size() % 2];
    p->Type(keyword.substr(keyword.size() - 1));
    // Letterboxed to 4:3 in fullscreen: the screen read back as in the window.
    SEE(*p, [&](const RunResult& r) { return EditorShown(r) && StartsWith(Keyword(r), keyword + " "); });
  }
  p->Keys({"Escape"});
  Quit(*p);
}

// The window is made larger and smaller as the desktop likes, but never
// below 640 x 480: the window manager holds it there.
TEST_F(DesktopJourney, TheWindowIsNeverSmallerThan640By480) {
  TempDir data;
  auto p = Start(data.path);
  ASSERT_TRUE(p);
  const struct {
    int w, h, want_w, want_h;
  } cases[] = {{800, 600, 800, 600}, {300, 200, 640, 480}, {1000, 300, 1000, 480}, {500, 700, 640, 700}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    ASSERT_EQ(xvfb::Run({"wmctrl", "-i", "-r", p->window(), "-e",
                         "0,-1,-1," + std::to_string(c.w) + "," + std::to_string(c.h)},
                        desk_->display()),
              0);
    EXPECT_TRUE(WaitForSize(*p, c.want_w, c.want_h)) << p->geometry().w << "x" << p->geometry().h;
  }
  // The program goes on in the resized window.
  Quit(*p);
}

TEST_F(DesktopJourney, PasteIntoTheEditorAndCopyOutOfTheRecordDisplay) {
  TempDir data;
  auto p = InTheEditor(data.path);
  ASSERT_TRUE(p);
  // Umlauts, a line break (on to the text) and an en dash (a plain "-").
  SetClipboard(data.path, "Käse überbacken\nmit Brot – ÄÖÜß äöü");
  p->Keys({"ctrl+v"});
  SEE(*p, [](const RunResult& r) {
    return StartsWith(Keyword(r), "Käse überbacken ") && StartsWith(Cells(r, 5, 2), "mit Brot - ÄÖÜß äöü");
  });
  // The middle button pastes the primary selection; a tab is blanks to the
  // next multiple of 8 of the pasted line, a decomposed ü the code page's.
  SetClipboard(data.path, " & Salz,\tMu\xCC\x88sli", "primary");
  ASSERT_EQ(xvfb::Run({"xdotool", "mousemove", "--window", p->window(), "300", "300", "click", "2"},
                      desk_->display()), 0);
  SEE(*p, [](const RunResult& r) { return StartsWith(Cells(r, 5, 2), "mit Brot - ÄÖÜß äöü & Salz,        Müsli "); });
  p->Keys({"alt+u"});
  SEE(*p, CategoryChoiceShown);
  p->Keys({"Return"});
  SEE(*p, CleanEntryPage);
  ASSERT_TRUE(xdo::WaitForFile(data.path + "KTLGAT.mer", [](const std::string& b) { return !b.empty(); }));
  p->Keys({"Escape"});
  SEE(*p, MainMenuShown);
  p->Keys({"1"});
  SEE(*p, [](const RunResult& r) { return DisplayShowsRecord(r, "Käse überbacken", 1); });
  p->Keys({"ctrl+c"});
  const std::string want = "Käse überbacken\nmit Brot - ÄÖÜß äöü & Salz,        Müsli\n";
  std::string got;
  for (int waited = 0; waited < 5000 && (got = Clipboard()) != want; waited += 100) xvfb::SleepMs(100);
  EXPECT_EQ(got, want);
  p->Keys({"Escape"});
  Quit(*p);
}

}  // namespace
