// The graphics kit on screen memory: areas, frames, captions, text cells,
// the input line, scrolling, copying, shading and saved regions.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "host/host.h"
#include "host/script_host.h"
#include "kit/areas.h"
#include "kit/input.h"
#include "kit/input_line.h"
#include "kit/machine.h"
#include "kit/regions.h"
#include "kit/screen.h"
#include "kit/text.h"

namespace {

// A host that hands out queued keys; an empty string in the queue is one
// poll that finds nothing. Idle advances the clock and ends the run when the
// queue is used up, as the scripted host does.
class KeyHost : public QuietHost {
 public:
  KeyHost() { clock_ = 1000; }
  std::deque<std::string> keys;
  int mouse_x = 0, mouse_y = 0;
  int presents = 0;
  std::vector<bool> pointer_calls;
  std::function<void()> on_idle;

  bool HasMouse() override { return true; }
  void Present(const uint8_t*, const Rgb*) override { ++presents; }
  bool NextKey(std::string& key) override {
    if (keys.empty()) return false;
    key = keys.front();
    keys.pop_front();
    return !key.empty();
  }
  int MouseX() override { return mouse_x; }
  int MouseY() override { return mouse_y; }
  void SetPointerVisible(bool visible) override { pointer_calls.push_back(visible); }
  void Idle(int) override {
    clock_ += 100;
    if (on_idle) on_idle();
    if (keys.empty()) throw ScriptEnd();
  }
  uint64_t Millis() override { return clock_; }
};

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHost(&host);
    KitInit();
  }
  void TearDown() override { SetHost(nullptr); }

  static int Px(int x, int y) { return KitScreen().pixels[y][x]; }
  static void FillAll(int colour) { KitFillBox(0, 0, kScreenWidth - 1, kVideoHeight - 1, colour); }
  // A pattern that differs in every pixel of a row and from row to row.
  static void Pattern(int y1, int y2) {
    for (int y = y1; y <= y2; ++y)
      for (int x = 0; x < kScreenWidth; ++x) KitPset(x, y, (x * 7 + y * 3) % 16);
  }
  static std::vector<uint8_t> Rows(int y1, int y2) {
    const auto& p = KitScreen().pixels;
    return std::vector<uint8_t>(&p[y1][0], &p[y2][0] + kScreenWidth);
  }
  // The characters of a run of cells, 0 for blank or unmatched ones.
  static std::vector<int> Cells(int row, int col, int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(KitReadCell(row, col + i));
    return v;
  }

  KeyHost host;
};

// ---- mouse areas -----------------------------------------------------------

TEST_F(KitTest, AreaLookupTakesLowestActiveIdWithEdgesInside) {
  KitDefineArea(50, 40, 10, 20, 3, 7);    // corners given reversed
  KitDefineArea(30, 30, 100, 100, 4, 5);  // overlaps area 7 at (30..50, 30..40)
  struct Case { int x, y, area; } cases[] = {
      {10, 20, 7}, {50, 40, 5}, {50, 20, 7}, {10, 40, 7}, {9, 20, -1}, {51, 25, -1},
      {10, 41, -1}, {40, 35, 5}, {100, 100, 5}, {101, 100, -1}, {20, 30, 7},
  };
  for (const Case& c : cases) {
    host.mouse_x = c.x;
    host.mouse_y = c.y;
    EXPECT_EQ(KitMouseArea(), c.area) << c.x << "," << c.y;
  }
  KitDisableArea(5);
  host.mouse_x = 40;
  host.mouse_y = 35;
  EXPECT_EQ(KitMouseArea(), 7);
  host.mouse_x = 90;
  EXPECT_EQ(KitMouseArea(), -1);
  KitEnableArea(5);
  EXPECT_EQ(KitMouseArea(), 5);
}

TEST_F(KitTest, EnableOnlyRevivesDefinedAreasAndSelectNeedsActive) {
  KitEnableArea(12);
  EXPECT_FALSE(KitAreaActive(12));
  KitDefineArea(0, 0, 9, 9, 1, 12);
  KitDefineArea(20, 20, 29, 29, 2, 13);  // now current
  KitDisableArea(12);
  EXPECT_FALSE(KitAreaActive(12));
  EXPECT_TRUE(KitAreaActive(13));
  KitSelectArea(12);  // inactive: the current rectangle stays area 13's
  KitSetFrameColors(8, 6, 15, 0);
  KitDrawFrame(0);
  EXPECT_EQ(Px(25, 25), 6);
  EXPECT_EQ(Px(5, 5), 0);
  KitEnableArea(12);
  EXPECT_TRUE(KitAreaActive(12));
  KitSelectArea(12);
  KitDrawFrame(0);
  EXPECT_EQ(Px(5, 5), 6);
  // Ids outside 0..99 are no areas.
  KitDefineArea(0, 0, 639, 349, 1, 100);
  KitDefineArea(0, 0, 639, 349, 1, -1);
  EXPECT_FALSE(KitAreaActive(100));
  host.mouse_x = host.mouse_y = 300;
  EXPECT_EQ(KitMouseArea(), -1);
}

