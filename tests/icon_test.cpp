// The icon drawn from the start picture's artwork: a transparent square
// with the card box in it, shown with the tall pixels of the 4:3 screen.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <vector>

#include "host/artwork.h"
#include "host/icon.h"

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

}  // namespace
