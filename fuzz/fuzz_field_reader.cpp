// The field reader of the last-use and title files on arbitrary bytes.
#include "dos/dos.h"
#include "base/run_error.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  std::string path = FuzzWrite("mertitel.dat", data, size);
  try {
    TextReader in(path);
    for (int i = 0; i < 64; ++i) in.ReadField();
  } catch (const RunError&) {
  }
  return 0;
}