TEST_F(KitTest, InitClearsAreasRegionsAndScreen) {
  KitDefineArea(0, 0, 9, 9, 1, 3);
  KitSaveRect(0, 0, 9, 9);
  KitFillBox(0, 0, 9, 9, 5);
  KitScreen().palette[2] = {1, 2, 3};
  KitInit();
  EXPECT_FALSE(KitAreaActive(3));
  KitEnableArea(3);
  EXPECT_FALSE(KitAreaActive(3));
  EXPECT_EQ(KitSavedRegions(), 0);
  EXPECT_EQ(Px(5, 5), 0);
  EXPECT_EQ(KitScreen().palette[2].g, kEgaPalette[2].g);
  EXPECT_EQ(kEgaPalette[14].r, 0xFF);
  EXPECT_EQ(kEgaPalette[6].g, 0x55);  // brown, not dark yellow
}

// ---- frames and buttons ----------------------------------------------------

// The styles on the rectangle (4,2)-(15,11), shown with a margin of one
// pixel: S shadow, F face, L light, O outline, . untouched.
struct FrameCase {
  int style;
  std::vector<std::string> art;
};

const FrameCase kFrameCases[] = {
    {0, {"..............", ".FFFFFFFFFFFF.", ".FFFFFFFFFFFF.", ".FFFFFFFFFFFF.",
         ".FFFFFFFFFFFF.", ".FFFFFFFFFFFF.", ".FFFFFFFFFFFF.", ".FFFFFFFFFFFF.",
         ".FFFFFFFFFFFF.", ".FFFFFFFFFFFF.", ".FFFFFFFFFFFF.", ".............."}},
    {1, {"..............", ".OOOOOOOOOOOO.", ".OLLLLLLLLSSO.", ".OLFFFFFFFSSO.",
         ".OLFFFFFFFSSO.", ".OLFFFFFFFSSO.", ".OLFFFFFFFSSO.", ".OLFFFFFFFSSO.",
         ".OSSSSSSSSSSO.", ".OSSSSSSSSSSO.", ".OOOOOOOOOOOO.", ".............."}},
    {3, {"..............", ".FFFFFFFFFFFF.", ".FFFFFFFFFFFF.", ".FFSSSSSSSSFF.",
         ".FFSFFFFFFLFF.", ".FFSFFFFFFLFF.", ".FFSFFFFFFLFF.", ".FFSFFFFFFLFF.",
         ".FFSLLLLLLLFF.", ".FFFFFFFFFFFF.", ".FFFFFFFFFFFF.", ".............."}},
    {4, {"..............", ".FFFFFFFFFFFF.", ".FFFFFFFFFFFF.", ".FFFFFFFFFFFF.",
         ".FFFSSSSSSFFF.", ".FFFSSSSSLFFF.", ".FFFSSLLLLFFF.", ".FFFSLLLLLFFF.",
         ".FFFFFFFFFFFF.", ".FFFFFFFFFFFF.", ".FFFFFFFFFFFF.", ".............."}},
    {13, {"..............", ".SSSSSSSSSSSF.", ".SLLLLLLLLLSL.", ".SLFFFFFFFFSL.",
          ".SLFFFFFFFFSL.", ".SLFFFFFFFFSL.", ".SLFFFFFFFFSL.", ".SLFFFFFFFFSL.",
          ".SLFFFFFFFFSL.", ".SSSSSSSSSSSL.", ".FLLLLLLLLLLL.", ".............."}},
};

TEST_F(KitTest, FrameStylesPixelExact) {
  for (const FrameCase& c : kFrameCases) {
    FillAll(9);
    KitSetFrameColors(1, 2, 3, 4);
    KitDefineArea(15, 11, 4, 2, 0, 1);
    KitDrawFrame(c.style);
    for (int row = 0; row < static_cast<int>(c.art.size()); ++row) {
      std::string got;
      for (int col = 0; col < 14; ++col) {
        int p = Px(3 + col, 1 + row);
        got += p == 9 ? '.' : p >= 1 && p <= 4 ? "SFLO"[p - 1] : '?';
      }
      EXPECT_EQ(got, c.art[row]) << "style " << c.style << " row " << row;
    }
  }
}

