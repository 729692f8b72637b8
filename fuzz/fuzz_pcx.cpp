// The PCX decoder on arbitrary bytes: never reads out of bounds, and what it
// decodes draws inside the screen memory wherever it is put.
#include <optional>
#include <span>

#include "fuzz_common.h"
#include "kit/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  const std::optional<PcxPicture> picture = KitDecodePcx(std::span<const uint8_t>(data, size));
  if (!picture) return 0;
  KitDrawPcx(0, 0, *picture, 0xC0);
  if (size > 1) KitDrawPcx(data[0] % 400, data[1] % 90, *picture, 0xC0);
  return 0;
}
