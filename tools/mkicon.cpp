// Draws the program's icon from the artwork of the start picture and writes
// it as PNG files OUTDIR/mervik-SIZE.png, one for each size given.
// Usage: mkicon OUTDIR SIZE...
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "art/icon.h"
#include "art/png_write.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mkicon OUTDIR SIZE...\n");
    return 2;
  }
  try {
    for (int i = 2; i < argc; ++i) {
      size_t used = 0;
      int size = std::stoi(argv[i], &used);
      if (argv[i][used] != '\0') throw std::invalid_argument(std::string("not a size: ") + argv[i]);
      WritePngRgba(std::string(argv[1]) + "/mervik-" + std::to_string(size) + ".png",
                   IconRgba(size).data(), size, size);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkicon: %s\n", e.what());
    return 1;
  }
  return 0;
}
