// What the desktop adds around the screens, run through the scripted host:
// the close request and signals ending in order (and the question while a
// typed record is not stored), pasting into the editor and the input lines,
// copying the shown record.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "frame/frame.h"
#include "globals.h"
#include "harness.h"
#include "kit/areas.h"
#include "records.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/state.h"
#include "window/sdl_host.h"
#include "window/sdl_keys.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;

std::string Cp(const std::string& utf8) { return Utf8ToCp437(utf8); }

const std::regex kLastUseWithEnd("\"[^\"]*\"\r\n\"[^\"]*\"\r\n\"[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\"\r\n");

bool AnyRecordFile(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".mer") return true;
  return false;
}

// The close question's box with its two lines (drawn off the cell grid).
bool Asked(const RunResult& r) {
  return TextDrawnAt(r, 180, 160, 14, 1, Cp("Die Eingabe ist nicht gespeichert.")) &&
         TextDrawnAt(r, 180, 180, 14, 1, Cp("MERVIK trotzdem beenden?"));
}

// The question box takes Esc, or Enter on the highlighted button (ESC at
// first; Right goes to 1, Left to 2).
constexpr const char* kAnswerOne = "key Right\nkey Enter\n";
constexpr const char* kAnswerTwo = "key Left\nkey Enter\n";

// A record field's bytes as the editor stores the cells: 0 where nothing shows.
std::string CellBytes(const std::string& text, size_t width) { return text + std::string(width - text.size(), '\0'); }

RecordText MakeRecord(const std::string& keyword, const std::vector<std::string>& lines) {
  RecordText rec;
  rec.keyword = Cp(keyword);
  for (size_t i = 0; i < lines.size() && i < kLines; ++i) rec.lines[i + 1] = Cp(lines[i]);
  return rec;
}

// ---- ending ------------------------------------------------------------------

TEST(DesktopEnd, CloseAndSignalInTheMainMenuEndAsQuitDoes) {
  for (const char* how : {"close", "signal"}) {
    SCOPED_TRACE(how);
    TempDir dir;
    RunResult r = RunMervik(dir.path, std::string(how) + "\n");
    EXPECT_TRUE(r.program_ended);
    const std::string lastuse = ReadBytes(dir.path + "working.tmp");
    EXPECT_TRUE(std::regex_match(lastuse, kLastUseWithEnd)) << lastuse;
  }
}

TEST(DesktopEnd, CloseWithTypedTextAsksEscAndTwoGoBackOneEndsWithoutStoring) {
  const std::string typing = "key n\ntype Essig\nkey Tab\ntype Kalk lösen\n";
  // After the question the editor goes on typing (and drawing its row and
  // column counters into its own areas).
  TempDir plain_dir;
  const RunResult plain = RunMervik(plain_dir.path, typing + "type x\n");
  EXPECT_FALSE(Asked(plain));
  EXPECT_NE(plain.Row(5).find("Kalk lösenx"), std::string::npos);
  {
    TempDir dir;
    RunResult r = RunMervik(dir.path, typing + "close\n");
    EXPECT_TRUE(Asked(r));
    EXPECT_FALSE(r.program_ended);
  }
  // Back in the editor the screen is as it was, the box gone.
  for (const std::string& back : {std::string("key Esc\n"), std::string(kAnswerTwo)}) {
    SCOPED_TRACE(back);
    TempDir dir;
    RunResult r = RunMervik(dir.path, typing + "close\n" + back + "type x\n");
    EXPECT_FALSE(r.program_ended);
    EXPECT_EQ(r.cells, plain.cells);
    EXPECT_TRUE(r.screen == plain.screen) << "the screen differs from the one without the question";
    EXPECT_FALSE(fs::exists(dir.path + "working.tmp"));
  }
  TempDir dir;
  RunResult r = RunMervik(dir.path, typing + "close\nkey Esc\nclose\n" + kAnswerOne);
  EXPECT_TRUE(r.program_ended);
  EXPECT_TRUE(std::regex_match(ReadBytes(dir.path + "working.tmp"), kLastUseWithEnd));
  EXPECT_FALSE(AnyRecordFile(dir.path));
}

