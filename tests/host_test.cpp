// The hosts under the kit: key tables, the scripted host, the printer sink
// and the window's letterbox geometry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "base/run_error.h"
#include "deadline.h"
#include "harness.h"
#include "host/script_host.h"
#include "window/sdl_host.h"
#include "window/sdl_keys.h"

namespace {

// A host owns a window or a script's state; a copy would free it twice.
static_assert(!std::is_copy_constructible_v<ScriptHost> && !std::is_copy_assignable_v<ScriptHost>);
static_assert(!std::is_move_constructible_v<ScriptHost> && !std::is_move_assignable_v<ScriptHost>);
static_assert(!std::is_copy_constructible_v<Host> && !std::is_move_constructible_v<QuietHost>);

std::string Ext(int scan) { return std::string(1, '\0') + char(scan); }
std::string Byte(int code) { return std::string(1, char(code)); }

std::string Show(const std::string& key) {
  std::string out;
  for (unsigned char c : key) out += std::to_string(int(c)) + " ";
  return out;
}

// ---- keys ------------------------------------------------------------------

struct SdlKeyCase {
  SDL_Keycode sym;
  uint16_t mod;
  std::string pc;
};

TEST(HostKeys, SdlKeysBecomePcCodes) {
  const SdlKeyCase cases[] = {
      {SDLK_RETURN, 0, Byte(13)}, {SDLK_KP_ENTER, 0, Byte(13)}, {SDLK_ESCAPE, 0, Byte(27)},
      {SDLK_TAB, 0, Byte(9)}, {SDLK_BACKSPACE, 0, Byte(8)},
      {SDLK_HOME, 0, Ext(71)}, {SDLK_UP, 0, Ext(72)}, {SDLK_PAGEUP, 0, Ext(73)},
      {SDLK_LEFT, 0, Ext(75)}, {SDLK_RIGHT, 0, Ext(77)}, {SDLK_END, 0, Ext(79)},
      {SDLK_DOWN, 0, Ext(80)}, {SDLK_PAGEDOWN, 0, Ext(81)}, {SDLK_INSERT, 0, Ext(82)},
      {SDLK_DELETE, 0, Ext(83)}, {SDLK_F1, 0, Ext(59)}, {SDLK_F5, 0, Ext(63)}, {SDLK_F10, 0, Ext(68)},
      // Modified keys of the PC keyboard.
      {SDLK_TAB, KMOD_LSHIFT, Ext(15)}, {SDLK_F1, KMOD_LSHIFT, Ext(84)}, {SDLK_F1, KMOD_LCTRL, Ext(94)},
      {SDLK_F10, KMOD_LALT, Ext(113)}, {SDLK_LEFT, KMOD_RCTRL, Ext(115)}, {SDLK_RIGHT, KMOD_LCTRL, Ext(116)},
      {SDLK_UP, KMOD_LSHIFT, Ext(72)}, {SDLK_DELETE, KMOD_LCTRL, Ext(83)},
      // Alt+letter by the letter: U is 22 on every layout, Z and Y keep their letters.
      {SDLK_u, KMOD_LALT, Ext(22)}, {SDLK_a, KMOD_LALT, Ext(30)}, {SDLK_z, KMOD_LALT, Ext(44)},
      {SDLK_y, KMOD_LALT, Ext(21)}, {SDLK_q, KMOD_LALT, Ext(16)}, {SDLK_m, KMOD_LALT | KMOD_LSHIFT, Ext(50)},
      {SDLK_1, KMOD_LALT, Ext(120)}, {SDLK_0, KMOD_LALT, Ext(129)},
      // Ctrl with a letter types no control character.
      {SDLK_a, KMOD_LCTRL, ""}, {SDLK_z, KMOD_RCTRL, ""},
      // Printable keys come as text, not as keys.
      {SDLK_a, 0, ""}, {SDLK_a, KMOD_LSHIFT, ""}, {SDLK_1, 0, ""}, {SDLK_SPACE, 0, ""},
      {SDL_Keycode(0xE4) /* ä */, 0, ""},
      // AltGr types characters (@ is AltGr+Q on a German layout), also as Ctrl+Alt.
      {SDLK_q, KMOD_RALT, ""}, {SDLK_q, KMOD_MODE, ""}, {SDLK_q, KMOD_LCTRL | KMOD_RALT, ""},
      // The keypad: cursor block without NumLock, digits (text) with it.
      {SDLK_KP_8, 0, Ext(72)}, {SDLK_KP_3, 0, Ext(81)}, {SDLK_KP_PERIOD, 0, Ext(83)},
      {SDLK_KP_8, KMOD_NUM, ""}, {SDLK_KP_5, 0, ""},
  };
  for (const SdlKeyCase& c : cases)
    EXPECT_EQ(Show(PcKeyForSdl(c.sym, c.mod)), Show(c.pc)) << "sym " << c.sym << " mod " << c.mod;
}

TEST(HostKeys, TextEventsWithAltOrCtrlAreIgnored) {
  const struct { uint16_t mod; bool wanted; } cases[] = {
      {0, true}, {KMOD_LSHIFT, true}, {KMOD_CAPS | KMOD_NUM, true},
      {KMOD_LALT, false}, {KMOD_LCTRL, false}, {KMOD_RCTRL, false}, {KMOD_LALT | KMOD_LSHIFT, false},
      {KMOD_RALT, true}, {KMOD_MODE, true}, {KMOD_LCTRL | KMOD_RALT, true},
  };
  for (const auto& c : cases) EXPECT_EQ(TextInputWanted(c.mod), c.wanted) << "mod " << c.mod;
}

TEST(HostKeys, ScriptKeyNames) {
  const struct { const char* name; std::string pc; } cases[] = {
      {"Enter", Byte(13)}, {"enter", Byte(13)}, {"ESC", Byte(27)}, {"Tab", Byte(9)},
      {"Backspace", Byte(8)}, {"Space", Byte(32)}, {"F1", Ext(59)}, {"F10", Ext(68)},
      {"Up", Ext(72)}, {"Down", Ext(80)}, {"Left", Ext(75)}, {"Right", Ext(77)},
      {"Home", Ext(71)}, {"End", Ext(79)}, {"PgUp", Ext(73)}, {"PgDn", Ext(81)},
      {"Ins", Ext(82)}, {"Del", Ext(83)},
      {"Alt+U", Ext(22)}, {"alt+u", Ext(22)}, {"Alt+A", Ext(30)}, {"Alt+Z", Ext(44)},
      {"Ctrl+Left", Ext(115)}, {"Shift+Tab", Ext(15)}, {"Shift+F2", Ext(85)},
      // One character: the character itself in code page 437.
      {"a", "a"}, {"A", "A"}, {"3", "3"}, {"+", "+"},
      {"ä", Byte(132)}, {"Ä", Byte(142)}, {"ö", Byte(148)}, {"Ö", Byte(153)},
      {"ü", Byte(129)}, {"Ü", Byte(154)}, {"ß", Byte(225)}, {"é", Byte(130)}, {"§", Byte(21)},
      // Unknown: names, several characters, characters outside the code page.
      {"Foo", ""}, {"ab", ""}, {"€", ""}, {"Alt+", ""}, {"Alt+ä", ""}, {"", ""}, {"Ctrl+A", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(PcKeyForName(c.name)), Show(c.pc)) << c.name;
}

// ---- scripted host ------------------------------------------------------------

// Drains the keys the host has queued.
std::vector<std::string> Keys(ScriptHost& host) {
  std::vector<std::string> keys;
  for (std::string k; host.NextKey(k);) keys.push_back(k);
  return keys;
}

TEST(HostScript, TypedTextBecomesCodePage437OneCharacterPerIdle) {
  ScriptHost host("type äÖß€x y\n");
  std::vector<std::string> keys;
  for (int i = 0; i < 9; ++i) {
    host.Idle(20);
    std::vector<std::string> got = Keys(host);
    ASSERT_EQ(got.size(), 1u) << "idle " << i;
    keys.push_back(got[0]);
  }
  EXPECT_THROW(host.Idle(20), ScriptEnd);
  // The euro sign has no code in the code page: its look-alike is typed.
  const std::vector<std::string> want = {Byte(132), Byte(153), Byte(225), "E", "U", "R", "x", " ", "y"};
  ASSERT_EQ(keys.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(Show(keys[i]), Show(want[i])) << i;
}

TEST(HostScript, TypeKeepsTrailingBlanks) {
  ScriptHost host("type a  \n");
  int n = 0;
  try {
    for (;; ++n) host.Idle(20);
  } catch (const ScriptEnd&) {
  }
  EXPECT_EQ(n, 3);
}

TEST(HostScript, KeysAreFedOneAtATimeInOrder) {
  ScriptHost host("# a comment\n\n  key Enter F10 Alt+U\r\nkey ä\n");
  std::string all;
  for (int i = 0; i < 4; ++i) {
    host.Idle(20);
    std::vector<std::string> got = Keys(host);
    ASSERT_EQ(got.size(), 1u);
    all += got[0];
  }
  EXPECT_EQ(Show(all), Show(Byte(13) + Ext(68) + Ext(22) + Byte(132)));
  EXPECT_THROW(host.Idle(20), ScriptEnd);
}

TEST(HostScript, BadLinesNameTheirLine) {
  const char* bad[] = {
      "bogus",           "key",           "key Foo",        "key Enter Nope", "move 640 0",
      "move 0 350",      "move 1",        "move a b",       "click 1 2 middle", "press up",
      "wait -5",         "wait",          "wait 10 20",     "snap film x.png", "snap screen",
      "printer fail",    "printer fail x", "printer jam",   "mouse maybe",    "time 2024-13-01 10:00:00",
      "time yesterday",  "time 2024-01-01 25:00:00",
  };
  for (const char* line : bad) {
    std::string script = "key Enter\n# fine so far\n" + std::string(line) + "\nkey Esc\n";
    try {
      ScriptHost host(script);
      ADD_FAILURE() << "accepted: " << line;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << line << ": " << e.what();
    }
  }
}

TEST(HostScript, VirtualClock) {
  ScriptHost host("wait 1000\nkey Esc\n");
  uint64_t t0 = host.Millis();
  host.Pause(250);
  EXPECT_EQ(host.Millis(), t0 + 250);
  host.MouseButtons();
  EXPECT_EQ(host.Millis(), t0 + 250);  // reading the buttons takes no time
  host.PollWait();
  EXPECT_EQ(host.Millis(), t0 + 251);  // a paced poll takes a millisecond
  // The wait lets the program idle until 1000 ms have passed, then the key comes.
  int idles = 0;
  std::string key;
  while (!host.NextKey(key)) {
    host.Idle(20);
    ASSERT_LT(++idles, 1000);
  }
  EXPECT_EQ(Show(key), Show(Byte(27)));
  EXPECT_GE(host.Millis(), t0 + 251 + 1000);
  EXPECT_LE(host.Millis(), t0 + 251 + 1000 + 25);
  EXPECT_GT(idles, 40);  // the wait was spent idling in steps of at most 20 ms
}

TEST(HostScript, ClickHoldsTheButtonFor100Ms) {
  ScriptHost host("mouse on\nclick 100 200\nclick 5 6 right\n");
  EXPECT_TRUE(host.HasMouse());
  EXPECT_EQ(host.MouseButtons(), 0);
  host.Idle(20);
  EXPECT_EQ(host.MouseX(), 100);
  EXPECT_EQ(host.MouseY(), 200);
  uint64_t pressed = host.Millis();
  // A loop that waits for the release by polling ends after 100 ms.
  int polls = 0;
  auto poll = [&] { host.PollWait(); return host.MouseButtons(); };
  while (poll() == 1) ASSERT_LT(++polls, 1000);
  EXPECT_EQ(host.MouseButtons(), 0);
  EXPECT_GE(host.Millis(), pressed + 100);
  EXPECT_LE(host.Millis(), pressed + 103);
  host.Idle(20);
  EXPECT_EQ(host.MouseButtons(), 2);
  EXPECT_EQ(host.MouseX(), 5);
  // Idling with the button held lets the release come; only then does the
  // used-up script end the run.
  int idles = 0;
  while (host.MouseButtons() != 0) {
    ASSERT_NO_THROW(host.Idle(20));
    ASSERT_LT(++idles, 20);
  }
  EXPECT_THROW(host.Idle(20), ScriptEnd);
}

TEST(HostScript, PressMoveRelease) {
  ScriptHost host("mouse on\nmove 10 20\npress\nmove 30 40\nrelease\npress right\n");
  const struct { int buttons, x, y; } after[] = {{0, 10, 20}, {1, 10, 20}, {1, 30, 40}, {0, 30, 40}, {2, 30, 40}};
  for (const auto& a : after) {
    host.Idle(20);
    EXPECT_EQ(host.MouseButtons(), a.buttons);
    EXPECT_EQ(host.MouseX(), a.x);
    EXPECT_EQ(host.MouseY(), a.y);
  }
  // A held button without a pending click release does not stop the end.
  EXPECT_THROW(host.Idle(20), ScriptEnd);
}

TEST(HostScript, HeldButtonPollingIsWaitingToo) {
  // A screen that only polls the buttons while one is held must still see
  // the script go on: the wait, the move and the release.
  ScriptHost host("mouse on\nmove 1 1\npress\nwait 500\nmove 9 9\nrelease\nkey a\n");
  host.Idle(20);
  host.Idle(20);
  const uint64_t pressed = host.Millis();
  int polls = 0;
  while (host.PollWait(), host.MouseButtons() != 0) ASSERT_LT(++polls, 100000);
  EXPECT_GE(host.Millis(), pressed + 500);
  EXPECT_EQ(host.MouseX(), 9);
  std::string key;
  EXPECT_FALSE(host.NextKey(key)) << "the key comes at the next wait, not during the hold";
  host.Idle(20);
  EXPECT_TRUE(host.NextKey(key));

  // A script that ends with the button held ends the run from the polling.
  ScriptHost held("mouse on\npress\n");
  held.Idle(20);
  EXPECT_THROW(
      for (int i = 0; i < 1000; ++i) held.PollWait(), ScriptEnd);
  // Reading the buttons alone never waits, feeds a step or ends the run.
  ScriptHost still("mouse on\npress\n");
  still.Idle(20);
  const uint64_t at = still.Millis();
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(still.MouseButtons(), 1);
  EXPECT_EQ(still.Millis(), at);
}

TEST(HostScript, MouseAbsentByDefault) {
  ScriptHost host("key Enter\n");
  EXPECT_FALSE(host.HasMouse());
}

TEST(HostScript, TimeSetsTheWallClockAndRunsWithTheVirtualOne) {
  ScriptHost host("time 2024-03-05 14:30:00\nwait 61000\nkey Esc\n");
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 14;
  tm.tm_min = 30;
  tm.tm_isdst = -1;
  std::time_t want = std::mktime(&tm);
  EXPECT_EQ(host.Now(), want);  // in force before the program first waits
  std::string key;
  while (!host.NextKey(key)) host.Idle(20);
  EXPECT_EQ(host.Now(), want + 61);

  ScriptHost real("key Esc\n");
  EXPECT_LE(std::labs(long(real.Now() - std::time(nullptr))), 2);
}

TEST(HostScript, PrinterFailureAndOutput) {
  ScriptHost host("key a\nprinter fail 25\nkey b\nprinter ok\nkey c\n");
  host.PrintLine("first");
  host.PrintLine("\x84");
  host.PrintEnd({});
  host.Idle(20);
  host.Idle(20);
  try {
    host.PrintLine("lost");
    ADD_FAILURE() << "printing did not fail";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number, 25);
  }
  host.Idle(20);
  host.PrintLine("again");
  host.PrintEnd({});
  host.PrintEnd({});  // an empty job is no job
  EXPECT_EQ(host.Printed(), (std::vector<std::string>{"first", "\x84", "again"}));
  EXPECT_EQ(host.PrintJobs(), 2);
}

TEST(HostScript, PrinterFailFirstHoldsFromTheStart) {
  ScriptHost host("printer fail 57\nkey a\n");
  EXPECT_THROW(host.PrintLine("x"), RunError);
}

TEST(HostScript, SnapshotsAreTakenWhenTheProgramNextWaits) {
  TempDir dir;
  ScriptHost host("key a\nsnap cells cells.txt\nsnap printer printer.txt\nsnap screen sub/screen.png\n"
                  "snap screen screen.png\n", dir.path);
  int calls = 0;
  host.cells_text = [&] { return "row " + std::to_string(++calls) + "\n"; };
  std::vector<uint8_t> pixels(640 * 350);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i % 640) / 40);
  Rgb palette[16];
  for (int i = 0; i < 16; ++i) palette[i] = {uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 3)};

  host.Idle(20);  // feeds the key; nothing written yet
  EXPECT_EQ(calls, 0);
  host.Present(pixels.data(), palette);
  host.PrintLine("Zeile \x94");
  host.PrintLine("");
  host.PrintEnd({});
  // The next wait writes the snapshots; a folder that does not exist is an error.
  mkdir((dir.path + "sub").c_str(), 0755);
  EXPECT_THROW(host.Idle(20), ScriptEnd);
  EXPECT_EQ(ReadBytes(dir.path + "cells.txt"), "row 1\n");
  EXPECT_EQ(ReadBytes(dir.path + "printer.txt"), "Zeile \x94\r\n\r\n");
  EXPECT_EQ(host.LastScreen(), pixels);

  for (const char* name : {"screen.png", "sub/screen.png"}) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir.path + name).c_str())) << name;
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 350u);
    EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_COLORMAP);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    int wrong = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
      const Rgb& c = palette[pixels[i]];
      if (rgb[i * 3] != c.r || rgb[i * 3 + 1] != c.g || rgb[i * 3 + 2] != c.b) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << name;
  }
}

