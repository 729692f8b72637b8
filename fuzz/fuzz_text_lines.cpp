// Line reading of the help text (and every text file) on arbitrary bytes.
#include "dos/dos.h"
#include "base/run_error.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  std::string path = FuzzWrite("mervik.doc", data, size);
  try {
    TextReader in(path);
    for (int i = 0; i < 100000 && !in.AtEnd(); ++i) in.ReadLine(100);
    in.ReadLine();  // past the end: error 62
  } catch (const RunError&) {
  }
  return 0;
}
