#include "art/icon.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "art/artwork.h"
#include "art/raster.h"

namespace {

// A 640 x 350 pixel is shown 1.37 times as high as wide (4:3 monitor).
constexpr double kPixelAspect = (3.0 * kScreenWidth) / (4.0 * kScreenHeight);
constexpr uint8_t kEmpty = 0xFF;

// Draws the artwork into a screen-sized buffer of colour indices.
class BufferPen : public ArtPen {
 public:
  BufferPen() : pixels_(size_t(kScreenWidth) * kScreenHeight, kEmpty) {}
  void Box(int x1, int y1, int x2, int y2, int colour) override {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    for (int y = std::max(y1, 0); y <= std::min(y2, kScreenHeight - 1); ++y)
      for (int x = std::max(x1, 0); x <= std::min(x2, kScreenWidth - 1); ++x) Plot(x, y, colour);
  }
  void Line(int x1, int y1, int x2, int y2, int colour) override {
    TraceLine(x1, y1, x2, y2, [&](int x, int y) { Plot(x, y, colour); });
  }
  void Text(int, int, int, int, int, const std::string&) override {}

  // Colour index at (x, y), kEmpty where nothing was drawn.
  uint8_t At(int x, int y) const { return pixels_[size_t(y) * kScreenWidth + x]; }

 private:
  void Plot(int x, int y, int colour) {
    if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return;
    pixels_[size_t(y) * kScreenWidth + x] = static_cast<uint8_t>(colour & 15);
  }
  std::vector<uint8_t> pixels_;
};

struct Bounds { int x1 = kScreenWidth, y1 = kScreenHeight, x2 = -1, y2 = -1; };

Bounds DrawnBounds(const BufferPen& pen) {
  Bounds b;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      if (pen.At(x, y) != kEmpty) {
        b.x1 = std::min(b.x1, x);
        b.y1 = std::min(b.y1, y);
        b.x2 = std::max(b.x2, x);
        b.y2 = std::max(b.y2, y);
      }
  return b;
}

// How much of the source cell [i, i + 1) the span [from, to) covers.
double Overlap(int i, double from, double to) {
  return std::max(0.0, std::min(to, i + 1.0) - std::max(from, double(i)));
}

uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

std::vector<uint8_t> IconRgba(int size) {
  if (size < kIconMinSize || size > kIconMaxSize)
    throw std::invalid_argument("icon size " + std::to_string(size) + " is not between " +
                                std::to_string(kIconMinSize) + " and " +
                                std::to_string(kIconMaxSize));
  BufferPen pen;
  DrawCardBox(pen, kCardBoxLeft, kCardBoxTop);
  const Bounds b = DrawnBounds(pen);
  const int w = b.x2 - b.x1 + 1, h = b.y2 - b.y1 + 1;

  // Fit the box, with its tall pixels, into the square less a margin.
  const double room = size - 2.0 * std::max(1, size / 16);
  const double scale_x = std::min(room / w, room / (h * kPixelAspect));
  const double scale_y = scale_x * kPixelAspect;
  const double left = (size - w * scale_x) / 2, top = (size - h * scale_y) / 2;

  // Each icon pixel averages the source pixels under it, weighted by the
  // area they cover; empty source pixels are transparent.
  std::vector<uint8_t> rgba(size_t(size) * size * 4, 0);
  for (int py = 0; py < size; ++py) {
    const double sy0 = (py - top) / scale_y + b.y1, sy1 = (py + 1 - top) / scale_y + b.y1;
    for (int px = 0; px < size; ++px) {
      const double sx0 = (px - left) / scale_x + b.x1, sx1 = (px + 1 - left) / scale_x + b.x1;
      double r = 0, g = 0, bl = 0, cover = 0;
      for (int sy = std::max(b.y1, int(std::floor(sy0))); sy <= std::min(b.y2, int(std::ceil(sy1)) - 1); ++sy) {
        const double wy = Overlap(sy, sy0, sy1);
        for (int sx = std::max(b.x1, int(std::floor(sx0))); sx <= std::min(b.x2, int(std::ceil(sx1)) - 1); ++sx) {
          const uint8_t c = pen.At(sx, sy);
          if (c == kEmpty) continue;
          const double wgt = wy * Overlap(sx, sx0, sx1);
          r += kArtPalette[c].r * wgt;
          g += kArtPalette[c].g * wgt;
          bl += kArtPalette[c].b * wgt;
          cover += wgt;
        }
      }
      if (cover <= 0) continue;
      uint8_t* out = &rgba[(size_t(py) * size + px) * 4];
      out[0] = Byte(r / cover);
      out[1] = Byte(g / cover);
      out[2] = Byte(bl / cover);
      out[3] = Byte(255.0 * cover / ((sx1 - sx0) * (sy1 - sy0)));
    }
  }
  return rgba;
}
