// PCX pictures: what the kit writes reads back exactly; damaged and unusual
// files draw what they hold and never reach beyond their data or the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "host/host.h"
#include "kit/pcx.h"
#include "kit/screen.h"

namespace {

// Runs the PCX encoder, decoder and loader against the kit's one global screen. The round-trip
// tests draw a pattern, encode it, call KitInit to clear pixels and palette, then load the file
// and compare, so what matches can only have come from the file. The fixture tests compare
// prepared files with a table of expected size, pattern and palette. The remaining tests feed in
// cut, altered or oversized data and place pictures across the edges of the screen memory.
const std::string kFixtures = std::string(MERVIK_TEST_FIXTURES) + "/pcx/";

class PcxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = MakeNullHost();
    SetHost(host.get());
    KitInit();
  }
  // SetHost was given a bare pointer, so it is cleared here, before the host member is destroyed
  // with the fixture object.
  void TearDown() override { SetHost(nullptr); }

  // Copies the whole pixel array, the rows below the visible screen included. p must stay a
  // reference to the array: sizeof on a pointer would give only the pointer's size.
  static std::vector<uint8_t> Memory() {
    const auto& p = KitScreen().pixels;
    return std::vector<uint8_t>(&p[0][0], &p[0][0] + sizeof p);
  }
  // Fills rows y1 to y2, both included, with colours 0 to 15 that mix runs and single pixels: row
  // 0 starts 0 0 0 1 1 1, row 1 starts 0 1 2 4 5 6. An encoder thus meets repeated and unrepeated
  // bytes.
  static void Busy(int y1, int y2) {
    for (int y = y1; y <= y2; ++y)
      for (int x = 0; x < kScreenWidth; ++x) KitPset(x, y, (x / 3 + y / 5 + (x * y) % 7) % 16);
  }
  static bool SamePalette(const Rgb* a, const Rgb* b) {
    for (int i = 0; i < 16; ++i)
      if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b) return false;
    return true;
  }

  std::unique_ptr<Host> host;
  TempDir dir;
};

TEST_F(PcxTest, EncodedScreenReadsBackWithItsPalette) {
  Busy(0, kScreenHeight - 1);
  // The three channels follow different formulas, so swapped channels would show; entry 15 is 255,
  // 115, 225, still within a byte.
  for (int i = 0; i < 16; ++i)
    KitScreen().palette[i] = {static_cast<uint8_t>(17 * i), static_cast<uint8_t>(250 - 9 * i),
                              static_cast<uint8_t>(i * i)};
  // A full copy, since KitInit below wipes the screen that KitScreen() refers to.
  const ScreenMemory saved = KitScreen();
  const std::string file = dir.path + "screen.pcx";
  WriteBytes(file, KitEncodePcx(saved, kScreenWidth, kScreenHeight));

  KitInit();
  KitLoadPcx(0, 0, file, 0);
  EXPECT_EQ(std::memcmp(KitScreen().pixels, saved.pixels, kScreenWidth * kScreenHeight), 0);
  EXPECT_TRUE(SamePalette(KitScreen().palette, kEgaPalette)) << "flags 0 keep the palette";
  EXPECT_EQ(KitScreen().pixels[kScreenHeight][0], 0) << "nothing below the picture";

  KitInit();
  KitLoadPcx(0, 0, file, 0xC0);
  EXPECT_EQ(std::memcmp(KitScreen().pixels, saved.pixels, kScreenWidth * kScreenHeight), 0);
  EXPECT_TRUE(SamePalette(KitScreen().palette, saved.palette));
}

TEST_F(PcxTest, OddSizedPictureLandsAtRowAndByteColumn) {
  Busy(0, 40);
  const ScreenMemory source = KitScreen();
  const std::string file = dir.path + "odd.pcx";
  // 37 is no multiple of 8: pixels 16 to 52 get drawn, while 53 to 55, in the same byte column,
  // must stay 0.
  WriteBytes(file, KitEncodePcx(source, 37, 5));
  KitInit();
  // The arguments are a pixel row and a column in bytes of 8 pixels, so 2 means x = 16.
  KitLoadPcx(400, 2, file, 0);
  for (int y = 398; y < 408; ++y)
    for (int x = 0; x < 70; ++x) {
      bool inside = y >= 400 && y < 405 && x >= 16 && x < 16 + 37;
      ASSERT_EQ(KitScreen().pixels[y][x], inside ? source.pixels[y - 400][x - 16] : 0) << x << "," << y;
    }
}