TEST(HostScript, SnapshotFailuresAreReported) {
  TempDir dir;
  ScriptHost no_folder("snap screen missing/x.png\n", dir.path);
  EXPECT_THROW(no_folder.Idle(20), std::runtime_error);
  ScriptHost no_reader("snap cells c.txt\n", dir.path);
  EXPECT_THROW(no_reader.Idle(20), std::runtime_error);
}

// ---- printer sink --------------------------------------------------------------

// Keeps PATH and MERVIK_PRINTER as they were.
class HostPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    const char* printer = std::getenv("MERVIK_PRINTER");
    had_printer_ = printer != nullptr;
    if (printer) old_printer_ = printer;
    unsetenv("MERVIK_PRINTER");
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    if (had_printer_) setenv("MERVIK_PRINTER", old_printer_.c_str(), 1);
    else unsetenv("MERVIK_PRINTER");
  }
  // A stand-in spooler: appends its arguments and its input to files in
  // `dir`, then exits with `status`.
  void FakeLp(const std::string& dir, const std::string& body) {
    std::string lp = dir + "lp";
    WriteBytes(lp, "#!/bin/sh\n" + body + "\n");
    chmod(lp.c_str(), 0755);
    setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
  }
  int Error(PrinterSink& sink, const std::string& line, bool end) {
    try {
      sink.Line(line);
      if (end) sink.End();
    } catch (const RunError& e) {
      return e.number;
    }
    return 0;
  }
  TempDir dir_;
 private:
  std::string old_path_, old_printer_;
  bool had_printer_ = false;
};

