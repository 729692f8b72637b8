// The memo reader on arbitrary bytes: error 62 or a hit list, never a crash
// and never more hits than the file holds.
#include "base/run_error.h"
#include "fuzz_common.h"
#include "search/engine.h"
#include "store/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  const std::string path = FuzzWrite("O.tmp", data, size);
  try {
    const Memo memo = ReadMemoFile(path);
    if (size_t(memo.hits.Count()) > size) std::abort();
    for (int k = 1; k <= memo.hits.Count(); ++k)
      if (memo.hits.At(k).keyword.size() != size_t(kKeywordLength)) std::abort();
  } catch (const RunError&) {
  }
  return 0;
}
