/*
 * Writes a picture of one-byte palette indices as a 16-colour indexed PNG through libpng's
 * simplified API, and turns a libpng failure into a std::runtime_error.
 */
#include "host/png_write.h"

#include <png.h>

#include <cstring>
#include <stdexcept>
#include <vector>

void WritePng(const std::string& path, const uint8_t* pixels, int width, int height,
              const Rgb* palette) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = 16;
  uint8_t colormap[16 * 3];
  for (int i = 0; i < 16; ++i) {
    colormap[i * 3] = palette[i].r;
    colormap[i * 3 + 1] = palette[i].g;
    colormap[i * 3 + 2] = palette[i].b;
  }
  // Indices past the palette would make an invalid file.
  std::vector<uint8_t> indices(pixels, pixels + size_t(width) * size_t(height));
  // Keeps the low four bits, so 17 becomes 1; this works on a copy because the caller's pixels are
  // const.
  for (uint8_t& p : indices) p &= 15;
  if (!png_image_write_to_file(&image, path.c_str(), 0, indices.data(), width, colormap)) {
    // The text lives inside `image`, so it is copied out before the image is released.
    std::string why = image.message;
    png_image_free(&image);
    throw std::runtime_error("cannot write " + path + ": " + why);
  }
}
