// PCX pictures: drawn into screen memory, and the screen encoded as one.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/screen.h"

// ---- pictures ------------------------------------------------------------
// A decoded 16-colour picture: its size as its header gives it, its palette
// (the header's, or an 8-bit picture's trailer), and the rows its data
// holds, top down. A row holds the colours (0..15) the data has for it: the
// whole width (less when the lines are narrower than the picture), fewer in
// the row where the data ends; at most kPcxMaxSide rows of kPcxMaxSide.
inline constexpr int kPcxMaxSide = 4096;  // far beyond what the screen memory shows
struct PcxPicture {
  int width = 0, height = 0;
  Rgb palette[16] = {};
  std::vector<std::vector<uint8_t>> rows;
};
// The picture in `bytes`; none when they are no 16-colour PCX (too short
// for a header, another signature, version or encoding, or a layout other
// than 1 to 4 planes of 1 bit or one plane of 4 or 8 bits).
std::optional<PcxPicture> KitDecodePcx(std::span<const uint8_t> bytes);
// Draws `picture` at row y, column 8 * xbyte, clipped to the screen memory;
// flags 0xC0 takes its palette.
void KitDrawPcx(int y, int xbyte, const PcxPicture& picture, int flags);
// 16-colour PCX from `file` at row y, column 8 * xbyte; flags 0xC0 takes its
// palette. A missing file draws nothing; a damaged one draws what it can.
void KitLoadPcx(int y, int xbyte, const std::string& file, int flags);
// Encodes the visible screen as a 16-colour PCX (4 planes, version 5).
std::string KitEncodePcx(const ScreenMemory& screen, int width, int height);