TEST_F(KitTest, FrameSchemesChangeShadowFaceLightOnly) {
  KitSetFrameColors(8, 7, 15, 5);
  KitFrameScheme(1);
  KitDefineArea(10, 10, 30, 30, 0, 1);
  KitDrawFrame(1);
  EXPECT_EQ(Px(10, 10), 5);  // outline kept
  EXPECT_EQ(Px(11, 11), 7);  // light
  EXPECT_EQ(Px(20, 20), 9);  // face
  EXPECT_EQ(Px(29, 29), 1);  // shadow
  KitFrameScheme(4);
  KitDrawFrame(1);
  EXPECT_EQ(Px(10, 10), 5);
  EXPECT_EQ(Px(11, 11), 15);
  EXPECT_EQ(Px(20, 20), 7);
  EXPECT_EQ(Px(29, 29), 8);
}

TEST_F(KitTest, ButtonCaptionIsCentredInTheCurrentColour) {
  struct Case {
    int x1, y1, x2, y2, font, size;
    std::string text;
    int x, y;  // where the caption's first cell lands
  } cases[] = {
      {100, 50, 199, 65, 3, 8, "AB", 142, 54},
      {100, 50, 200, 66, 3, 8, "AB", 142, 54},   // odd remainders round down
      {100, 50, 200, 67, 3, 8, "QUIT", 134, 55},
      {10, 10, 28, 29, 2, 14, "ABCD", 4, 13},    // wider than the button
      {320, 2, 632, 16, 3, 8, "Thema: X", 444, 5},
  };
  for (const Case& c : cases) {
    KitInit();
    KitDefineArea(c.x1, c.y1, c.x2, c.y2, 12, 3);
    KitDrawButton(0, c.font, c.size, c.text);
    std::vector<uint8_t> drawn = Rows(0, 99);
    KitInit();
    KitDefineArea(c.x1, c.y1, c.x2, c.y2, 12, 3);
    KitDrawFrame(0);
    KitTextOut(c.y, c.x, 12, c.font, c.size, c.text);
    EXPECT_EQ(drawn, Rows(0, 99)) << c.text << " in " << c.x1 << "," << c.y1;
  }
}

// ---- text, cells and read-back ---------------------------------------------

TEST_F(KitTest, AllGlyphsDifferExceptTheBlanks) {
  struct Font { const uint8_t* (*glyph)(int); int height; } fonts[] = {
      {KitGlyph8x14, 14}, {KitGlyph8x8, 8}};
  for (const Font& f : fonts) {
    for (int a = 0; a < 256; ++a) {
      bool blank = a == 0 || a == 32 || a == 255;
      bool empty = true;
      for (int r = 0; r < f.height; ++r) empty = empty && f.glyph(a)[r] == 0;
      EXPECT_EQ(empty, blank) << "code " << a << " height " << f.height;
      for (int b = a + 1; b < 256 && !blank; ++b)
        EXPECT_NE(std::memcmp(f.glyph(a), f.glyph(b), f.height), 0)
            << a << " and " << b << " height " << f.height;
    }
  }
}

TEST_F(KitTest, CodePageGlyphsAreTheCodePage437Ones) {
  // Cent 155, yen 157 and the right guillemet 175 differ from the
  // Nordic code page; pound 156 and o-slash's place 155 must not be mixed up.
  const uint8_t* cent = KitGlyph8x14(155);
  const uint8_t* guillemet = KitGlyph8x14(175);
  EXPECT_NE(std::memcmp(cent, KitGlyph8x14('o'), 14), 0);
  EXPECT_EQ(guillemet[6] & 0xF0, 0x60);  // ">>" has two strokes in the middle row
  EXPECT_NE(std::memcmp(KitGlyph8x14(157), KitGlyph8x14('Y'), 14), 0);
  int set = 0;
  for (int r = 0; r < 14; ++r) set += KitGlyph8x14(157)[r] != 0;
  EXPECT_GE(set, 7);
}

TEST_F(KitTest, EveryCodeReadsBackInEveryColour) {
  for (int fg : {1, 7, 9, 14, 15}) {
    KitInit();
    KitTextColor(fg, 0);
    for (int c = 0; c < 256; ++c) KitPrintCell(1 + c / 80, 1 + c % 80, std::string(1, static_cast<char>(c)));
    for (int c = 0; c < 256; ++c) {
      int expected = (c == 0 || c == 32 || c == 255) ? 0 : c;
      ASSERT_EQ(KitReadCell(1 + c / 80, 1 + c % 80), expected) << "code " << c << " colour " << fg;
    }
  }
}