TEST_F(HostPrinter, FileGetsRawLinesAppended) {
  std::string file = dir_.path + "printer.out";
  WriteBytes(file, "old\r\n");
  setenv("MERVIK_PRINTER", file.c_str(), 1);
  PrinterSink sink;
  sink.Line("Stichwort \x81\x84");
  sink.Line("");
  sink.End();
  sink.Line("second job");
  sink.End();
  EXPECT_EQ(ReadBytes(file), "old\r\nStichwort \x81\x84\r\n\r\nsecond job\r\n");
}

TEST_F(HostPrinter, FileFailures) {
  PrinterSink sink;
  setenv("MERVIK_PRINTER", (dir_.path + "no/such/dir/out").c_str(), 1);
  EXPECT_EQ(Error(sink, "x", false), 27);
  setenv("MERVIK_PRINTER", dir_.path.c_str(), 1);  // a directory cannot be opened for writing
  EXPECT_EQ(Error(sink, "x", false), 27);
  if (access("/dev/full", W_OK) == 0) {
    setenv("MERVIK_PRINTER", "/dev/full", 1);
    EXPECT_EQ(Error(sink, "x", false), 57);
  }
  // Lines printed before a failure stay printed.
  std::string file = dir_.path + "out";
  setenv("MERVIK_PRINTER", file.c_str(), 1);
  sink.Line("kept");
  setenv("MERVIK_PRINTER", (dir_.path + "gone/out").c_str(), 1);
  EXPECT_EQ(Error(sink, "failed", true), 27);
  EXPECT_EQ(ReadBytes(file), "kept\r\n");
}

