// A damaged category: data files of any length and content are counted and read.
#include "base/run_error.h"
#include "fuzz_common.h"
#include "store/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  size_t split = size ? data[0] * size / 256 : 0;
  FuzzWrite("KTLGAS.mer", data, split);
  FuzzWrite("KTLGAT.mer", data + split, size - split);
  try {
    CategoryPair pair(FuzzDir(), 1, true);
    RecordText rec;
    const int64_t n = pair.KeywordCount() > pair.TextCount() ? pair.KeywordCount() : pair.TextCount();
    for (int64_t r = 1; r <= n + 1 && r < 64; ++r) pair.Read(r, rec);
  } catch (const RunError&) {
  }
  return 0;
}