TEST_F(KitTest, PrintAtDrawsGlyphPixelsOnlyAndReadsBack) {
  KitFillBox(0, 14, 639, 27, 2);
  KitPrintAt(2, 5, 15, "Mx");
  EXPECT_EQ(KitReadCell(2, 5), 219);  // the box is set all over: a full block
  // Untouched pixels keep the box colour, set ones take the text colour.
  const uint8_t* m = KitGlyph8x14('M');
  for (int r = 0; r < 14; ++r)
    for (int b = 0; b < 8; ++b)
      EXPECT_EQ(Px(32 + b, 14 + r), (m[r] & (0x80 >> b)) ? 15 : 2);
  KitInit();
  KitPrintAt(2, 5, 14, "Mx");
  EXPECT_EQ(Cells(2, 4, 4), (std::vector<int>{0, 'M', 'x', 0}));
}

TEST_F(KitTest, CellUnderTheCursorBoxReadsZeroAndComesBack) {
  KitTextColor(15, 0);
  KitPrintCell(5, 2, "Ab ");
  EXPECT_EQ(Cells(5, 2, 3), (std::vector<int>{'A', 'b', 0}));
  for (int col : {2, 4}) {  // over a letter and over a blank
    int x = (col - 1) * 8, y = 4 * 14;
    int under = KitReadCell(5, col);
    KitFillBox(x, y + 1, x + 7, y + 13, 2);
    KitPrintAt(5, col, 15, std::string(1, static_cast<char>(under ? under : ' ')));
    EXPECT_EQ(KitReadCell(5, col), 0) << col;
    KitPrintCell(5, col, " ");
    KitPrintAt(5, col, 15, std::string(1, static_cast<char>(under ? under : ' ')));
    EXPECT_EQ(KitReadCell(5, col), under) << col;
  }
}

TEST_F(KitTest, WrittenBlankClearsTheCell) {
  KitTextColor(14, 0);
  KitPrintCell(3, 10, "XYZ");
  KitPrintCell(3, 11, " ");
  EXPECT_EQ(Cells(3, 10, 3), (std::vector<int>{'X', 0, 'Z'}));
  for (int y = 28; y < 42; ++y)
    for (int x = 80; x < 88; ++x) EXPECT_EQ(Px(x, y), 0);
  // Cells beyond the screen's edge are cut off, not wrapped.
  KitPrintCell(1, 79, "abc");
  EXPECT_EQ(Cells(1, 79, 2), (std::vector<int>{'a', 'b'}));
  EXPECT_EQ(KitReadCell(2, 1), 0);
  EXPECT_EQ(KitReadCell(1, 81), 0);
  EXPECT_EQ(KitReadCell(0, 1), 0);
}

TEST_F(KitTest, TextOutUsesBothFonts) {
  KitTextOut(100, 20, 11, 3, 8, "W");
  KitTextOut(200, 20, 11, 2, 14, "W");
  const uint8_t* w8 = KitGlyph8x8('W');
  const uint8_t* w14 = KitGlyph8x14('W');
  for (int r = 0; r < 14; ++r)
    for (int b = 0; b < 8; ++b) {
      int expect8 = r < 8 && (w8[r] & (0x80 >> b)) ? 11 : 0;
      EXPECT_EQ(Px(20 + b, 100 + r), expect8);
      EXPECT_EQ(Px(20 + b, 200 + r), (w14[r] & (0x80 >> b)) ? 11 : 0);
    }
  // Drawing across the right edge clips.
  KitTextOut(0, 636, 11, 2, 14, "WW");
  EXPECT_EQ(Px(0, 1), 0);
}

// ---- input line ------------------------------------------------------------

struct InputCase {
  std::vector<std::string> keys;
  int maxlen;
  std::string result;
  size_t keys_left;
};