// A named pipe as printer: without a reader it is a printer that is off, at
// once; with one, the lines go through it.
TEST_F(HostPrinter, PipeWithoutReaderIsOffAndWithOneGetsTheLines) {
  const std::string fifo = dir_.path + "drucker";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  setenv("MERVIK_PRINTER", fifo.c_str(), 1);
  const ChildRun off = RunInChild([this] {
    PrinterSink sink;
    return std::to_string(Error(sink, "x", true));
  });
  ASSERT_TRUE(off.finished) << "the printout waited for a reader";
  EXPECT_EQ(off.out, "27");
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  PrinterSink sink;
  sink.Line("Seite 1");
  sink.End();
  char got[32] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 9);
  EXPECT_STREQ(got, "Seite 1\r\n");
  close(reader);
}

TEST_F(HostPrinter, SpoolerGetsOneUtf8JobPerPrintoutTitledAndWithoutTrailingBlanks) {
  FakeLp(dir_.path, "printf '[%s]' \"$@\" >> '" + dir_.path + "args'\necho >> '" + dir_.path +
                        "args'\ncat >> '" + dir_.path + "jobs'\necho '--' >> '" + dir_.path +
                        "jobs'\necho 'request id is x'");
  PrinterSink sink;
  sink.Line("MERVIK-Editorausdruck");
  sink.Line("Gr\x81\xe1" "e \x15 1" + std::string(60, ' '));
  sink.Line(std::string("Zelle\0\0", 7));
  sink.End({"Haushalt 12 K\x84se; rm -rf x", {}});
  EXPECT_EQ(ReadBytes(dir_.path + "jobs"), "MERVIK-Editorausdruck\nGrüße § 1\nZelle\n--\n");
  sink.Line("zweiter");
  sink.End();
  sink.End();  // nothing printed: no job
  EXPECT_EQ(ReadBytes(dir_.path + "jobs"), "MERVIK-Editorausdruck\nGrüße § 1\nZelle\n--\nzweiter\n--\n");
  // One argument each, the title too, whatever it holds: no shell between.
  EXPECT_EQ(ReadBytes(dir_.path + "args"),
            "[-t][Haushalt 12 Käse; rm -rf x][-o][cpi=12][-o][lpi=7]\n"
            "[-t][MERVIK][-o][cpi=12][-o][lpi=7]\n");
}