TEST(DesktopEnd, AfterGoingBackTheEditorStoresTheRecordAsUsual) {
  TempDir dir;
  RunMervik(dir.path, "key n\ntype Essig\nclose\nkey Esc\ntype ig\nkey Alt+U\nkey Enter\n");
  EXPECT_EQ(ReadBytes(dir.path + "KTLGAS.mer"), CellBytes("Essigig", kKeywordLength));
  EXPECT_EQ(ReadBytes(dir.path + "KTLGAT.mer"), CellBytes("", kTextRecordLength));
}

TEST(DesktopEnd, NothingTypedOrAlreadyStoredOrASignalEndsWithoutAsking) {
  const struct {
    const char* script;
    bool stored;
  } cases[] = {
      {"key n\nclose\n", false},
      {"key n\ntype Essig\nkey Alt+U\nkey Enter\nclose\n", true},  // the next page is empty
      {"key n\ntype Essig\nsignal\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    TempDir dir;
    RunResult r = RunMervik(dir.path, c.script);
    EXPECT_TRUE(r.program_ended);
    EXPECT_TRUE(std::regex_match(ReadBytes(dir.path + "working.tmp"), kLastUseWithEnd));
    EXPECT_EQ(fs::exists(dir.path + "KTLGAS.mer"), c.stored);
  }
}

TEST(DesktopEnd, ChangingAShownRecordAsksOnlyOnceSomethingWasTyped) {
  TempDir dir;
  WriteCategory(dir.path, 1, {MakeRecord("Erster", {"Zeile"})});
  const std::string kw = ReadBytes(dir.path + "KTLGAS.mer"), tx = ReadBytes(dir.path + "KTLGAT.mer");
  RunResult untouched = RunMervik(dir.path, "key 1\nkey d\nclose\n");
  EXPECT_TRUE(untouched.program_ended);
  EXPECT_TRUE(Asked(RunMervik(dir.path, "key 1\nkey d\ntype X\nclose\n")));
  RunResult typed = RunMervik(dir.path, std::string("key 1\nkey d\ntype X\nclose\n") + kAnswerOne);
  EXPECT_TRUE(typed.program_ended);
  EXPECT_EQ(ReadBytes(dir.path + "KTLGAS.mer"), kw);
  EXPECT_EQ(ReadBytes(dir.path + "KTLGAT.mer"), tx);
}

TEST(DesktopEnd, ACloseWhileAnErrorBoxWaitsAsksTooAndASecondCloseWhileAskingIsDropped) {
  TempDir dir;
  // The printer fails in the editor (F9 twice selects "Blatt drucken"): the
  // question comes over the error box.
  const std::string printing = "printer fail 27\nkey n\ntype a\nkey F9\nkey F9\nkey F10\nclose\n";
  EXPECT_TRUE(Asked(RunMervik(dir.path, printing)));
  EXPECT_TRUE(RunMervik(dir.path, printing + kAnswerOne).program_ended);
  TempDir twice;
  RunResult asked = RunMervik(twice.path, "key n\ntype a\nclose\nclose\n");
  EXPECT_FALSE(asked.program_ended);
  EXPECT_TRUE(Asked(asked));
}

// ---- pasting -------------------------------------------------------------------

// The page (rows 4..21) after a script.
std::vector<std::string> Page(const std::string& script) {
  TempDir dir;
  RunResult r = RunMervik(dir.path, script);
  return std::vector<std::string>(r.cells.begin() + 3, r.cells.begin() + 21);
}

// A clipboard text and the keys that type what it must give.
struct PasteCase {
  std::string clipboard;  // `clipboard` escapes
  std::string typed;      // script lines
};

TEST(DesktopPaste, PastingIntoTheEditorIsTypingItsText) {
  const std::string long_line =
      "Ein sehr langer Satz mit vielen kleinen Woertern, der ueber das Ende der Zeile hinaus geht und weiter";
  const PasteCase cases[] = {
      // Umlauts, an en dash, the euro sign; the line break leaves the keyword.
      // A tab: blanks to the next multiple of 8 of the pasted line.
      {"Käse – 5 €\\nZeile zwei\\tEnde", "type Käse - 5 EUR\nkey Enter\ntype Zeile zwei      Ende\n"},
      // Decomposed letters arrive as the code page's.
      {"Mu\u0308sli mit A\u030Apfeln", "type Müsli mit Åpfeln\n"},
      // CR LF, a lone CR and LF are one Enter each.
      {"A\\r\\nB\\rC\\nD", "type A\nkey Enter\ntype B\nkey Enter\ntype C\nkey Enter\ntype D\n"},
      // Quotes and the ellipsis; the no-break space and § stay; ← shares
      // the byte of Esc and is dropped, ♪ (Enter's byte) is "?".
      {"„zitiert“ ‚so‘…\u00a0x ← ♪ § ¶", "type \"zitiert\" 'so'...\u00a0x  ? § ¶\n"},
      // A full row carries its last word on, as when typing.
      {"K\\n" + long_line, "type K\nkey Enter\ntype " + long_line + "\n"},
      // Characters without a look-alike are "?".
      {"a\u4e2db\U0001F600c", "type a?b?c\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clipboard);
    const auto pasted = Page("key n\nclipboard " + c.clipboard + "\nkey Ctrl+V\n");
    const auto typed = Page("key n\n" + c.typed);
    EXPECT_EQ(pasted, typed);
  }
}

TEST(DesktopPaste, TheFieldsEndAppliesAsForTyping) {
  std::string clip = "Stichwort\\n", typed = "type Stichwort\nkey Enter\n";
  for (int i = 1; i <= 20; ++i) {
    clip += "Zeile " + std::to_string(i) + "\\n";
    typed += "type Zeile " + std::to_string(i) + "\nkey Enter\n";
  }
  const auto pasted = Page("key n\nclipboard " + clip + "\nkey Ctrl+V\n");
  EXPECT_EQ(pasted, Page("key n\n" + typed));
  EXPECT_NE(pasted[17].find("eile 20Zeile 19Zeile 18Zeile 17"), std::string::npos)
      << "the rows past the end are typed into the bottom row";
}

TEST(DesktopPaste, APasteOutsideTextFieldsDoesNothing) {
  TempDir dir;
  // In the main menu "n" would open the editor.
  RunResult r = RunMervik(dir.path, "clipboard n\nkey Ctrl+V\n");
  EXPECT_EQ(r.Row(4).find("Stichwort"), std::string::npos);
}

TEST(DesktopPaste, AnInputLineTakesThePasteUpToTheLineBreakTheRestIsDropped) {
  TempDir dir;
  // Info, Titel, Enter renames title 1. Had the rest reached the title
  // panel, its Enter would open the input again and Esc would only cancel it.
  RunMervik(dir.path, "key i\nkey t\nkey Enter\nclipboard Erster\\n\\nZweiter\nkey Ctrl+V\nkey Esc\n");
  EXPECT_EQ(TestState().TitleTable[1], "Erster");
  EXPECT_FALSE(KitAreaActive(72)) << "the title panel is still open";
}

// ---- copying -------------------------------------------------------------------

TEST(DesktopCopy, CtrlCInTheRecordDisplayCopiesTheShownRecord) {
  TempDir dir;
  WriteCategory(dir.path, 1,
                {MakeRecord("Käse überbacken", {"Zeile eins  ", "", "", "vierte Zeile ÄÖÜ ß"}),
                 MakeRecord("Leer", {})});
  RunMervik(dir.path, "clipboard vorher\nkey Ctrl+C\nsnap clipboard menu.txt\n"
                      "key 1\nkey Ctrl+C\nsnap clipboard first.txt\n"
                      "key Right\nkey Ctrl+C\nsnap clipboard second.txt\n");
  EXPECT_EQ(ReadBytes(dir.path + "menu.txt"), "vorher") << "the main menu copies nothing";
  EXPECT_EQ(ReadBytes(dir.path + "first.txt"), "Käse überbacken\nZeile eins\n\n\nvierte Zeile ÄÖÜ ß\n");
  EXPECT_EQ(ReadBytes(dir.path + "second.txt"), "Leer\n");
}

TEST(DesktopCopy, CtrlCInTheEditorCopiesThePageWithTheCursorCell) {
  TempDir dir;
  RunMervik(dir.path, "key n\ntype Abc\nkey Enter\ntype x y\nkey Left\nkey Ctrl+C\nsnap clipboard page.txt\n");
  EXPECT_EQ(ReadBytes(dir.path + "page.txt"), "Abc\nx y\n");
}

TEST(DesktopCopy, ACopiedRecordPastesBackIntoANewPage) {
  TempDir dir;
  WriteCategory(dir.path, 1, {MakeRecord("Rezept", {"200 g Mehl", "", "backen"})});
  RunResult r = RunMervik(dir.path, "key 1\nkey Ctrl+C\nkey Esc\nkey n\nkey Ctrl+V\n");
  EXPECT_EQ(r.Row(4).substr(15, 6), "Rezept");
  EXPECT_EQ(r.Row(5).substr(1, 10), "200 g Mehl");
  EXPECT_EQ(r.Row(6).substr(1, 10), std::string(10, ' '));
  EXPECT_EQ(r.Row(7).substr(1, 6), "backen");
}

// ---- the parts below the screens ------------------------------------------------

TEST(DesktopText, PastedAndTypedTextBecomeTheKeysThatTypeIt) {
  const struct {
    const char* utf8;
    std::string pasted, typed;
  } cases[] = {
      {"Käse", Cp("Käse"), Cp("Käse")},
      {"a\r\nb\rc\nd", "a\rb\rc\rd", "abcd"},
      {"a\n\nb", "a\r\rb", "ab"},
      // a tab: blanks to the next multiple of 8 of its line
      {"x\ty", "x       y", "xy"},
      {"ab\r\n12345678\t|\tz", "ab\r12345678        |       z", "ab12345678|z"},
      // decomposed letters arrive as the code page's
      {"Mu\xcc\x88sli A\xcc\x8a", Cp("Müsli Å"), Cp("Müsli Å")},
      {"– — … € „“ ‚’", "- - ... EUR \"\" ''", "- - ... EUR \"\" ''"},
      // The symbols that share a key's byte: ◘ Backspace, ○ Tab, ← Esc are
      // dropped, ◙ and ♪ (Enter) are "?".
      {"◘○◙♪←", "??", "??"},
      {"§¶♥", "\x15\x14\x03", "\x15\x14\x03"},
      {"a\x1b\x08\x01\x7f" "b", "ab", "ab"},
      {"⌂☺", "\x7f\x01", "\x7f\x01"},
      {"中\U0001F600", "??", "??"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PastedKeys(c.utf8), c.pasted) << c.utf8;
    EXPECT_EQ(TypedCp437(c.utf8), c.typed) << c.utf8;
  }
}

TEST(DesktopKeys, TheWindowKeepsItsKeysForTheDesktop) {
  const struct {
    SDL_Keycode sym;
    uint16_t mod;
    DesktopKey key;
  } cases[] = {
      {SDLK_v, KMOD_LCTRL, DesktopKey::kPaste},       {SDLK_v, KMOD_RCTRL | KMOD_LSHIFT, DesktopKey::kPaste},
      {SDLK_c, KMOD_LCTRL, DesktopKey::kCopy},        {SDLK_F11, 0, DesktopKey::kFullscreen},
      {SDLK_F11, KMOD_LSHIFT, DesktopKey::kFullscreen}, {SDLK_RETURN, KMOD_LALT, DesktopKey::kFullscreen},
      {SDLK_KP_ENTER, KMOD_LALT, DesktopKey::kFullscreen},
      // Not the desktop's: plain letters, Alt+V, AltGr (also as Ctrl+Alt), Enter.
      {SDLK_v, 0, DesktopKey::kNone},                 {SDLK_v, KMOD_LALT, DesktopKey::kNone},
      {SDLK_v, KMOD_LCTRL | KMOD_RALT, DesktopKey::kNone}, {SDLK_c, KMOD_LCTRL | KMOD_LALT, DesktopKey::kNone},
      {SDLK_RETURN, 0, DesktopKey::kNone},            {SDLK_RETURN, KMOD_RALT, DesktopKey::kNone},
      {SDLK_RETURN, KMOD_LCTRL, DesktopKey::kNone},   {SDLK_F10, 0, DesktopKey::kNone},
  };
  for (const auto& c : cases)
    EXPECT_EQ(int(DesktopKeyForSdl(c.sym, c.mod)), int(c.key)) << "sym " << c.sym << " mod " << c.mod;
  EXPECT_EQ(int(DesktopKeyForName("Ctrl+V")), int(DesktopKey::kPaste));
  EXPECT_EQ(int(DesktopKeyForName("ctrl+c")), int(DesktopKey::kCopy));
  EXPECT_EQ(int(DesktopKeyForName("Alt+Enter")), int(DesktopKey::kFullscreen));
  EXPECT_EQ(int(DesktopKeyForName("Enter")), int(DesktopKey::kNone));
}

TEST(DesktopWindow, FirstWindowIsTheLargest4To3WithinEightyFivePercent) {
  const struct {
    int w, h;
  } usable[] = {{3840, 2160}, {1920, 1080}, {1600, 1130}, {1280, 1024}, {1024, 600},
                {800, 1280}, {800, 600}, {200, 150}};
  for (const auto& u : usable) {
    SCOPED_TRACE(std::to_string(u.w) + "x" + std::to_string(u.h));
    const WindowSize s = FirstWindowSize(u.w, u.h);
    EXPECT_EQ(s.w * 3, s.h * 4);
    if (u.w * 85 / 100 >= kMinWindowWidth && u.h * 85 / 100 >= kMinWindowHeight) {
      EXPECT_LE(s.w, u.w * 85 / 100);
      EXPECT_LE(s.h, u.h * 85 / 100);
      // One step of 4 x 3 more would not fit.
      EXPECT_TRUE(s.w + 4 > u.w * 85 / 100 || s.h + 3 > u.h * 85 / 100);
    } else {
      EXPECT_EQ(s.w, kMinWindowWidth) << "the smallest window";
      EXPECT_EQ(s.h, kMinWindowHeight);
    }
  }
  EXPECT_GT(FirstWindowSize(3840, 2160).w, 1280) << "no cap at 1280 x 960";
}

TEST(DesktopWindow, TitleShowsTheDataDirectoryWithHomeAsTilde) {
  const struct {
    const char *dir, *home, *title;
  } cases[] = {
      {"/home/ute/.local/share/mervik/", "/home/ute", "MERVIK - ~/.local/share/mervik"},
      {"/home/ute/", "/home/ute/", "MERVIK - ~"},
      {"/home/utensilien/daten/", "/home/ute", "MERVIK - /home/utensilien/daten"},
      {"/media/usb/", "/home/ute", "MERVIK - /media/usb"},
      {"/", "/home/ute", "MERVIK - /"},
      {"/data/", "", "MERVIK - /data"},
      {"/data/x/", "/", "MERVIK - /data/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowTitle(c.dir, c.home), c.title) << c.dir << " " << c.home;
}

// ---- the window program's command line ------------------------------------------

struct Ran {
  int status;
  std::string output;  // standard output and error
};

// The window program run to its end in `dir`, its environment changed by
// `env` (the arguments of env(1)).
Ran RunWindowProgram(const std::string& dir, const std::vector<std::string>& env,
                     const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"env"};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back(MERVIK_BINARY_DIR "/mervik");
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string log = dir + "out.txt";
  pid_t pid = xvfb::Spawn(argv, "", dir, log);
  Ran ran{xvfb::WaitExit(pid, 20000), ""};
  if (ran.status == -1) xvfb::Kill(pid);
  ran.output = ReadBytes(log);
  fs::remove(log);
  return ran;
}

TEST(DesktopCommandLine, HelpVersionAndUsageErrorsNeedNoWindow) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::vector<const char*> says;
    const char* locale = "C.UTF-8";  // LC_ALL: one language a run
  } cases[] = {
      {{"--help"}, 0, {"Usage: mervik [DATADIR]", "XDG_DATA_HOME", "~/.local/share/mervik", "Environment:",
                       "MERVIK_PRINTER", "mervik search [-d DIR]", "mervik delete [-d DIR] [-y] N R"}},
      {{"--help"}, 0, {"Aufruf: mervik [DATENVERZEICHNIS]", "Umgebung:", "MERVIK_PRINTER", "Befehle (ohne Fenster",
                       "mervik search [-d VERZ] [-c N] [--json] SUCHBEGRIFF"}, "de_DE.UTF-8"},
      {{"-h"}, 0, {"Usage: mervik [DATADIR]"}},
      {{"--version"}, 0, {"MERVIK V 1.0 d (" MERVIK_VERSION ")"}},
      {{"./daten", "--version"}, 0, {"MERVIK V 1.0 d"}},
      {{"--bunt"}, 2, {"unknown option --bunt", "mervik --help"}},
      {{"--bunt"}, 2, {"unbekannte Option --bunt", "mervik --help"}, "de_DE.UTF-8"},
      {{"-x", "./daten"}, 2, {"unknown option -x"}},
      {{"./eins", "zwei/"}, 2, {"more than one data directory"}},
      {{""}, 2, {"empty data directory name"}},
      // A word that is neither a command nor a directory is a mistyped command.
      {{"lsit"}, 2, {"unknown command 'lsit'; did you mean 'list'?"}},
      {{"daten"}, 2, {"unknown command 'daten'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.args.empty() ? "" : c.args[0]) + " " + c.locale);
    TempDir dir;
    const Ran ran =
        RunWindowProgram(dir.path, {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", std::string("LC_ALL=") + c.locale}, c.args);
    EXPECT_EQ(ran.status, c.status) << ran.output;
    for (const char* text : c.says) EXPECT_NE(ran.output.find(text), std::string::npos) << text << "\n" << ran.output;
    EXPECT_TRUE(fs::is_empty(dir.path)) << "nothing is created";
  }
}

// The dynamic loader names every library it loads (LD_DEBUG=libs); a
// command, the help and a usage error load no SDL, the window does.
TEST(DesktopCommandLine, OnlyTheWindowLoadsSdl) {
  TempDir dir;
  const std::vector<std::string> env = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER",
                                        "LD_DEBUG=libs", "XDG_DATA_HOME=" + dir.path + "xdg"};
  const struct {
    std::vector<std::string> args;
    bool sdl;
  } cases[] = {
      {{"--help"}, false},
      {{"--version"}, false},
      {{"--bunt"}, false},
      {{"list", "-d", "."}, false},
      {{"show", "-d", ".", "1", "1"}, false},
      {{"search", "-d", ".", "x"}, false},
      {{}, true},  // the window program, which ends for want of a display
      {{"./daten"}, true},
      {{"daten"}, false},  // a mistyped command: refused by the command line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    const Ran ran = RunWindowProgram(dir.path, env, c.args);
    // The loader did speak: the C library is in every program.
    ASSERT_NE(ran.output.find("libc.so"), std::string::npos) << ran.output;
    EXPECT_EQ(ran.output.find("libSDL2") != std::string::npos, c.sdl) << ran.output;
  }
  // What each program and suite links: only the window's have SDL.
  const struct {
    const char* program;
    bool sdl;
  } linked[] = {
      {MERVIK_BINARY_DIR "/bin/mervik", false},
      {MERVIK_BINARY_DIR "/mervik-replay", false},
      {MERVIK_BINARY_DIR "/tests/mervik_tests", false},
      {MERVIK_BINARY_DIR "/libexec/mervik/mervik-window", true},
      {MERVIK_BINARY_DIR "/tests/mervik_window_tests", true},
  };
  for (const auto& l : linked) {
    SCOPED_TRACE(l.program);
    std::FILE* p = popen(("ldd " + std::string(l.program) + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string libraries;
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, p)) > 0;) libraries.append(block, n);
    ASSERT_EQ(pclose(p), 0) << libraries;
    ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libSDL2") != std::string::npos, l.sdl) << libraries;
  }
}

TEST(DesktopCommandLine, WithoutADisplayOneLineAndStatusOne) {
  TempDir dir;
  const std::string xdg = dir.path + "xdg";
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"./daten"}}) {
    SCOPED_TRACE(args.size());
    const Ran ran = RunWindowProgram(
        dir.path, {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER", "XDG_DATA_HOME=" + xdg}, args);
    EXPECT_EQ(ran.status, 1);
    EXPECT_TRUE(std::regex_match(ran.output, std::regex("mervik: no display[^\n]*\n"))) << ran.output;
    EXPECT_TRUE(fs::is_empty(dir.path)) << "no data directory is made";
  }
  // A data directory that cannot be one: one line, status 1 (the dummy
  // driver, named, stands in for the display).
  WriteBytes(dir.path + "datei", "x");
  const Ran file = RunWindowProgram(dir.path, {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=dummy"},
                                    {"datei/unter"});
  EXPECT_EQ(file.status, 1);
  EXPECT_TRUE(std::regex_match(file.output, std::regex("mervik: cannot use the data directory datei[^\n]*\n")))
      << file.output;
  fs::remove(dir.path + "datei");
  // A display that is not there is no display either.
  const Ran ran = RunWindowProgram(dir.path, {"-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER", "DISPLAY=:999"}, {});
  EXPECT_EQ(ran.status, 1);
  EXPECT_TRUE(std::regex_match(ran.output, std::regex("mervik: no display[^\n]*\n"))) << ran.output;
}

}  // namespace