TEST_F(KitTest, InputLineKeys) {
  const std::string esc(1, 27), bs(1, 8), enter(1, 13), left = std::string("\0K", 2);
  const InputCase cases[] = {
      {{"a", "b", "c", enter}, 60, "abc", 0},
      {{"a", "", "b", esc}, 60, esc, 0},
      {{esc}, 60, esc, 0},
      {{enter}, 60, "", 0},
      {{"a", "b", "c", bs, "d", enter}, 60, "abd", 0},
      {{bs, bs, "x", enter}, 60, "x", 0},
      {{"a", left, "b", std::string("\0;", 2), enter}, 60, "ab", 0},
      {{"a", "\t", "b", enter}, 60, "a\tb", 0},  // Tab is a character here
      {{"\t", "\t", "x"}, 2, "\t\t", 1},          // and counts toward maxlen
      {{"a", "b", "c", "d", "e"}, 3, "abc", 2},    // ends by itself at maxlen
      {{"\x84", "\xE1", enter}, 60, "\x84\xE1", 0},  // umlauts as typed
  };
  for (const InputCase& c : cases) {
    KitInit();
    KitFillBox(0, 280, 639, 300, 4);
    std::vector<uint8_t> before = Rows(270, 310);
    host.keys.assign(c.keys.begin(), c.keys.end());
    std::string got = KitInputLine(21, 10, 4 ^ 15, c.maxlen, kInputAnyCharacter, " ");
    EXPECT_EQ(got, c.result);
    EXPECT_EQ(host.keys.size(), c.keys_left);
    EXPECT_EQ(Rows(270, 310), before) << "the input line leaves no trace";
  }
}

TEST_F(KitTest, InputLineShowsPromptTextAndBlinkingCursor) {
  std::vector<std::vector<int>> seen;
  host.on_idle = [&] { seen.push_back(Cells(3, 5, 6)); };
  host.keys = {"a", "b", "", "", "", "", "", "", std::string(1, 8), "", std::string(1, 13)};
  EXPECT_EQ(KitInputLine(3, 5, 15, 10, kInputAnyCharacter, "P:"), "a");
  ASSERT_GE(seen.size(), 7u);
  bool cursor_shown = false, cursor_hidden = false;
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(std::vector<int>(seen[i].begin(), seen[i].begin() + 4),
              (std::vector<int>{'P', ':', 'a', 'b'}));
    (seen[i][4] == '_' ? cursor_shown : cursor_hidden) = true;
    EXPECT_TRUE(seen[i][4] == '_' || seen[i][4] == 0);
  }
  EXPECT_TRUE(cursor_shown);
  EXPECT_TRUE(cursor_hidden);
  // After Backspace the cursor stands where "b" was.
  EXPECT_EQ(seen.back()[3], '_');
  EXPECT_EQ(seen.back()[4], 0);
}

TEST_F(KitTest, InputLineShowsATabAsItsGlyph) {
  std::vector<int> shown;
  host.on_idle = [&] { shown = Cells(3, 5, 3); };
  host.keys = {"\t", "", std::string(1, 13)};
  EXPECT_EQ(KitInputLine(3, 5, 15, 10, kInputAnyCharacter, ">"), "\t");
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1], '\t');
}

// ---- scrolling, copying, shading, saved regions ----------------------------

TEST_F(KitTest, ScrollMovesTheCurrentRectangleAndFillsWithTheColour) {
  for (int dir : {-1, 1}) {
    KitInit();
    Pattern(0, 120);
    std::vector<uint8_t> before = Rows(0, 120);
    KitDefineArea(100, 20, 199, 99, 0, 4);
    KitSetColor(7);
    KitSetScrollStep(9);
    if (dir < 0) {
      KitScrollUp(2);
    } else {
      KitScrollDown(2);
    }
    for (int y = 0; y <= 120; ++y)
      for (int x = 0; x < kScreenWidth; ++x) {
        int expect = before[y * kScreenWidth + x];
        bool inside = x >= 100 && x <= 199 && y >= 20 && y <= 99;
        if (inside) {
          int from = y - 18 * dir;
          expect = (from >= 20 && from <= 99) ? before[from * kScreenWidth + x] : 7;
        }
        ASSERT_EQ(Px(x, y), expect) << x << "," << y << " dir " << dir;
      }
  }
  KitSetScrollStep(50);
  KitScrollUp(3);  // more than the rectangle: all freed
  EXPECT_EQ(Px(150, 20), 7);
  EXPECT_EQ(Px(150, 99), 7);
}

