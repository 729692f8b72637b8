// PCX pictures: drawn into screen memory, and the screen encoded as one.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/screen.h"

// ---- pictures ------------------------------------------------------------
// A decoded 16-colour picture, cut to the screen memory's size.
struct PcxImage {
  Rgb palette[16] = {};
  bool drawable = false;         // the header gives a picture, not only a palette
  int width = 0;                 // pixels a row
  int rows = 0;                  // rows the data holds (a damaged file ends early)
  int last_row_width = 0;        // pixels of the last row the data holds
  std::vector<uint8_t> pixels;   // rows * width colour indices
};
// The picture in `bytes`; none when they are no 16-colour PCX. Every loop is
// bounded by the header's dimensions and by the bytes there are.
std::optional<PcxImage> KitDecodePcx(std::span<const uint8_t> bytes);
// Draws it at row y, column 8 * xbyte; flags 0xC0 takes its palette.
void KitDrawPcx(int y, int xbyte, const PcxImage& image, int flags);
// The file decoded and drawn. A missing file draws nothing; a damaged one
// draws what it can.
void KitLoadPcx(int y, int xbyte, const std::string& file, int flags);
// Encodes the visible screen as a 16-colour PCX (4 planes, version 5).
std::string KitEncodePcx(const ScreenMemory& screen, int width, int height);

