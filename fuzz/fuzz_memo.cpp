// The memo reader on arbitrary bytes: error 62 or a hit list, never a crash
// and never more hits than the file holds.
#include "base/run_error.h"
#include "fuzz_common.h"
#include "search/search.h"
#include "ui/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  DataPath = FuzzDir();
  CurrentCategory = 15;
  FuzzWrite("O.tmp", data, size);
  try {
    LoadMemo();
    if (HitList.size() > size) std::abort();
  } catch (const RunError&) {
  }
  return 0;
}