TEST_F(KitTest, CopyToInvisibleRowsAndBack) {
  Pattern(36, 295);
  std::vector<uint8_t> work = Rows(36, 295);
  KitCopyRect(0, 36, 639, 295, 0, 400);
  KitFillBox(0, 36, 639, 295, 0);
  KitCopyRect(639, 659, 0, 400, 0, 36);  // corners in any order
  EXPECT_EQ(Rows(36, 295), work);
  // Overlapping copies move the source as it was.
  KitCopyRect(10, 40, 109, 49, 13, 43);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 100; ++x)
      ASSERT_EQ(Px(13 + x, 43 + y), work[(4 + y) * kScreenWidth + 10 + x]);
  // Near the end of the memory only what fits is copied.
  KitCopyRect(600, 36, 639, 95, 620, 800);
  EXPECT_EQ(Px(639, 818), work[18 * kScreenWidth + 619]);
  EXPECT_EQ(Px(620, 800), work[0 * kScreenWidth + 600]);
}

TEST_F(KitTest, ShadeMapsEachColour) {
  const int shade[16] = {0, 0, 0, 0, 0, 0, 0, 8, 0, 1, 2, 3, 4, 5, 6, 7};
  for (int c = 0; c < 16; ++c) KitFillBox(10 * c, 0, 10 * c + 9, 9, c);
  KitFillBox(0, 10, 159, 10, 12);
  KitShadeRect(159, 9, 0, 0);
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(Px(10 * c + 5, 5), shade[c]) << c;
    EXPECT_EQ(Px(10 * c + 5, 10), 12);
  }
  KitShadeRect(-20, -20, 5000, 5000);  // clipped, no harm
  EXPECT_EQ(Px(95, 5), 0);
}

TEST_F(KitTest, SavedRegionsTakeWholeColumnsAndStack) {
  Pattern(0, 818);
  std::vector<uint8_t> original = Rows(0, 818);
  KitSaveRect(53, 40, 13, 20);  // columns 8..55
  KitSaveRect(100, 700, 140, 818);  // in the invisible rows
  EXPECT_EQ(KitSavedRegions(), 2);
  FillAll(5);
  KitRestoreRect(1);  // the older one
  for (int x = 6; x <= 57; ++x) {
    bool saved = x >= 8 && x <= 55;
    EXPECT_EQ(Px(x, 30), saved ? original[30 * kScreenWidth + x] : 5) << x;
  }
  EXPECT_EQ(Px(30, 19), 5);
  EXPECT_EQ(Px(30, 41), 5);
  EXPECT_EQ(Px(120, 750), 5);
  KitRestoreRect(0);
  EXPECT_EQ(Px(96, 818), original[818 * kScreenWidth + 96]);
  EXPECT_EQ(Px(143, 700), original[700 * kScreenWidth + 143]);
  EXPECT_EQ(Px(144, 700), 5);
  // Restoring keeps the region until it is dropped.
  EXPECT_EQ(KitSavedRegions(), 2);
  KitDropRect(0);
  FillAll(5);
  KitRestoreRect(0);
  EXPECT_EQ(Px(20, 30), original[30 * kScreenWidth + 20]);
  EXPECT_EQ(Px(120, 750), 5);
  KitDropRect(0);
  EXPECT_EQ(KitSavedRegions(), 0);
  KitRestoreRect(0);
  KitDropRect(0);
  KitRestoreRect(3);
  EXPECT_EQ(KitSavedRegions(), 0);
  EXPECT_EQ(Px(20, 30), original[30 * kScreenWidth + 20]);
}

TEST_F(KitTest, NestedPopUpsRestoreTheScreenBelowEach) {
  Pattern(0, 349);
  std::vector<uint8_t> screen = Rows(0, 349);
  KitSaveRect(50, 280, 585, 327);   // a panel
  KitFillBox(55, 280, 590, 322, 2);
  std::vector<uint8_t> with_panel = Rows(0, 349);
  KitSaveRect(195, 100, 460, 205);  // a box over it
  KitFillBox(200, 100, 460, 200, 7);
  KitRestoreRect(0);
  KitDropRect(0);
  EXPECT_EQ(Rows(0, 349), with_panel);
  KitRestoreRect(0);
  KitDropRect(0);
  EXPECT_EQ(Rows(0, 349), screen);
}

// ---- plain drawing and the host ---------------------------------------------

TEST_F(KitTest, FillAndLineClipToTheMemory) {
  KitFillBox(700, 900, -10, 810, 6);
  EXPECT_EQ(Px(0, 810), 6);
  EXPECT_EQ(Px(639, 818), 6);
  EXPECT_EQ(Px(0, 809), 0);
  KitLine(-50, 5, 700, 5, 3);
  EXPECT_EQ(Px(0, 5), 3);
  EXPECT_EQ(Px(639, 5), 3);
  KitLine(10, 20, 13, 23, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Px(10 + i, 20 + i), 4);
  EXPECT_EQ(Px(11, 20), 0);
  KitPset(-1, -1, 4);
  KitPset(640, 0, 4);
  EXPECT_EQ(Px(0, 0), 0);
}

