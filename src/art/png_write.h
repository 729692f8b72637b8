// PNG files: snapshots of the screen (colour indices with their palette)
// and the icons (RGBA).
#pragma once
#include <cstdint>
#include <string>

#include "art/screen_format.h"

// Writes width x height colour indices (0..15, row stride `width`) as an
// indexed PNG with the 16-entry palette. Throws std::runtime_error when the
// file cannot be written.
void WritePng(const std::string& path, const uint8_t* pixels, int width, int height,
              const Rgb* palette);

// Writes width x height RGBA pixels (4 bytes each, alpha not premultiplied)
// as a PNG with alpha. Throws std::runtime_error when the file cannot be
// written.
void WritePngRgba(const std::string& path, const uint8_t* rgba, int width, int height);
