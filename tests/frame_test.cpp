// Start-up, main menu, last-use and title files, boxes and the error handler,
// driven through the scripted host as a user would.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <sys/stat.h>
#include <string>

#include "errors/errors.h"
#include "exchange/exchange.h"
#include "frame/frame.h"
#include "globals.h"
#include "harness.h"
#include "store/store.h"
#include "host/script_host.h"
#include "kit/areas.h"
#include "kit/regions.h"
#include "kit/screen.h"
#include "text/cp437.h"
#include "ui/state.h"
#include "ui/ui.h"

namespace {

// Runs one procedure on the scripted host without the whole program.
struct Direct {
  explicit Direct(const std::string& script) : host(script) {}
  RunResult Snapshot() { return ScreenSnapshot(); }
  // host has to be declared before on: members are built in declaration order, and on is built
  // from host. Destruction runs the other way, so on goes while host still exists.
  ScriptHost host;
  OnHost on{host};
};

TEST(FrameStart, FirstRunInEmptyDirectory) {
  TempDir dir;
  // Without a mouse no question is asked; Esc quits at once.
  RunResult run = RunMervik(dir.path, "key Esc\n");
  EXPECT_TRUE(run.program_ended);
  std::string lastuse = ReadBytes(dir.path + "working.tmp");
  // regex_match has to cover the whole file, so it holds exactly three quoted lines with CR LF
  // ends. Date and start stay empty in a run without a mouse; the third line, the end time, is
  // filled even so.
  EXPECT_TRUE(std::regex_match(lastuse, std::regex("\"\"\r\n\"\"\r\n\"[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\"\r\n")))
      << lastuse;
  // The state stays readable through TestState() after the run has returned, which is how these
  // tests look behind the screen.
  for (int c = 1; c <= 10; ++c) EXPECT_EQ(TestState().CategoryCount(c), 0) << c;
  EXPECT_EQ(TestState().TotalCount(), 0);
  EXPECT_EQ(TestState().TitleTable[1], Cp("Backen & Kochen"));
  EXPECT_EQ(TestState().TitleTable[7], "----------");
  EXPECT_EQ(TestState().TitleTable[13], "Information & Setup");
  EXPECT_EQ(KeywordFileName(DataDir(dir.path), 10), dir.path + "KTLGJS.mer");
}

TEST(FrameStart, QuitEndsEvenWhenTheLastUseFileCannotBeWritten) {
  TempDir dir;
  mkdir((dir.path + "working.tmp").c_str(), 0755);  // cannot be replaced
  // The script has no key left for the error box, so the run stops with the box still drawn and
  // program_ended false. The second run adds an Enter, which confirms the box and lets the quit go
  // through.
  RunResult box = RunMervik(dir.path, "key Esc\n");
  EXPECT_FALSE(box.program_ended);
  EXPECT_TRUE(TextDrawnAt(box, 210, 110, 14, 1, " !!! FEHLER !!! Nr.:" + NumText(75)));
  RunResult run = RunMervik(dir.path, "key Esc\nkey Enter\n");
  EXPECT_TRUE(run.program_ended);
}

TEST(FrameStart, StartScreenWithMouseAsksForTheFileBox) {
  TempDir dir;
  // The third argument turns the mouse on. With an empty script the run stops at the first wait,
  // which leaves the question on the screen for the checks below.
  RunResult run = RunMervik(dir.path, "", true);
  EXPECT_FALSE(run.ScreenHas("Letzter MERVIK-Aufruf"));
  EXPECT_NE(run.Row(7).find("        Mausstatus =  1"), std::string::npos) << run.Row(7);
  EXPECT_TRUE(TextDrawnAt(run, 210, 160, 14, 1, Cp("Möchten Sie die Fileselectbox")));
  EXPECT_TRUE(TextDrawnAt(run, 210, 200, 14, 1, "[1] = Ja          [2] = Nein"));
}

TEST(FrameStart, QuestionAnswersSetUseFileBox) {
  // Nothing is chosen when the box opens: one Right reaches answer 1, a second one answer 2. Only
  // answer 2 turns the file box off.
  struct Case {
    const char* keys;
    int use_file_box;
  } cases[] = {
      {"key Right Right Enter", 0},  // 2 = Nein
      {"key Esc", 1},                // Esc leaves it on
      {"key Right Enter", 1},        // 1 = Ja
  };
  for (const auto& c : cases) {
    TempDir dir;
    RunResult run = RunMervik(dir.path, std::string(c.keys) + "\n", true);
    EXPECT_EQ(TestState().UseFileBox, c.use_file_box) << c.keys;
    // The main menu is up and answering.
    EXPECT_TRUE(KitAreaActive(11)) << c.keys;
    // The caption is centred in the 181 pixels of the button: 15 characters of 8 pixels are 120,
    // (181 - 120) / 2 is 30, so the text starts at x = 150.
    EXPECT_TRUE(TextDrawnAt(run, 120 + (181 - 8 * 15) / 2, 96, 8, 0, Cp("Backen & Kochen")));
  }
}

TEST(FrameStart, SecondRunShowsTheFirstRunsEndTime) {
  TempDir dir;
  RunMervik(dir.path, "time 2026-12-24 09:05:00\nkey Esc\n");
  std::string first = ReadBytes(dir.path + "working.tmp");
  std::smatch m;
  // The $ ties the match to the end of the file, so the time taken is that of the last line.
  // Reading it back instead of expecting 09:05:00 keeps the test independent of how far the clock
  // moved during the run.
  ASSERT_TRUE(std::regex_search(first, m, std::regex("\"(\\d\\d:\\d\\d:\\d\\d)\"\r\n$")));
  std::string end_time = m[1];
  // The same directory is used again, since the second run has to find the file of the first. The
  // mouse is on because the start screen with these rows is examined while its question waits.
  RunResult run = RunMervik(dir.path, "time 2026-12-24 10:00:00\n", true);
  EXPECT_NE(run.Row(4).find("Letzter MERVIK-Aufruf am "), std::string::npos) << run.Row(4);
  EXPECT_NE(run.Row(5).find("        Start : "), std::string::npos);
  EXPECT_NE(run.Row(6).find("        Ende  : " + end_time), std::string::npos) << run.Row(6);
  // This run's start is taken now, so its file will be complete.
  EXPECT_TRUE(std::regex_match(TestState().LastUseDate, std::regex("\\d\\d-\\d\\d-\\d{4}"))) << TestState().LastUseDate;
  EXPECT_TRUE(std::regex_match(TestState().LastUseStart, std::regex("\\d\\d:\\d\\d:\\d\\d")));
}

TEST(FrameMenu, ArrowKeysMoveTheHighlightWithTheirWraps) {
  // The buttons stand in two columns, odd categories left and even ones right, and the highlight
  // starts on 1. Left and Right step through the numbers and wrap between 1 and 10. Up and Down
  // move by two and wrap within the column: Down goes 1, 3, 5, 7, 9 and then back to 1, while Left
  // Down goes 1, 10, 2. PgDn moves nothing.
  struct Case {
    const char* keys;
    int category;
  } cases[] = {
      {"Up", 9},          {"Right Up", 10},   {"Left", 10},
      {"Left Right", 1},  {"Down Down Down Down", 9},
      {"Down Down Down Down Down", 1},       {"Left Down", 2},
      {"Right Right Right", 4},              {"PgDn", 1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    RunResult run = RunMervik(dir.path, std::string("key ") + c.keys + "\n");
    EXPECT_EQ(TestState().MenuCategory, c.category) << c.keys;
    EXPECT_FALSE(run.program_ended);
  }
}

TEST(FrameMenu, HighlightedButtonIsYellow) {
  TempDir dir;
  RunResult run = RunMervik(dir.path, "key Right\n");
  // Category 2 stands at (340,90)-(520,110); its face is yellow, category 1's grey.
  EXPECT_EQ(run.Pixel(345, 100), 14);
  // The point lies 5 pixels inside the left edge, well before the centred caption begins, so it
  // shows the face colour and not a letter.
  EXPECT_EQ(run.Pixel(125, 100), 7);
}

TEST(FrameMenu, DigitsAndEnterOpenCategoriesEmptyOnesRedrawTheMenu) {
  TempDir dir;
  RunResult run = RunMervik(dir.path, "key 3\n");
  EXPECT_EQ(TestState().MenuCategory, 3);
  EXPECT_EQ(TestState().TopicIndex, 0);  // the menu was drawn anew
  EXPECT_TRUE(KitAreaActive(3));
  // Down moves from 1 to 3, so Enter has to lead to the same category as the digit did.
  run = RunMervik(dir.path, "key Down Enter\n");
  EXPECT_EQ(TestState().MenuCategory, 3);
  EXPECT_TRUE(KitAreaActive(12));
  // The digit 0 does not select category 10; the highlight stays on 1.
  run = RunMervik(dir.path, "key 0\n");
  EXPECT_EQ(TestState().MenuCategory, 1);
}

TEST(FrameMenu, ListAndSearchOnlyFlashWhenEverythingIsEmpty) {
  TempDir dir;
  for (const char* key : {"L", "l", "S", "s"}) {
    RunResult run = RunMervik(dir.path, std::string("key ") + key + "\n");
    // No category was opened and no topic chosen, so both values are still 0 when the script runs
    // out.
    EXPECT_EQ(TestState().CurrentCategory, 0) << key;
    EXPECT_EQ(TestState().TopicIndex, 0) << key;
    EXPECT_TRUE(KitAreaActive(24)) << key;  // the menu is still answering
  }
}

TEST(FrameMenu, ButtonAndCountBoxPixelsFollowTheLayout) {
  TempDir dir;
  RunResult run = RunMervik(dir.path, "");
  // Category 3: (120,120)-(300,140), raised, outline colour 0, grey face.
  EXPECT_EQ(run.Pixel(120, 120), 0);
  EXPECT_EQ(run.Pixel(300, 140), 0);
  EXPECT_EQ(run.Pixel(119, 130), 0);  // work area around it is cleared
  // The caption covers the rows 126 to 133, so row 136 lies below it and shows the bare face.
  EXPECT_EQ(run.Pixel(130, 136), 7);
  // Its caption, centred: "Haushalt" is 8 characters in a 181-pixel button.
  EXPECT_TRUE(TextDrawnAt(run, 120 + (181 - 64) / 2, 120 + (21 - 8) / 2, 8, 0, "Haushalt"));
  // Count box of category 1: (60,93)-(110,106), sunken, " 0" in white.
  EXPECT_EQ(run.Pixel(85, 94), 7);
  EXPECT_TRUE(TextDrawnAt(run, 60 + (51 - 16) / 2, 93 + (14 - 8) / 2, 8, 15, " 0"));
  // Cp turns the umlaut into one byte, so the text counts 19 characters or 152 pixels. (313 - 152)
  // / 2 is 80, which puts it at x = 400.
  EXPECT_TRUE(TextDrawnAt(run, 320 + (313 - 8 * 19) / 2, 310 + (16 - 8) / 2, 8, 0,
                          Cp("Gesamtdatensätze: 0")));
}

TEST(FrameTitles, TitleFileReplacesTheBuiltInTitles) {
  TempDir dir;
  std::string file;
  for (int i = 1; i <= 10; ++i) file += "Titel " + std::to_string(i) + "\r\n";
  WriteBytes(dir.path + "mertitel.dat", file);
  RunResult run = RunMervik(dir.path, "");
  EXPECT_EQ(TestState().TitleTable[1], "Titel 1");
  EXPECT_EQ(TestState().TitleTable[10], "Titel 10");
  // The file supplies titles 1 to 10 only; entry 0 keeps its built-in text.
  EXPECT_EQ(TestState().TitleTable[0], "Auswahl");
  // Category 10 is in the fifth row of the right column: 90 + 4 * 30 = 210, written here as 240 -
  // 30.
  EXPECT_TRUE(TextDrawnAt(run, 340 + (181 - 64) / 2, 240 - 30 + (21 - 8) / 2, 8, 0, "Titel 10"));
}

TEST(FrameTitles, ShortTitleFileReportsError62AndKeepsWhatWasRead) {
  TempDir dir;
  WriteBytes(dir.path + "mertitel.dat", "Eins\r\nZwei\r\nDrei\r\n");
  // Three titles are read and the fourth read meets the end of the file. The empty script leaves
  // the error box waiting on the screen.
  RunResult box = RunMervik(dir.path, "");
  EXPECT_TRUE(TextDrawnAt(box, 210, 110, 14, 1, " !!! FEHLER !!! Nr.: 62"));
  EXPECT_TRUE(TextDrawnAt(box, 210, 130, 14, 1, Cp("Dateiende überschritten")));
  EXPECT_TRUE(TextDrawnAt(box, 210, 150, 14, 1, "Fehler im Datenfile"));
  // A second run is needed to get past the box: the key x confirms it and the menu comes up.
  RunResult menu = RunMervik(dir.path, "key x\n");
  EXPECT_EQ(TestState().TitleTable[1], "Eins");
  EXPECT_EQ(TestState().TitleTable[3], "Drei");
  // Titles are replaced one by one as they are read, so from the fourth on the built-in ones
  // remain.
  EXPECT_EQ(TestState().TitleTable[4], "Pflanzen");
  EXPECT_TRUE(KitAreaActive(11));  // the main menu goes on
}

// A comma, a leading blank or a double quote no longer shift or break the
// titles: the writer quotes such a title, and writes a quote as an apostrophe.
TEST(FrameTitles, SaveQuotesWhatTheFieldReaderWouldSplit) {
  TempDir dir;
  ResetTestState();
  TestState().DataPath = dir.path;
  for (int i = 1; i <= 10; ++i) TestState().TitleTable[i] = 'T' + std::to_string(i) + " x ";
  TestState().TitleTable[1] = "A,B";
  TestState().TitleTable[2] = " vorn";
  TestState().TitleTable[3] = "\"Zitat\"";
  SaveTitles(TestState());
  // The comma and the leading blank each force quotes. The third title needs none once its double
  // quotes have become apostrophes, and a trailing blank is written without quotes too.
  const std::string start = "\"A,B\"\r\n\" vorn\"\r\n'Zitat'\r\nT4 x \r\nT5";
  EXPECT_EQ(ReadBytes(dir.path + "mertitel.dat").substr(0, start.size()), start);
  // Emptying the table first makes sure that the values checked below come from the file and not
  // from the assignments above.
  for (int i = 1; i <= 10; ++i) TestState().TitleTable[i] = "";
  LoadTitles(TestState());
  EXPECT_EQ(TestState().TitleTable[1], "A,B");
  EXPECT_EQ(TestState().TitleTable[2], " vorn");
  EXPECT_EQ(TestState().TitleTable[3], "'Zitat'");
  EXPECT_EQ(TestState().TitleTable[4], "T4 x ");
  EXPECT_EQ(TestState().TitleTable[10], "T10 x ");
}

// Any bytes in the ten titles: S and L give back each title as saved (a
// double quote as an apostrophe, the end-of-file byte as a blank).
TEST(FrameTitles, TitlesOfAnyBytesReadBackAsSaved) {
  TempDir dir;
  ResetTestState();
  TestState().DataPath = dir.path;
  // The fixed seed gives the same titles on each run with the same library, so a failing round can
  // be repeated.
  std::mt19937 rng(17);
  // Length 0 brings in empty titles. Byte 0 is left out of the range, while CR, LF, commas and
  // quotes can all turn up.
  std::uniform_int_distribution<int> length(0, 24), byte(1, 255);
  for (int round = 0; round < 100; ++round) {
    std::string saved[kCategories + 1];
    for (int i = 1; i <= kCategories; ++i) {
      std::string title;
      for (int n = length(rng); n > 0; --n) title += char(byte(rng));
      TestState().TitleTable[i] = title;
      // The table already holds the raw title; only the expected copy is changed here, in the two
      // places where saving does not keep the byte.
      for (char& c : title) c = c == '"' ? '\'' : c == 26 ? ' ' : c;
      saved[i] = title;
    }
    SaveTitles(TestState());
    for (int i = 1; i <= kCategories; ++i) TestState().TitleTable[i] = '?';
    LoadTitles(TestState());
    for (int i = 1; i <= kCategories; ++i) ASSERT_EQ(TestState().TitleTable[i], saved[i]) << "round " << round << ", title " << i;
  }
}

// A title file edited on Linux, with LF line ends only, reads as ten titles.
TEST(FrameTitles, LfOnlyTitleFileReadsAsTenTitles) {
  TempDir dir;
  std::string file;
  for (int i = 1; i <= 10; ++i) file += "Titel " + std::to_string(i) + (i == 4 ? ", Teil" : "") + "\n";
  // Title 4 holds a comma, so it needs quotes to be read as one field. The 13 is the length of the
  // unquoted text being replaced.
  file.replace(file.find("Titel 4, Teil"), 13, "\"Titel 4, Teil\"");
  WriteBytes(dir.path + "mertitel.dat", file);
  RunResult run = RunMervik(dir.path, "");
  EXPECT_FALSE(TextDrawnAt(run, 210, 110, 14, 1, " !!! FEHLER !!! Nr.: 62"));
  for (int i = 1; i <= 10; ++i)
    EXPECT_EQ(TestState().TitleTable[i], "Titel " + std::to_string(i) + (i == 4 ? ", Teil" : "")) << i;
}

// A title file that ends inside a quoted title: 62, the titles before stay.
TEST(FrameTitles, UnclosedQuoteIsError62AndKeepsTheTitlesBefore) {
  TempDir dir;
  WriteBytes(dir.path + "mertitel.dat", "Eins\r\nZwei\r\n\"Omas Rezepte\r\nVier\r\nF\r\nS\r\nS\r\nA\r\nN\r\nZ\r\n");
  // The file has ten lines, but the quote opened in the third swallows the line ends after it, so
  // the read runs to the end of the file and title 3 is never completed.
  RunResult box = RunMervik(dir.path, "");
  EXPECT_TRUE(TextDrawnAt(box, 210, 110, 14, 1, " !!! FEHLER !!! Nr.: 62"));
  RunResult menu = RunMervik(dir.path, "key x\n");
  EXPECT_EQ(TestState().TitleTable[1], "Eins");
  EXPECT_EQ(TestState().TitleTable[2], "Zwei");
  EXPECT_EQ(TestState().TitleTable[3], "Haushalt");
  EXPECT_EQ(TestState().TitleTable[4], "Pflanzen");
  EXPECT_TRUE(KitAreaActive(11));
}

TEST(FrameErrors, BoxShowsNumberAndTextsForTheTable) {
  struct Case {
    int number;
    const char* first;
    const char* second;
  } cases[] = {
      {7, "OUT OF MEMORY", ""},
      {27, "Kein Papier im Drucker,", "nicht eingeschaltet o.a."},
      {55, "Datei bereits geöffnet", ""},
      {61, "Diskette/Festplatte voll", ""},
      {70, "Diskette schreibgeschützt", ""},
      {76, "Suchweg existiert nicht bzw.", "Laufwerk nicht ansprechbar"},
      {5, "Allgemeiner Fehler", ""},
      {99, "Allgemeiner Fehler", ""},
  };
  for (const auto& c : cases) {
    Direct d("key Esc\n");
    // The colour 3 serves as a known background, which shows later whether the box put back what
    // it covered.
    KitFillBox(0, 0, 639, 349, 3);
    // A wait with no script left throws ScriptEnd. The flag is set only if the box returned by
    // itself, so it tells a confirmed box from one still waiting.
    bool confirmed = false;
    try {
      // The box waits; the script's only key confirms it.
      ShowErrorBox(c.number);
      confirmed = true;
    } catch (const ScriptEnd&) {
    }
    EXPECT_TRUE(confirmed) << c.number;
    // After confirming, the screen below is back.
    EXPECT_EQ(KitScreen().pixels[150][300], 3) << c.number;
    const char *first, *second;
    ErrorTexts(c.number, first, second);
    EXPECT_STREQ(first, c.first);
    EXPECT_STREQ(second, c.second);
  }
}

TEST(FrameErrors, BoxTextsOnScreenWhileWaiting) {
  // With no input at all the wait ends in ScriptEnd, which leaves the box drawn for the snapshot.
  Direct d("");
  try {
    ShowErrorBox(61);
  } catch (const ScriptEnd&) {
  }
  RunResult r = d.Snapshot();
  EXPECT_TRUE(TextDrawnAt(r, 210, 110, 14, 1, " !!! FEHLER !!! Nr.: 61"));
  EXPECT_TRUE(TextDrawnAt(r, 210, 130, 14, 1, "Diskette/Festplatte voll"));
}

TEST(FrameErrors, ClickBesideOkDoesNotConfirm) {
  Direct d("click 100 300\nclick 320 185\n");
  bool confirmed = false;
  try {
    ShowErrorBox(53);
    confirmed = true;
  } catch (const ScriptEnd&) {
  }
  EXPECT_TRUE(confirmed);
  // The first half would also pass if the click beside the button confirmed the box. This script
  // holds that click alone, so the box must still be waiting when it runs out.
  Direct beside("click 100 300\n");
  EXPECT_THROW(ShowErrorBox(53), ScriptEnd);
}

TEST(FrameErrors, SafePointsForActivityCodes) {
  EXPECT_EQ(SafePointFor(0), SafePoint::kMainMenu);
  EXPECT_EQ(SafePointFor(9), SafePoint::kMainMenu);
  EXPECT_EQ(SafePointFor(2), SafePoint::kRecordDisplay);
  EXPECT_EQ(SafePointFor(7), SafePoint::kRecordDisplay);
  for (int code : {4, 5, 6, 8}) EXPECT_EQ(SafePointFor(code), SafePoint::kEditor);
  // Codes without a place to go back to, also those outside the range, end the program.
  for (int code : {1, 3, 10, -1}) EXPECT_EQ(SafePointFor(code), SafePoint::kEndProgram);
}

TEST(FrameErrors, InnerSafePointShowsTheBoxOuterOneGoesOn) {
  Direct d("key Enter\n");
  TestState().ActivityCode = 2;
  int boxes_before = KitSavedRegions();
  bool inner_returned = false;
  // Guarded returns false when an error ended the body. Code 2 belongs to the record display, so
  // error 57 passes through the inner editor guard, skips the assignment after it and is stopped
  // by the outer guard.
  bool outer_went_on = !Guarded(SafePoint::kRecordDisplay, TestState().ActivityCode, [&] {
    Guarded(SafePoint::kEditor, TestState().ActivityCode, [] { throw RunError(57); });
    inner_returned = true;
  });
  EXPECT_TRUE(outer_went_on);
  EXPECT_FALSE(inner_returned);  // the editor is not the safe point of code 2
  // An unchanged count means that the error box gave back the screen region it had saved.
  EXPECT_EQ(KitSavedRegions(), boxes_before);
}

// The answers form a ring of 0, 1 and 2, where 0 means none chosen. Right and Down go forward,
// Left and Up go back, so Left from 0 gives 2 and three Rights give 0 again. Digits choose
// nothing, Esc gives 0 even with answer 1 highlighted, and a click on a button answers without
// Enter.
TEST(FrameBoxes, QuestionBoxKeyTable) {
  struct Case {
    const char* script;
    int result;
  } cases[] = {
      {"key Enter", 0},
      {"key Right Enter", 1},
      {"key Right Right Enter", 2},
      {"key Right Right Right Enter", 0},
      {"key Left Enter", 2},
      {"key Up Enter", 2},
      {"key Down Down Enter", 2},
      {"key 1 2 Enter", 0},
      {"key Right Esc", 0},
      {"click 300 235", 2},      // the "2" button of a box at (100,150)
      {"click 230 235", 1},
      {"click 90 300\nkey Enter", 0},  // beside the buttons: nothing
  };
  for (const auto& c : cases) {
    Direct d(std::string(c.script) + "\n");
    KitFillBox(0, 0, 639, 349, 5);
    EXPECT_EQ(QuestionBox(100, 150, "eins", "zwei", "drei"), c.result) << c.script;
    // This point lies within the area of the box, so the background colour shows that the screen
    // was restored.
    EXPECT_EQ(KitScreen().pixels[200][200], 5) << c.script;
    EXPECT_EQ(KitSavedRegions(), 0);
  }
}

TEST(FrameBoxes, MessageBoxWaitsForEnterOrOk) {
  // Unlike the error box, this one does not take Esc or any other key as a confirmation, so the
  // script runs out.
  Direct d("key a Esc\n");
  EXPECT_THROW(MessageBox(200, 100, "a", "b", "c"), ScriptEnd);
  Direct ok("key a\nclick 320 185\n");
  MessageBox(200, 100, "a", "b", "c");
  EXPECT_EQ(KitSavedRegions(), 0);
}

TEST(FrameScreen, InputPanelColoursEscAndLength) {
  {
    Direct d("type Hallo\nkey Enter\n");
    EXPECT_EQ(InputPanel(21, 2, 4, 10, 14, "Frage"), "Hallo");
  }
  {
    Direct d("type ab\nkey Esc\n");
    // Esc gives nullopt, which callers must keep apart from the empty string that a bare Enter
    // gives.
    EXPECT_EQ(InputPanel(21, 2, 4, 10, 14, "Frage"), std::nullopt);
  }
  {
    Direct d("key Enter\n");  // nothing typed is an answer, not a cancel
    EXPECT_EQ(InputPanel(21, 2, 4, 10, 14, "Frage"), std::string());
  }
  {
    // There is no Enter in this script, so the panel has to finish by itself at 60 characters;
    // waiting for more would end in ScriptEnd. The 61st x is not part of the answer.
    Direct d(std::string("type ") + std::string(61, 'x') + "\n");
    EXPECT_EQ(InputPanel(21, 2, 4, 10, 14, "Frage"), std::string(60, 'x'));
  }
}

}  // namespace