TEST_F(KitTest, InkeyPresentsChangesThenIdles) {
  host.keys = {"", "", "x"};
  host.presents = 0;
  KitFillBox(0, 0, 5, 5, 3);
  EXPECT_EQ(KitInkey(), "");
  EXPECT_EQ(host.presents, 1);
  EXPECT_FALSE(KitScreen().dirty);
  EXPECT_EQ(KitInkey(), "");
  EXPECT_EQ(host.presents, 1);  // nothing new to show
  EXPECT_EQ(KitInkey(), "x");
  KitPset(1, 1, 2);
  KitPause(100);
  EXPECT_EQ(host.presents, 2);
}

TEST_F(KitTest, PointerIsASwitchNotACounter) {
  host.pointer_calls.clear();
  KitMouseShow();
  KitMouseShow();
  KitMouseHide();
  KitMouseHide();
  KitMouseHide();
  EXPECT_EQ(host.pointer_calls, (std::vector<bool>{true, false}));
  // One show after several hides brings the pointer back.
  KitMouseShow();
  EXPECT_EQ(host.pointer_calls, (std::vector<bool>{true, false, true}));
  KitInit();
  KitMouseShow();
  EXPECT_EQ(host.pointer_calls.back(), true);
  EXPECT_EQ(KitMouseReset(), -1);
  host.mouse_x = 17;
  EXPECT_EQ(KitMouseStatus(2), 17);
}

}  // namespace

// ---- the input primitive ---------------------------------------------------

namespace {

struct Seen {
  KitEvent kind;
  int area;
};

// The events of a scripted run until the script ends; timeouts left out,
// a run of held events counted as one entry with its length.
struct InputRun {
  std::vector<Seen> events;
  std::vector<int> held_runs;
  uint64_t millis = 0;
};

InputRun RunInput(const std::string& script, KitTrigger trigger) {
  ScriptHost host(script);
  SetHost(&host);
  KitInit();
  KitDefineArea(KitRect{100, 100, 199, 149}, 0, 5);
  KitDefineArea(KitRect{0, 0, 639, 349}, 0, 9);  // the rest of the screen
  static constexpr KitKeyArea kKeys[] = {{13, 7}, {'q', 8}, {KitScan(80), 6}};
  KitInputMap map{kKeys, trigger};
  InputRun run;
  try {
    for (int i = 0; i < 100000; ++i) {
      KitInput in = KitNextInput(map);
      if (in.kind == KitEvent::kTimeout) continue;
      if (in.kind == KitEvent::kHeld && !run.events.empty() && run.events.back().kind == KitEvent::kHeld) {
        ++run.held_runs.back();
        continue;
      }
      if (in.kind == KitEvent::kHeld) run.held_runs.push_back(1);
      run.events.push_back({in.kind, in.area});
    }
    ADD_FAILURE() << "the script never ended";
  } catch (const ScriptEnd&) {
  }
  run.millis = host.Millis();
  SetHost(nullptr);
  return run;
}

std::string Show(const std::vector<Seen>& events) {
  static const char* const kNames[] = {"key", "press", "held", "release", "timeout"};
  std::string s;
  for (const Seen& e : events) s += std::string(kNames[int(e.kind)]) + ":" + std::to_string(e.area) + " ";
  return s;
}

}  // namespace

