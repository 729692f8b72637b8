// The delete's note on arbitrary bytes, at the opening of the category: the
// pair is whole afterwards, the note is gone (applied, removed or set aside), and no file outside the data
// directory is touched whatever the note names.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/run_error.h"
#include "fuzz_common.h"
#include "store/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  const std::string dir = FuzzDir() + "data/";
  mkdir(dir.c_str(), 0755);
  // A file beside the data directory that a note could try to name.
  const std::string outside = FuzzDir() + "outside";
  FuzzWrite("outside", reinterpret_cast<const uint8_t*>("keep"), 4);
  FuzzWrite("outside.new", reinterpret_cast<const uint8_t*>("gone"), 4);
  FuzzWrite("data/KTLGAS.mer", reinterpret_cast<const uint8_t*>(std::string(120, 'k').data()), 120);
  FuzzWrite("data/KTLGAT.mer", reinterpret_cast<const uint8_t*>(std::string(2652, 't').data()), 2652);
  FuzzWrite("data/KTLGAS.mer.new", reinterpret_cast<const uint8_t*>(std::string(60, 'n').data()), 60);
  FuzzWrite("data/KTLGA.del", data, size);
  std::remove((dir + "KTLGA.del.1").c_str());  // a note set aside by the run before
  try {
    CategoryPair pair(dir, 1);
    pair.Close();
  } catch (const RunError&) {
  }
  struct stat st;
  if (stat((dir + "KTLGA.del").c_str(), &st) == 0) std::abort();
  if (stat(outside.c_str(), &st) != 0 || st.st_size != 4) std::abort();
  if (stat((outside + ".new").c_str(), &st) != 0) std::abort();
  return 0;
}