// A spooler that never answers: the handoff ends after its time as printer
// error 27, the window is served all the while, and the spooler is gone.
// A program end while it waits abandons the job the same way.
TEST_F(HostPrinter, ASpoolerThatHangsIsStoppedAfterItsTimeAndTheWindowIsServed) {
  FakeLp(dir_.path, "echo $$ > '" + dir_.path + "pid'\necho 'lp: waiting for the server' >&2\nexec sleep 600");
  auto spooler_gone = [&] {
    const pid_t pid = pid_t(std::atol(ReadBytes(dir_.path + "pid").c_str()));
    return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
  };
  PrinterSink sink(300);
  int served = 0;
  sink.Line("x");
  try {
    sink.End({"T", [&] { ++served; }});
    ADD_FAILURE() << "a hanging spooler was taken as done";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number, 27);
    EXPECT_NE(e.detail.find("took no job within"), std::string::npos) << e.detail;
    EXPECT_NE(e.detail.find("lp: waiting for the server"), std::string::npos) << e.detail;
  }
  EXPECT_GT(served, 1);
  EXPECT_TRUE(spooler_gone());

  PrinterSink waits_long;
  waits_long.Line("y");
  int polls = 0;
  EXPECT_THROW(waits_long.End({"T", [&] {
                 if (++polls == 3) throw ProgramEnd(true);
               }}),
               ProgramEnd);
  EXPECT_TRUE(spooler_gone());
}