TEST_F(PcxTest, MissingFileDrawsNothing) {
  // A non-zero fill over the visible and hidden rows makes even a stray clearing to 0 show up.
  KitFillBox(0, 0, 639, 818, 3);
  std::vector<uint8_t> before = Memory();
  KitLoadPcx(0, 0, dir.path + "none.pcx", 0xC0);
  KitLoadPcx(0, 0, "", 0xC0);
  EXPECT_EQ(Memory(), before);
  EXPECT_TRUE(SamePalette(KitScreen().palette, kEgaPalette));
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST_F(PcxTest, DecodingGivesSizePaletteAndTheRowsTheDataHolds) {
  Busy(0, 40);
  for (int i = 0; i < 16; ++i) KitScreen().palette[i] = {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)};
  const ScreenMemory source = KitScreen();
  const std::string good = KitEncodePcx(source, 37, 5);
  // Whole, then cut inside its data: the rows there, the last one cut short.
  for (size_t size : {good.size(), size_t(128 + 40), size_t(128)}) {
    const auto picture = KitDecodePcx(Bytes(good.substr(0, size)));
    ASSERT_TRUE(picture) << size;
    EXPECT_EQ(picture->width, 37);
    EXPECT_EQ(picture->height, 5);
    // The palette sits in the 128-byte header, so it survives even when no picture data is left.
    EXPECT_TRUE(SamePalette(picture->palette, source.palette));
    EXPECT_EQ(picture->rows.size() == 5, size == good.size()) << size;
    for (size_t y = 0; y < picture->rows.size(); ++y) {
      const std::vector<uint8_t>& row = picture->rows[y];
      // Rows before the last must have the full 37 pixels; the last may be shorter, never longer.
      EXPECT_EQ(row.size(), y + 1 < picture->rows.size() ? 37u : std::min(row.size(), size_t(37))) << size << " row " << y;
      for (size_t x = 0; x < row.size(); ++x) ASSERT_EQ(row[x], source.pixels[y][x]) << size << ": " << x << "," << y;
    }
  }
  // No picture at all.
  std::string bad_magic = good, version_9 = good, two_bits = good;
  // Byte 0 is the PCX signature, byte 1 the version, byte 3 the bits per pixel. Each copy changes
  // one of them, and the 127-byte piece is one byte short of a header.
  bad_magic[0] = 0x0B;
  version_9[1] = 9;
  two_bits[3] = 2;
  for (const std::string& bytes : {std::string(), good.substr(0, 127), bad_magic, version_9, two_bits})
    EXPECT_FALSE(KitDecodePcx(Bytes(bytes))) << bytes.size();
}

// A header may claim 65536 x 65536 pixels and runs fill them from a few
// bytes: what is kept stays within kPcxMaxSide on each side.
TEST_F(PcxTest, AHugePictureKeepsAtMostTheLargestSide) {
  // PCX stores the last coordinate, not the size, low byte first: width 65536 becomes 65535, FF
  // FF. The minimum coordinates stay 0.
  auto header = [](int width, int height, int bpp, int bpl) {
    std::string h(128, '\0');
    h[0] = 0x0A, h[1] = 5, h[2] = 1, h[3] = char(bpp), h[65] = 1;
    h[8] = char((width - 1) & 0xFF), h[9] = char((width - 1) >> 8);
    h[10] = char((height - 1) & 0xFF), h[11] = char((height - 1) >> 8);
    h[66] = char(bpl & 0xFF), h[67] = char(bpl >> 8);
    return h;
  };
  // In a run byte the top two bits are the mark and the low six the count: FF means 63 copies of
  // the next byte.
  auto runs = [](int n) {  // n runs of 63 bytes of colour 5
    std::string r;
    for (int i = 0; i < n; ++i) r += "\xFF\x05";
    return r;
  };
  // One bit a pixel, a byte a line: 63 lines a run.
  const auto tall = KitDecodePcx(Bytes(header(8, 65536, 1, 1) + runs(70)));
  ASSERT_TRUE(tall);
  // The height reports what the header claims; only the rows kept are capped.
  EXPECT_EQ(tall->height, 65536);
  EXPECT_EQ(tall->rows.size(), size_t(kPcxMaxSide));
  // A byte a pixel, one line of 65535 bytes.
  const auto wide = KitDecodePcx(Bytes(header(65536, 1, 8, 65535) + runs(65535 / 63 + 1)));
  ASSERT_TRUE(wide);
  ASSERT_EQ(wide->rows.size(), 1u);
  EXPECT_EQ(wide->rows[0].size(), size_t(kPcxMaxSide));
  EXPECT_EQ(wide->rows[0].back(), 5);
}

