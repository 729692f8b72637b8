// The shape of the screen that the artwork, the kit and the hosts share:
// 640 x 350 visible pixels, each a colour index into a 16-entry palette.
#pragma once
#include <cstdint>

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 350;   // visible rows

struct Rgb { uint8_t r, g, b; };