TEST_F(HostPrinter, SpoolerFailures) {
  PrinterSink sink;
  // No spooler on the path.
  setenv("PATH", dir_.path.c_str(), 1);
  EXPECT_EQ(Error(sink, "x", true), 27);
  // A spooler that refuses the job: its reason is the error's detail, for the log.
  FakeLp(dir_.path, "cat > /dev/null\necho 'lp: Destination \"pdf\" is not accepting jobs.' >&2\nexit 1");
  try {
    sink.Line("x");
    sink.End();
    ADD_FAILURE() << "a refused job was taken as printed";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number, 27);
    EXPECT_EQ(e.detail, "lp failed: lp: Destination \"pdf\" is not accepting jobs.");
  }
  // A spooler that quits without reading a large job must not end the program.
  FakeLp(dir_.path, "exit 0");
  for (int i = 0; i < 4000; ++i) sink.Line(std::string(78, 'x'));
  int error = 0;
  try {
    sink.End();
  } catch (const RunError& e) {
    error = e.number;
  }
  EXPECT_EQ(error, 27);
  // A failed job is gone: the next one holds only its own lines.
  FakeLp(dir_.path, "cat > '" + dir_.path + "last'");
  sink.Line("neu");
  sink.End();
  EXPECT_EQ(ReadBytes(dir_.path + "last"), "neu\n");
}

