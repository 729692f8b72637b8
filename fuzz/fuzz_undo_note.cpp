// An undo note of any content beside a small pair: it is applied only when
// it fits the files, and the files stay whole records either way.
#include "base/run_error.h"
#include "fuzz_common.h"
#include "store/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  // A pair of 3 keyword and 2 text records, as a damaged pair may be.
  const std::string keywords(3 * kKeywordLength, 'k'), texts(2 * kTextRecordLength, 't');
  FuzzWrite("KTLGAS.mer", reinterpret_cast<const uint8_t*>(keywords.data()), keywords.size());
  FuzzWrite("KTLGAT.mer", reinterpret_cast<const uint8_t*>(texts.data()), texts.size());
  FuzzWrite("KTLGA.jnl", data, size);
  std::remove((FuzzDir() + "KTLGA.jnl.1").c_str());
  try {
    CategoryPair pair(FuzzDir(), 1);
    // Applying a note only ever cuts back or puts old bytes back.
    if (pair.keywords.Length() > int64_t(keywords.size()) || pair.texts.Length() > int64_t(texts.size())) std::abort();
  } catch (const RunError&) {
  }
  return 0;
}
