// The file selection box in a prepared directory tree on drive A: its lists,
// scrolling, picking and typing a name, the five modes, and the current
// directory and screen it puts back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "dos/dos.h"
#include "globals.h"
#include "harness.h"
#include "host/script_host.h"
#include "kit/areas.h"
#include "kit/screen.h"
#include "kit/text.h"
#include "mounts.h"
#include "text/cp437.h"
#include "ui/ui.h"

namespace {

namespace fs = std::filesystem;

// Positions inside the box (pixel coordinates of the lists' lines and buttons).
constexpr int kDriveX = 195, kDirX = 260, kFileX = 380, kDriveBarX = 226, kFileBarX = 451;
int LineY(int k) { return 125 + 9 * k + 4; }
std::string Click(int x, int y) { return "click " + std::to_string(x) + " " + std::to_string(y) + "\n"; }
const std::string kOk = Click(410, 252), kCancel = Click(220, 252), kNameInput = Click(380, 230);
const std::string kDriveA = Click(kDriveX, LineY(0));
std::string Repeat(const std::string& step, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += step;
  return s;
}

struct BoxRun {
  bool returned = false;     // the box closed (else the script ended inside it)
  std::string chosen;        // what the box returned
  std::string cwd;           // the current directory afterwards
  RunResult screen;          // the screen when the run ended
};

// The text of an 8 x 8 line in colour 0 at (x, y), `chars` cells wide,
// trailing blanks cut; "#" for a cell that is no character.
std::string TextAt(const RunResult& r, int x, int y, int chars) {
  std::string out;
  for (int i = 0; i < chars; ++i) {
    uint8_t rows[8] = {};
    for (int gy = 0; gy < 8; ++gy)
      for (int gx = 0; gx < 8; ++gx)
        if (r.Pixel(x + 8 * i + gx, y + gy) == 0) rows[gy] |= uint8_t(0x80 >> gx);
    char c = '#';
    for (int code = 32; code < 256 && c == '#'; ++code)
      if (std::equal(rows, rows + 8, KitGlyph8x8(code))) c = char(code);
    out += c;
  }
  return out.substr(0, out.find_last_not_of(' ') + 1);
}

// The lines a list shows (UTF-8), empty lines at the end left out.
std::vector<std::string> Shown(const BoxRun& b, int x, int chars) {
  std::vector<std::string> lines;
  for (int k = 0; k < 8; ++k) lines.push_back(Cp437ToUtf8(TextAt(b.screen, x, 125 + 9 * k, chars)));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}
std::vector<std::string> Dirs(const BoxRun& b) { return Shown(b, 245, 8); }
std::vector<std::string> Files(const BoxRun& b) { return Shown(b, 340, 12); }
std::string PathShown(const BoxRun& b) { return Cp437ToUtf8(TextAt(b.screen, 185, 208, 33)); }

std::vector<std::string> FileRange(int first, int last) {
  std::vector<std::string> names;
  for (int i = first; i <= last; ++i) names.push_back((i < 10 ? "f0" : "f") + std::to_string(i) + ".txt");
  return names;
}

class FileBoxTest : public testing::Test {
 protected:
  // Drive A: holds two visible and one hidden directory, files in mixed
  // case and code page, a hidden file; alpha holds 30 files and two
  // subdirectories.
  void SetUp() override {
    for (const char* d : {"alpha/gamma/tief", "alpha/zeta", "beta", "langerordnername", ".versteckt"})
      fs::create_directories(tree.path + d);
    for (const char* f : {"b.txt", "a.txt", "Zebra.txt", "Ärger.txt", "Preis€.txt", ".hidden"})
      WriteBytes(tree.path + f, "x");
    for (const std::string& f : FileRange(1, 30)) WriteBytes(tree.path + "alpha/" + f, "x");
  }

