// The window and desktop icon: the card box of the start picture, seen with
// the tall pixels of the 4:3 monitor, on a transparent square.
#pragma once
#include <cstdint>
#include <vector>

constexpr int kIconMinSize = 16, kIconMaxSize = 1024;

// size x size pixels of 4 bytes (R, G, B, A; alpha not premultiplied), row
// by row from the top. Throws std::invalid_argument for a size outside
// kIconMinSize..kIconMaxSize.
std::vector<uint8_t> IconRgba(int size);