// The fixtures (tests/fixtures/pcx/make_fixtures.py): what each one draws
// when loaded at row 20, byte column 3, and whose palette it brings.
enum Pattern { kDiagonal, kOneTwo, kLowNibble, kSeven };
// kKept is the palette KitInit sets. kHeader can go with nothing drawn, as for header_only.pcx: a
// valid header brings its colours even without pixels.
enum PaletteFrom { kKept, kHeader, kTrailer };
struct Fixture {
  const char* name;
  // 0, 0 means nothing is drawn. A damaged file counts just what survives, such as 3 rows of
  // truncated_data.pcx.
  int cols, rows;  // the part drawn, from the picture's top left
  Pattern pattern;
  PaletteFrom palette;
};
const Fixture kFixtureCases[] = {
    {"reference.pcx", 32, 8, kDiagonal, kHeader},
    {"uncompressed.pcx", 32, 8, kDiagonal, kHeader},
    {"header_only.pcx", 0, 0, kDiagonal, kHeader},
    {"short_header.pcx", 0, 0, kDiagonal, kKept},
    {"truncated_data.pcx", 32, 3, kDiagonal, kHeader},
    {"dangling_run.pcx", 32, 1, kDiagonal, kHeader},
    {"empty_runs.pcx", 0, 0, kDiagonal, kHeader},
    {"inverted_dims.pcx", 0, 0, kDiagonal, kHeader},
    {"unsupported_planes.pcx", 0, 0, kDiagonal, kKept},
    {"narrow_bpl.pcx", 16, 8, kDiagonal, kHeader},
    {"bad_magic.pcx", 0, 0, kDiagonal, kKept},
    {"version_9.pcx", 0, 0, kDiagonal, kKept},
    {"zero_bpl.pcx", 0, 0, kDiagonal, kHeader},
    {"not_a_picture.pcx", 0, 0, kDiagonal, kKept},
    {"huge_planar.pcx", 0, 0, kDiagonal, kHeader},
    {"huge_chunky.pcx", 640 - 24, 2, kSeven, kHeader},
    {"long_runs.pcx", 32, 8, kOneTwo, kHeader},
    {"chunky8.pcx", 32, 8, kLowNibble, kTrailer},
};

// x and y count from the picture's top left, not the screen's.
int PatternColour(Pattern p, int x, int y) {
  switch (p) {
    case kDiagonal: return (x + y) & 15;
    case kOneTwo: return x % 2 ? 2 : 1;
    case kLowNibble: return x & 15;
    case kSeven: return 7;
  }
  return -1;
}

// Header and trailer swap their red and green formulas, so taking the wrong one shows: entry 15 is
// 240, 15, 120 from the header but 15, 240, 100 from the trailer.
Rgb FixturePalette(PaletteFrom from, int i) {
  if (from == kHeader)
    return {static_cast<uint8_t>(16 * i), static_cast<uint8_t>(255 - 16 * i), static_cast<uint8_t>(8 * i)};
  if (from == kTrailer)
    return {static_cast<uint8_t>(255 - 16 * i), static_cast<uint8_t>(16 * i), 100};
  return kEgaPalette[i];
}

TEST_F(PcxTest, FixturesDrawWhatTheyHold) {
  for (const Fixture& f : kFixtureCases) {
    // Starting over for each file matters for kKept, which would otherwise see the palette of the
    // file before.
    KitInit();
    KitFillBox(0, 0, 639, 818, 5);
    KitLoadPcx(20, 3, kFixtures + f.name, 0xC0);
    int wrong = 0;
    for (int y = 0; y < kVideoHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x) {
        // Byte column 3 is x = 24; this turns screen positions into picture positions. Anything
        // outside the drawn part must still have the fill colour 5.
        int px = x - 24, py = y - 20;
        bool drawn = px >= 0 && px < f.cols && py >= 0 && py < f.rows;
        int expect = drawn ? PatternColour(f.pattern, px, py) : 5;
        wrong += KitScreen().pixels[y][x] != expect;
      }
    EXPECT_EQ(wrong, 0) << f.name;
    Rgb expected[16];
    for (int i = 0; i < 16; ++i) expected[i] = FixturePalette(f.palette, i);
    EXPECT_TRUE(SamePalette(KitScreen().palette, expected)) << f.name;
  }
}

