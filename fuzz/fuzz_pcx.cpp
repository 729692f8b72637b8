// The PCX decoder on arbitrary bytes: draws what it can, never reads out of bounds.
#include "fuzz_common.h"
#include "kit/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  const std::optional<PcxImage> image = KitDecodePcx({data, size});
  if (!image) return 0;
  if (image->pixels.size() != size_t(image->width) * size_t(image->rows)) std::abort();
  KitDrawPcx(0, 0, *image, 0xC0);
  if (size > 1) KitDrawPcx(data[0] % 400, data[1] % 90, *image, 0xC0);
  return 0;
}