// ---- window geometry ------------------------------------------------------------

TEST(HostView, LetterboxKeeps4To3) {
  const struct { int w, h; ViewRect want; } cases[] = {
      {640, 480, {0, 0, 640, 480}},   {1280, 960, {0, 0, 1280, 960}}, {1000, 480, {180, 0, 640, 480}},
      {640, 800, {0, 160, 640, 480}}, {1, 1, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    ViewRect v = LetterboxRect(c.w, c.h);
    EXPECT_EQ(v.x, c.want.x) << c.w << "x" << c.h;
    EXPECT_EQ(v.y, c.want.y) << c.w << "x" << c.h;
    EXPECT_EQ(v.w, c.want.w) << c.w << "x" << c.h;
    EXPECT_EQ(v.h, c.want.h) << c.w << "x" << c.h;
  }
}

TEST(HostView, MouseMapsBackTo640x350) {
  ViewRect v = LetterboxRect(1000, 480);  // 640 x 480 at x 180
  const struct { int wx, wy, x, y; } cases[] = {
      {180, 0, 0, 0},     {819, 479, 639, 349}, {500, 240, 320, 175},
      {0, 0, 0, 0},       {999, 479, 639, 349},  // the black bars clamp to the edge
      {181, 2, 1, 1},     {182, 3, 2, 2},
  };
  for (const auto& c : cases) {
    int x = -1, y = -1;
    WindowToScreen(v, c.wx, c.wy, x, y);
    EXPECT_EQ(x, c.x) << c.wx << "," << c.wy;
    EXPECT_EQ(y, c.y) << c.wx << "," << c.wy;
  }
}

}  // namespace
