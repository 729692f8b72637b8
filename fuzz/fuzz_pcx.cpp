// The PCX loader on arbitrary bytes: draws what it can, never reads out of bounds.
#include "fuzz_common.h"
#include "kit/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  std::string path = FuzzWrite("mervik.pcx", data, size);
  KitLoadPcx(0, 0, path, 0xC0);
  if (size > 1) KitLoadPcx(data[0] % 400, data[1] % 90, path, 0xC0);
  return 0;
}
