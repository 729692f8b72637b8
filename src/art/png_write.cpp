/*
 * Turns pixel buffers into PNG files through libpng's simplified API. Both public writers build an
 * image header, add what their pixel format needs, and share one function that turns a failed
 * write into an exception. Indexed pixels are copied first, so that masking them leaves the
 * caller's buffer alone.
 */
#include "art/png_write.h"

#include <png.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Writes one prepared image; the message of libpng in the error.
void WriteImage(png_image& image, const std::string& path, const void* pixels, int row_bytes,
                const void* colormap) {
  if (!png_image_write_to_file(&image, path.c_str(), 0, pixels, row_bytes, colormap)) {
    std::string why = image.message;
    png_image_free(&image);
    throw std::runtime_error("cannot write " + path + ": " + why);
  }
}

// libpng wants the structure zeroed and its version set before use; the colour map size stays 0
// until a caller sets it.
png_image NewImage(int width, int height, png_uint_32 format) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = format;
  return image;
}

}  // namespace

void WritePng(const std::string& path, const uint8_t* pixels, int width, int height,
              const Rgb* palette) {
  png_image image = NewImage(width, height, PNG_FORMAT_RGB_COLORMAP);
  image.colormap_entries = 16;
  uint8_t colormap[16 * 3];
  for (int i = 0; i < 16; ++i) {
    colormap[i * 3] = palette[i].r;
    colormap[i * 3 + 1] = palette[i].g;
    colormap[i * 3 + 2] = palette[i].b;
  }
  // Indices past the palette would make an invalid file.
  std::vector<uint8_t> indices(pixels, pixels + size_t(width) * size_t(height));
  // Wraps rather than clamps: 16 becomes 0 and 255 becomes 15.
  for (uint8_t& p : indices) p &= 15;
  WriteImage(image, path, indices.data(), width, colormap);
}

void WritePngRgba(const std::string& path, const uint8_t* rgba, int width, int height) {
  png_image image = NewImage(width, height, PNG_FORMAT_RGBA);
  WriteImage(image, path, rgba, width * 4, nullptr);
}