TEST_F(PcxTest, FixturesAtTheEdgesOfTheMemoryStayInside) {
  // Across the bottom right corner, across the top left, wholly to the right (200 * 8 = 1600), on
  // the last row, and far above.
  struct Place { int y, xbyte; } places[] = {{815, 79}, {-4, -3}, {0, 200}, {818, 0}, {-70000, 0}};
  for (const Fixture& f : kFixtureCases)
    for (const Place& p : places) KitLoadPcx(p.y, p.xbyte, kFixtures + f.name, 0);
  // The reference picture's corner cut out at the bottom right.
  KitInit();
  // Column 79 is x = 632, so 8 columns and rows 815 to 818 remain. The last pixel, 818/639, is
  // picture pixel x 7, y 3.
  KitLoadPcx(815, 79, kFixtures + "reference.pcx", 0);
  EXPECT_EQ(KitScreen().pixels[815][632], 0);
  EXPECT_EQ(KitScreen().pixels[818][639], (7 + 3) & 15);
  EXPECT_EQ(KitScreen().pixels[814][639], 0);
  EXPECT_EQ(KitScreen().pixels[815][631], 0);
  // The picture starts at x = -24, y = -4, so screen pixel 0/0 shows its pixel x 24, y 4, and its
  // last row lands on row 3.
  KitLoadPcx(-4, -3, kFixtures + "reference.pcx", 0);
  EXPECT_EQ(KitScreen().pixels[0][0], (24 + 4) & 15);
  EXPECT_EQ(KitScreen().pixels[3][7], (31 + 7) & 15);
  EXPECT_EQ(KitScreen().pixels[4][0], 0);
}

TEST_F(PcxTest, CutAndScrambledPicturesNeverReachOutside) {
  Busy(0, kScreenHeight - 1);
  const std::string good = KitEncodePcx(KitScreen(), kScreenWidth, kScreenHeight);
  const std::string file = dir.path + "cut.pcx";
  // Starts with an empty file and steps through at most 97 lengths, so the test's time does not
  // grow with each byte of the picture.
  for (size_t cut = 0; cut < good.size(); cut += 1 + good.size() / 97) {
    WriteBytes(file, good.substr(0, cut));
    KitInit();
    // Colour 9 marks the rows below the picture; the first of them is checked after the load.
    KitFillBox(0, kScreenHeight, 639, 818, 9);
    KitLoadPcx(0, 0, file, 0xC0);
    EXPECT_EQ(KitScreen().pixels[kScreenHeight][0], 9) << cut;
  }
  // Header fields and data bytes changed at random (fixed seed).
  uint32_t seed = 12345;
  // Unsigned arithmetic wraps, so the fixed seed repeats the same sequence of numbers on each run.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 300; ++round) {
    std::string bad = good.substr(0, 128 + next() % 4000);
    for (int i = 0; i < 6; ++i) {
      // The first three changes hit the 128-byte header, the other three any byte kept.
      size_t at = next() % (i < 3 ? 128 : bad.size());
      bad[at] = static_cast<char>(next() >> 8);
    }
    // With the signature put back, the file is not turned away at its first byte and the other
    // changes get their turn.
    bad[0] = 0x0A;
    WriteBytes(file, bad);
    // Rows run from -50 to 849 and byte columns from -10 to 89, past the memory on all four sides.
    KitLoadPcx(static_cast<int>(next() % 900) - 50, static_cast<int>(next() % 100) - 10, file, 0xC0);
  }
}

TEST_F(PcxTest, StartPictureKeepsItsStripsAndTextRegion) {
  const std::string file = std::string(MERVIK_BINARY_DIR) + "/data/mervik.pcx";
  const std::string bytes = ReadBytes(file);
  // Stops here if the build has not produced the picture, since loading a missing file draws
  // nothing.
  ASSERT_FALSE(bytes.empty()) << file;
  KitLoadPcx(0, 0, file, 0xC0);
  // Read back exactly: encoding the loaded screen gives the file again.
  EXPECT_EQ(KitEncodePcx(KitScreen(), kScreenWidth, kScreenHeight), bytes);
  const auto& p = KitScreen().pixels;
  int off = 0;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      // The frame is rows 0 to 35, rows from 296 on, and 7 columns at either side, wholly in
      // colour 4. The text region ends where the right strip begins, hence the !strip below.
      bool strip = y <= 35 || y >= 296 || x < 7 || x > 632;
      bool start_text = y >= 42 && y <= 97 && x >= 192;
      if (strip) off += p[y][x] != 4;
      if (!strip && start_text) off += p[y][x] != 0;
    }
  EXPECT_EQ(off, 0);
  const Rgb* pal = KitScreen().palette;
  EXPECT_EQ(pal[0].r + pal[0].g + pal[0].b, 0);
  // The sum reaches 765 only if all three channels are 255, so colour 15 is pure white.
  EXPECT_EQ(pal[15].r + pal[15].g + pal[15].b, 3 * 255);
  EXPECT_GT(pal[4].r, pal[4].g);  // a red
  EXPECT_GT(pal[1].b, pal[1].r);  // a blue
}

}  // namespace
