// PCX pictures: what the kit writes reads back exactly; damaged and unusual
// files draw what they hold and never reach beyond their data or the screen.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "host/host.h"
#include "kit/pcx.h"
#include "kit/screen.h"

namespace {

const std::string kFixtures = std::string(MERVIK_TEST_FIXTURES) + "/pcx/";

class PcxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = MakeNullHost();
    SetHost(host.get());
    KitInit();
  }
  void TearDown() override { SetHost(nullptr); }

  static std::vector<uint8_t> Memory() {
    const auto& p = KitScreen().pixels;
    return std::vector<uint8_t>(&p[0][0], &p[0][0] + sizeof p);
  }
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
  for (int i = 0; i < 16; ++i)
    KitScreen().palette[i] = {static_cast<uint8_t>(17 * i), static_cast<uint8_t>(250 - 9 * i),
                              static_cast<uint8_t>(i * i)};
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
  WriteBytes(file, KitEncodePcx(source, 37, 5));
  KitInit();
  KitLoadPcx(400, 2, file, 0);
  for (int y = 398; y < 408; ++y)
    for (int x = 0; x < 70; ++x) {
      bool inside = y >= 400 && y < 405 && x >= 16 && x < 16 + 37;
      ASSERT_EQ(KitScreen().pixels[y][x], inside ? source.pixels[y - 400][x - 16] : 0) << x << "," << y;
    }
}

