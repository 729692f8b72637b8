// The icon drawn from the start picture's artwork: a transparent square
// with the card box in it, shown with the tall pixels of the 4:3 screen.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "art/artwork.h"
#include "art/icon.h"
#include "harness.h"
#include "xvfb.h"

namespace {

struct Box { int x1, y1, x2, y2; };

// The rectangle of the pixels that are not fully transparent.
Box VisibleBox(const std::vector<uint8_t>& rgba, int size) {
  Box b{size, size, -1, -1};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if (rgba[(size_t(y) * size + x) * 4 + 3] != 0) {
        b.x1 = std::min(b.x1, x);
        b.y1 = std::min(b.y1, y);
        b.x2 = std::max(b.x2, x);
        b.y2 = std::max(b.y2, y);
      }
  return b;
}

int Alpha(const std::vector<uint8_t>& rgba, int size, int x, int y) {
  return rgba[(size_t(y) * size + x) * 4 + 3];
}

TEST(Icon, EverySizeIsTheBoxCentredWithItsShownShape) {
  // The card box covers 213 x 170 screen pixels, shown 1.37 times as high:
  // on a square pixel it is about 1.09 times as high as wide.
  for (int size : {16, 32, 48, 64, 128, 256, 512}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> icon = IconRgba(size);
    ASSERT_EQ(icon.size(), size_t(size) * size * 4);
    EXPECT_EQ(Alpha(icon, size, 0, 0), 0);
    EXPECT_EQ(Alpha(icon, size, size - 1, 0), 0);
    EXPECT_EQ(Alpha(icon, size, 0, size - 1), 0);
    EXPECT_EQ(Alpha(icon, size, size - 1, size - 1), 0);
    EXPECT_EQ(Alpha(icon, size, size / 2, size / 2), 255);
    Box b = VisibleBox(icon, size);
    const int w = b.x2 - b.x1 + 1, h = b.y2 - b.y1 + 1;
    // Fills the height but for a small margin, and stands in the middle.
    EXPECT_GE(h, size * 13 / 16);
    EXPECT_LE(h, size - 2);
    EXPECT_LE(std::abs(b.x1 - (size - 1 - b.x2)), 1);
    EXPECT_LE(std::abs(b.y1 - (size - 1 - b.y2)), 1);
    // Edge pixels that are partly covered count whole: two pixels of slack.
    EXPECT_NEAR(double(h) / w, 233.1 / 213, 2.5 / w);
  }
}

TEST(Icon, ColoursAreThoseOfTheCardBox) {
  // Whole pixels keep the palette colours; the box's own colours make up
  // the icon, never the red of the start picture's strips.
  const int size = 512;
  std::vector<uint8_t> icon = IconRgba(size);
  std::map<int, int> exact;  // palette index: fully opaque pixels of its colour
  int opaque = 0;
  for (size_t i = 0; i < icon.size(); i += 4) {
    if (icon[i + 3] != 255) continue;
    ++opaque;
    for (int c = 0; c < 16; ++c)
      if (icon[i] == kArtPalette[c].r && icon[i + 1] == kArtPalette[c].g &&
          icon[i + 2] == kArtPalette[c].b)
        ++exact[c];
  }
  ASSERT_GT(opaque, size * size / 3);
  EXPECT_EQ(exact.count(4), 0u);
  for (int c : {6, 7, 15}) EXPECT_GT(exact[c], opaque / 50) << "colour " << c;
  int brown_and_white = exact[6] + exact[15];
  EXPECT_GT(brown_and_white, opaque / 2);
}

TEST(Icon, SizesOutsideTheRangeAreRefused) {
  for (int size : {-1, 0, kIconMinSize - 1, kIconMaxSize + 1})
    EXPECT_THROW(IconRgba(size), std::invalid_argument) << size;
  EXPECT_NO_THROW(IconRgba(kIconMinSize));
}

TEST(Icon, TheWindowCarriesIt) {
  for (const char* tool : {"xdotool", "xprop"})
    if (!xvfb::OnPath(tool)) GTEST_SKIP() << tool << " is not installed (apt-get install xdotool x11-utils)";
  xvfb::Server server;
  std::string why;
  if (!server.Start(why)) GTEST_SKIP() << why << ": the window test needs Xvfb (apt-get install xvfb)";
  TempDir data;
  pid_t pid = xvfb::Spawn({MERVIK_BINARY_DIR "/mervik", data.path}, server.display(), data.path,
                          data.path + "out.log");
  ASSERT_GT(pid, 0);
  struct Reaper {
    pid_t pid;
    ~Reaper() { xvfb::Kill(pid); }
  } reaper{pid};
  std::string id;
  for (int tries = 0; tries < 100 && id.empty(); ++tries) {
    std::string out;
    if (xvfb::Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)},
                  server.display(), &out) == 0)
      id = out.substr(0, out.find('\n'));
    if (id.empty()) xvfb::SleepMs(200);
  }
  ASSERT_FALSE(id.empty()) << "no window; program output:\n" << ReadBytes(data.path + "out.log");

  // The property holds width, height, then one ARGB number a pixel.
  std::string out;
  ASSERT_EQ(xvfb::Run({"xprop", "-id", id, "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"},
                      server.display(), &out),
            0);
  ASSERT_NE(out.find('='), std::string::npos) << "no icon on the window: " << out;
  std::istringstream numbers(out.substr(out.find('=') + 1));
  std::vector<uint32_t> property;
  for (std::string n; std::getline(numbers, n, ',');) property.push_back(uint32_t(std::stoul(n)));
  ASSERT_GE(property.size(), 2u) << out;
  const int size = int(property[0]);
  ASSERT_EQ(property[1], property[0]);
  ASSERT_EQ(property.size(), 2 + size_t(size) * size);
  std::vector<uint8_t> want = IconRgba(size);
  int wrong = 0;
  for (size_t i = 0; i < size_t(size) * size; ++i) {
    const uint8_t* p = &want[i * 4];
    wrong += property[2 + i] != (uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