TEST(KitInput, EventsAndTheirAreas) {
  using K = KitEvent;
  const struct Case {
    const char* what;
    const char* script;
    KitTrigger trigger;
    std::vector<Seen> want;
  } cases[] = {
      {"keys through the table; an unknown key has no area",
       "key Enter\ntype Qq\nkey Down Up\n", KitTrigger::kHeld,
       {{K::kKey, 7}, {K::kKey, -1}, {K::kKey, 8}, {K::kKey, 6}, {K::kKey, -1}}},
      {"a click on an area and one beside it",
       "mouse on\nclick 150 120\nclick 300 300\n", KitTrigger::kHeld,
       {{K::kPress, 5}, {K::kHeld, 5}, {K::kRelease, 5}, {K::kPress, 9}, {K::kHeld, 9}, {K::kRelease, 9}}},
      {"a press is reported once when only presses count",
       "mouse on\nclick 150 120\nkey Enter\n", KitTrigger::kPress,
       {{K::kPress, 5}, {K::kRelease, 5}, {K::kKey, 7}}},
      {"keys wait for the release of a held button",
       "mouse on\nmove 150 120\npress\nkey Enter\nwait 100\nrelease\n", KitTrigger::kHeld,
       {{K::kPress, 5}, {K::kHeld, 5}, {K::kRelease, 5}, {K::kKey, 7}}},
      {"keys come through while a counted press is held",
       "mouse on\nmove 150 120\npress\nkey Enter\nwait 100\nrelease\n", KitTrigger::kPress,
       {{K::kPress, 5}, {K::kKey, 7}, {K::kRelease, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputRun run = RunInput(c.script, c.trigger);
    EXPECT_EQ(Show(run.events), Show(c.want));
  }
}

TEST(KitInput, ButtonDownBeforeTheScreenIsNoPressWhenOnlyPressesCount) {
  ScriptHost host("mouse on\nmove 150 120\npress\nwait 50\nrelease\nclick 150 120\n");
  SetHost(&host);
  KitInit();
  KitDefineArea(KitRect{100, 100, 199, 149}, 0, 5);
  host.Idle(20);
  host.Idle(20);  // the button is down before the screen polls
  KitInputMap map{{}, KitTrigger::kPress};
  std::vector<KitEvent> kinds;
  try {
    for (int i = 0; i < 10000; ++i) {
      KitInput in = KitNextInput(map);
      if (in.kind != KitEvent::kTimeout) kinds.push_back(in.kind);
    }
  } catch (const ScriptEnd&) {
  }
  SetHost(nullptr);
  // The first press is held over; its release and the click's press count.
  std::vector<KitEvent> want = {KitEvent::kRelease, KitEvent::kPress, KitEvent::kRelease};
  EXPECT_EQ(kinds, want);
}

TEST(KitInput, HeldPollsArePacedByTheHost) {
  // A click holds the button 100 ms of virtual time; each poll with the
  // button down lets 1 ms pass, so the hold is seen about a hundred times
  // and reading the buttons alone would have spun forever.
  InputRun run = RunInput("mouse on\nclick 150 120\n", KitTrigger::kHeld);
  ASSERT_EQ(run.held_runs.size(), 1u);
  EXPECT_GE(run.held_runs[0], 95);
  EXPECT_LE(run.held_runs[0], 101);
  // A press held through a wait goes on to the release by the polling alone.
  InputRun pressed = RunInput("mouse on\nmove 150 120\npress\nwait 500\nrelease\n", KitTrigger::kHeld);
  EXPECT_EQ(Show(pressed.events), Show({{KitEvent::kPress, 5}, {KitEvent::kHeld, 5}, {KitEvent::kRelease, 5}}));
  EXPECT_GE(pressed.millis, 500u);
}

TEST_F(KitTest, InputShowsThePointerWhileItWaits) {
  // A screen that hid the pointer for drawing still waits with it on.
  static constexpr KitKeyArea kKeys[] = {{'x', 4}};
  KitInputMap map{kKeys};
  for (const std::string key : {"", "x"}) {
    host.keys = {key, "y"};
    KitMouseHide();
    host.pointer_calls.clear();
    KitInput in = KitNextInput(map);
    EXPECT_EQ(host.pointer_calls, (std::vector<bool>{true})) << "key \"" << key << "\"";
    EXPECT_EQ(in.kind, key.empty() ? KitEvent::kTimeout : KitEvent::kKey);
    EXPECT_EQ(in.area, key.empty() ? -1 : 4);
  }
}

TEST(KitInput, AScreenMayReadTheKeysBesideAHeldButton) {
  // The editor acts on the left button and still reads the keys while a
  // button is down: after a held event it asks for the keys next.
  ScriptHost host("mouse on\nmove 150 120\npress right\nkey Enter\nwait 100\nrelease right\n");
  SetHost(&host);
  KitInit();
  KitDefineArea(KitRect{100, 100, 199, 149}, 0, 5);
  KitInputMap map;
  std::vector<std::string> seen;
  try {
    for (int i = 0; i < 10000; ++i) {
      KitInput in = KitNextInput(map);
      if (KitButtonDown(in)) {
        if (seen.empty() || seen.back() != "down") seen.push_back("down");
        EXPECT_EQ(in.buttons, 2);
        map.keys_next = true;
      } else if (in.kind == KitEvent::kKey) {
        seen.push_back("key " + std::to_string(in.key[0]) + (map.buttons ? " held" : " up"));
      } else if (in.kind == KitEvent::kRelease) {
        seen.push_back("release");
      }
    }
  } catch (const ScriptEnd&) {
  }
  SetHost(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"down", "key 13 held", "down", "release"}));
}