  // FileSelectBox(9, mode) opened in `start` on the scripted host with a mouse.
  BoxRun Run(int mode, const std::string& script, const std::string& start = "") {
    ScriptHost host("mouse on\n" + script);
    OnHost on(host, start.empty() ? tree.path : start);
    KitFillBox(0, 0, 639, 349, 3);  // something for the box to put back
    BoxRun run;
    try {
      run.chosen = FileSelectBox(9, mode);
      run.returned = true;
    } catch (const ScriptEnd&) {
    }
    run.cwd = CurrentDirectory();
    run.screen.screen = ScreenSnapshot().screen;
    return run;
  }

  TempDir tree;
  ScopedEnv drive_a{"MERVIK_DRIVE_A", tree.path};
};

TEST_F(FileBoxTest, TheRootOfADriveShowsNoParentAndNoHiddenEntries) {
  BoxRun b = Run(5, kDriveA);
  ASSERT_FALSE(b.returned);
  EXPECT_EQ(PathShown(b), "A:/");
  EXPECT_EQ(Dirs(b), (std::vector<std::string>{"alpha", "beta", "langero~"}));
  // Sorted by code: capitals before small letters, Ä (142) last; the euro
  // sign is not in the code page.
  EXPECT_EQ(Files(b), (std::vector<std::string>{"Preis?.txt", "Zebra.txt", "a.txt", "b.txt", "Ärger.txt"}));
  EXPECT_TRUE(TextDrawnAt(b.screen, 280, 110, 8, 0, " 3"));
  EXPECT_TRUE(TextDrawnAt(b.screen, 375, 110, 8, 0, " 5"));
  EXPECT_EQ(Shown(b, 185, 3), (std::vector<std::string>{"[A]", "[B]", "[C]", "[D]", "[E]", "[F]", "[G]", "[H]"}));
  // The layout's words.
  EXPECT_TRUE(TextDrawnAt(b.screen, 195, 110, 8, 1, "Lw"));
  EXPECT_TRUE(TextDrawnAt(b.screen, 255, 110, 8, 1, "Ve:"));
  EXPECT_TRUE(TextDrawnAt(b.screen, 350, 110, 8, 1, "Fi:"));
  EXPECT_TRUE(TextDrawnAt(b.screen, 300, 250, 8, 4, "PFAD"));
  EXPECT_TRUE(TextDrawnAt(b.screen, 315, 228, 8, 15, "Filename Input"));
}

TEST_F(FileBoxTest, ASubdirectoryShowsTheParentThenTheSystemEntries) {
  BoxRun b = Run(5, kDriveA + Click(kDirX, LineY(0)));
  EXPECT_EQ(PathShown(b), "A:/alpha/");
  EXPECT_EQ(Dirs(b), (std::vector<std::string>{"..", ".", "..", "gamma", "zeta"}));
  EXPECT_EQ(Files(b), FileRange(1, 8));
  EXPECT_TRUE(TextDrawnAt(b.screen, 280, 110, 8, 0, " 4"));
  EXPECT_TRUE(TextDrawnAt(b.screen, 375, 110, 8, 0, " 30"));
  // The fixed ".." and the system's ".." both lead back to the root.
  for (int line : {0, 2}) {
    BoxRun up = Run(5, kDriveA + Click(kDirX, LineY(0)) + Click(kDirX, LineY(line)));
    EXPECT_EQ(PathShown(up), "A:/") << line;
  }
  BoxRun stay = Run(5, kDriveA + Click(kDirX, LineY(0)) + Click(kDirX, LineY(1)));
  EXPECT_EQ(PathShown(stay), "A:/alpha/");
}

TEST_F(FileBoxTest, ThirtyFilesScrollOneFileAPollAndStayInsideTheList) {
  const std::string alpha = kDriveA + Click(kDirX, LineY(0));
  const std::string down = Click(kFileBarX, 190), up = Click(kFileBarX, 130);
  EXPECT_EQ(Files(Run(5, alpha + Repeat(down, 8))), FileRange(9, 16));
  EXPECT_EQ(Files(Run(5, alpha + up)), FileRange(1, 8));  // never before file 1
  EXPECT_EQ(Files(Run(5, alpha + Repeat(down, 8) + Repeat(up, 3))), FileRange(6, 13));
  EXPECT_EQ(Files(Run(5, alpha + Click(kFileBarX, 157))), FileRange(1, 8));  // the middle does nothing
  // A held button goes on scrolling, up to the last file and no further.
  BoxRun held = Run(5, alpha + "move 451 190\npress\nwait 5000\nrelease\n");
  EXPECT_EQ(Files(held), FileRange(23, 30));
  // Held (on the virtual clock): one step at once, one after 300 ms, then
  // one every 60 ms or so (the next poll after them).
  const struct {
    int held_ms, steps;
  } holds[] = {{150, 1}, {330, 2}, {400, 3}};
  for (const auto& h : holds) {
    BoxRun b = Run(5, alpha + "move 451 190\npress\nwait " + std::to_string(h.held_ms) + "\nrelease\n");
    EXPECT_EQ(Files(b), FileRange(1 + h.steps, 8 + h.steps)) << h.held_ms << " ms";
  }
  // The drive list ends at Z.
  EXPECT_EQ(Shown(Run(5, Repeat(Click(kDriveBarX, 190), 20)), 185, 3),
            (std::vector<std::string>{"[S]", "[T]", "[U]", "[V]", "[W]", "[X]", "[Y]", "[Z]"}));
}

TEST_F(FileBoxTest, TheModesReturnTheDirectoryOrTheFile) {
  const std::string alpha = kDriveA + Click(kDirX, LineY(0));
  const std::string pick_f02 = Click(kFileX, LineY(1));
  struct Case {
    const char* what;
    int mode;
    std::string script;
    std::string chosen;
  };
  const Case cases[] = {
      {"mode 5 with a picked file", 5, alpha + pick_f02 + kOk, "A:/alpha/"},
      {"mode 2 with a picked file", 2, alpha + pick_f02 + kOk, "A:/alpha/f02.txt"},
      {"mode 1 with a picked file", 1, alpha + pick_f02 + kOk, "A:/alpha/f02.txt"},
      {"mode 1 without a name", 1, alpha + kOk, "A:/alpha/"},
      {"Enter is OK", 2, alpha + pick_f02 + "key Enter\n", "A:/alpha/f02.txt"},
      {"Abbruch", 2, alpha + pick_f02 + kCancel, ""},
      {"Esc", 2, alpha + pick_f02 + "key Esc\n", ""},
      {"a typed name", 2, alpha + kNameInput + "type Übung.txt\nkey Enter\n" + kOk, "A:/alpha/Übung.txt"},
      {"Esc while typing keeps the name", 2, alpha + pick_f02 + kNameInput + "type neu\nkey Esc\n" + kOk,
       "A:/alpha/f02.txt"},
      {"the real name of a file", 1, kDriveA + Click(kFileX, LineY(0)) + kOk, "A:/Preis€.txt"},
      {"a directory of drive C", 5, Click(kDirX, LineY(3)) + kOk, tree.path + "alpha/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoxRun b = Run(c.mode, c.script);
    EXPECT_TRUE(b.returned);
    EXPECT_EQ(b.chosen, c.chosen);
    EXPECT_EQ(b.cwd, tree.path);
  }
  // The picked or typed name is shown in the name field.
  EXPECT_EQ(Cp437ToUtf8(TextAt(Run(2, alpha + pick_f02).screen, 185, 228, 13)), "f02.txt");
  EXPECT_EQ(Cp437ToUtf8(TextAt(Run(2, alpha + kNameInput + "type Übung.txt\nkey Enter\n").screen, 185, 228, 13)),
            "Übung.txt");
}

TEST_F(FileBoxTest, ClosingPutsBackTheDirectoryAndTheScreen) {
  const std::string start = tree.path + "beta/";
  for (const std::string& close : {kOk, kCancel, std::string("key Esc\n")}) {
    // Browsed deep into another drive and back to drive C's root.
    BoxRun b = Run(2, kDriveA + Click(kDirX, LineY(0)) + Click(kDirX, LineY(3)) + Click(kDirX, LineY(3)) +
                          Click(kDriveX, LineY(2)) + close,
                   start);
    EXPECT_TRUE(b.returned);
    EXPECT_EQ(b.cwd, start);
    for (int y = 95; y < 280; y += 5)
      for (int x = 160; x < 475; x += 5) ASSERT_EQ(b.screen.Pixel(x, y), 3) << x << "," << y;
    EXPECT_FALSE(KitAreaActive(84));
    EXPECT_FALSE(KitAreaActive(90));
  }
}

TEST_F(FileBoxTest, ADriveThatIsNotReadyChangesNothing) {
  const std::string alpha = kDriveA + Click(kDirX, LineY(0));
  BoxRun b = Run(5, alpha + Repeat(Click(kFileBarX, 190), 2) + Click(kDriveX, LineY(1)));
  EXPECT_EQ(PathShown(b), "A:/alpha/");
  EXPECT_EQ(Files(b), FileRange(1, 8));  // read again from the start
  EXPECT_FALSE(b.returned);
}

// Long names stay in their fields: a list line cut with "~" as its last
// character, a picked name shortened like the path line, the caption beside
// the name field left whole.
TEST_F(FileBoxTest, LongNamesAreCutToTheirListsAndFields) {
  fs::create_directories(tree.path + "lang/Rezepte2023");
  for (const char* f : {"Rezepte2023.txt", "Rezepte2024.txt", "Rezepte.txt", "genau12zeich"})
    WriteBytes(tree.path + "lang/" + f, "x");
  const std::string lang = kDriveA + Click(kDirX, LineY(2));
  BoxRun b = Run(2, lang + Click(kFileX, LineY(2)));
  ASSERT_EQ(PathShown(b), "A:/lang/");
  EXPECT_EQ(Dirs(b), (std::vector<std::string>{"..", ".", "..", "Rezepte~"}));
  EXPECT_EQ(Files(b), (std::vector<std::string>{"Rezepte.txt", "Rezepte2023~", "Rezepte2024~", "genau12zeich"}));
  EXPECT_EQ(TextAt(b.screen, 185, 228, 13), "Rez.....4.txt");
  EXPECT_TRUE(TextDrawnAt(b.screen, 315, 228, 8, 15, "Filename Input"));
  for (int x = 291; x <= 456; ++x)
    for (int y = 228; y < 236; ++y) ASSERT_NE(b.screen.Pixel(x, y), 0) << x << "," << y;
  // The whole name is the one chosen.
  EXPECT_EQ(Run(2, lang + Click(kFileX, LineY(2)) + kOk).chosen, "A:/lang/Rezepte2024.txt");
}

TEST(ShortenToField, KeepsTheHeadAndTheTail) {
  const struct {
    std::string text;
    size_t chars;
    std::string shown;
  } cases[] = {
      {"/tmp/kurz/", 33, "/tmp/kurz/"},
      {std::string(33, 'x'), 33, std::string(33, 'x')},
      {"/tmp/ein/sehr/langer/pfad/mit/vielen/teilen/name/", 33, "/tm.....d/mit/vielen/teilen/name/"},
      {"Rezepte2024.txt", 13, "Rez.....4.txt"},
      {"abcdefghij", 5, "abcde"},  // too narrow for the gap: cut
  };
  for (const auto& c : cases) {
    std::string shown = ShortenToField(c.text, c.chars);
    EXPECT_EQ(shown, c.shown) << c.text;
    EXPECT_LE(shown.size(), c.chars) << c.text;
  }
}

TEST_F(FileBoxTest, ALongPathIsShortenedInTheMiddle) {
  const std::string start = tree.path + "alpha/gamma/tief/";
  ASSERT_GT(start.size(), 33u);
  BoxRun b = Run(5, "", start);
  EXPECT_EQ(PathShown(b), start.substr(0, 3) + "....." + start.substr(start.size() - 25));
  BoxRun up = Run(5, Click(kDirX, LineY(0)), start);
  std::string parent = tree.path + "alpha/gamma/";
  EXPECT_EQ(PathShown(up), parent.size() > 33 ? parent.substr(0, 3) + "....." + parent.substr(parent.size() - 25)
                                              : parent);
}

}  // namespace