// Decoding needs no file: the bytes of a cut picture decode to the rows and
// the part of the last row they hold, and draw as loading them from a file does.
TEST_F(PcxTest, BytesDecodeAndDrawAsTheFileLoads) {
  Busy(0, 40);
  const std::string whole = KitEncodePcx(KitScreen(), 100, 30);
  const std::string file = dir.path + "cut.pcx";
  for (size_t cut : {whole.size(), whole.size() / 2, size_t(129)}) {
    SCOPED_TRACE(cut);
    const std::string bytes = whole.substr(0, cut);
    WriteBytes(file, bytes);
    KitInit();
    KitLoadPcx(7, 3, file, 0xC0);
    const std::vector<uint8_t> loaded = Memory();
    const std::optional<PcxImage> image =
        KitDecodePcx({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 100);
    EXPECT_EQ(image->pixels.size(), size_t(image->width) * size_t(image->rows));
    EXPECT_EQ(image->rows == 30 && image->last_row_width == 100, cut == whole.size());
    KitInit();
    KitDrawPcx(7, 3, *image, 0xC0);
    EXPECT_EQ(Memory(), loaded);
  }
  EXPECT_FALSE(KitDecodePcx({reinterpret_cast<const uint8_t*>(whole.data()), 127}));  // no whole header
}

TEST_F(PcxTest, MissingFileDrawsNothing) {
  KitFillBox(0, 0, 639, 818, 3);
  std::vector<uint8_t> before = Memory();
  KitLoadPcx(0, 0, dir.path + "none.pcx", 0xC0);
  KitLoadPcx(0, 0, "", 0xC0);
  EXPECT_EQ(Memory(), before);
  EXPECT_TRUE(SamePalette(KitScreen().palette, kEgaPalette));
}

// The fixtures (tests/fixtures/pcx/make_fixtures.py): what each one draws
// when loaded at row 20, byte column 3, and whose palette it brings.
enum Pattern { kDiagonal, kOneTwo, kLowNibble, kSeven };
enum PaletteFrom { kKept, kHeader, kTrailer };
struct Fixture {
  const char* name;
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

int PatternColour(Pattern p, int x, int y) {
  switch (p) {
    case kDiagonal: return (x + y) & 15;
    case kOneTwo: return x % 2 ? 2 : 1;
    case kLowNibble: return x & 15;
    case kSeven: return 7;
  }
  return -1;
}

Rgb FixturePalette(PaletteFrom from, int i) {
  if (from == kHeader)
    return {static_cast<uint8_t>(16 * i), static_cast<uint8_t>(255 - 16 * i), static_cast<uint8_t>(8 * i)};
  if (from == kTrailer)
    return {static_cast<uint8_t>(255 - 16 * i), static_cast<uint8_t>(16 * i), 100};
  return kEgaPalette[i];
}

TEST_F(PcxTest, FixturesDrawWhatTheyHold) {
  for (const Fixture& f : kFixtureCases) {
    KitInit();
    KitFillBox(0, 0, 639, 818, 5);
    KitLoadPcx(20, 3, kFixtures + f.name, 0xC0);
    int wrong = 0;
    for (int y = 0; y < kVideoHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x) {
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
  struct Place { int y, xbyte; } places[] = {{815, 79}, {-4, -3}, {0, 200}, {818, 0}, {-70000, 0}};
  for (const Fixture& f : kFixtureCases)
    for (const Place& p : places) KitLoadPcx(p.y, p.xbyte, kFixtures + f.name, 0);
  // The reference picture's corner cut out at the bottom right.
  KitInit();
  KitLoadPcx(815, 79, kFixtures + "reference.pcx", 0);
  EXPECT_EQ(KitScreen().pixels[815][632], 0);
  EXPECT_EQ(KitScreen().pixels[818][639], (7 + 3) & 15);
  EXPECT_EQ(KitScreen().pixels[814][639], 0);
  EXPECT_EQ(KitScreen().pixels[815][631], 0);
  KitLoadPcx(-4, -3, kFixtures + "reference.pcx", 0);
  EXPECT_EQ(KitScreen().pixels[0][0], (24 + 4) & 15);
  EXPECT_EQ(KitScreen().pixels[3][7], (31 + 7) & 15);
  EXPECT_EQ(KitScreen().pixels[4][0], 0);
}

TEST_F(PcxTest, CutAndScrambledPicturesNeverReachOutside) {
  Busy(0, kScreenHeight - 1);
  const std::string good = KitEncodePcx(KitScreen(), kScreenWidth, kScreenHeight);
  const std::string file = dir.path + "cut.pcx";
  for (size_t cut = 0; cut < good.size(); cut += 1 + good.size() / 97) {
    WriteBytes(file, good.substr(0, cut));
    KitInit();
    KitFillBox(0, kScreenHeight, 639, 818, 9);
    KitLoadPcx(0, 0, file, 0xC0);
    EXPECT_EQ(KitScreen().pixels[kScreenHeight][0], 9) << cut;
  }
  // Header fields and data bytes changed at random (fixed seed).
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 300; ++round) {
    std::string bad = good.substr(0, 128 + next() % 4000);
    for (int i = 0; i < 6; ++i) {
      size_t at = next() % (i < 3 ? 128 : bad.size());
      bad[at] = static_cast<char>(next() >> 8);
    }
    bad[0] = 0x0A;
    WriteBytes(file, bad);
    KitLoadPcx(static_cast<int>(next() % 900) - 50, static_cast<int>(next() % 100) - 10, file, 0xC0);
  }
}

TEST_F(PcxTest, StartPictureKeepsItsStripsAndTextRegion) {
  const std::string file = std::string(MERVIK_BINARY_DIR) + "/data/mervik.pcx";
  const std::string bytes = ReadBytes(file);
  ASSERT_FALSE(bytes.empty()) << file;
  KitLoadPcx(0, 0, file, 0xC0);
  // Read back exactly: encoding the loaded screen gives the file again.
  EXPECT_EQ(KitEncodePcx(KitScreen(), kScreenWidth, kScreenHeight), bytes);
  const auto& p = KitScreen().pixels;
  int off = 0;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      bool strip = y <= 35 || y >= 296 || x < 7 || x > 632;
      bool start_text = y >= 42 && y <= 97 && x >= 192;
      if (strip) off += p[y][x] != 4;
      if (!strip && start_text) off += p[y][x] != 0;
    }
  EXPECT_EQ(off, 0);
  const Rgb* pal = KitScreen().palette;
  EXPECT_EQ(pal[0].r + pal[0].g + pal[0].b, 0);
  EXPECT_EQ(pal[15].r + pal[15].g + pal[15].b, 3 * 255);
  EXPECT_GT(pal[4].r, pal[4].g);  // a red
  EXPECT_GT(pal[1].b, pal[1].r);  // a blue
}

}  // namespace
