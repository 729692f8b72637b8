// A plain-text import source on arbitrary bytes: whether it is read as UTF-8
// and the lines it gives do not depend on where the blocks end.
#include <cstdlib>
#include <string>
#include <vector>

#include "exchange/import_reader.h"
#include "fuzz_common.h"
#include "text/cp437.h"

namespace {

std::vector<std::string> Lines(LineSource& source) {
  std::vector<std::string> lines;
  while (!source.AtEnd()) lines.push_back(source.ReadLine(1 << 20));
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = FuzzWrite("source.txt", data, size);
  const size_t block = 1 + (size ? data[0] % 11 : 0);
  const bool utf8 = LooksLikeUtf8(bytes);
  if (FileLooksLikeUtf8(path, block) != utf8 || FileLooksLikeUtf8(path) != utf8) std::abort();
  // The whole file converted at once, as the blocks must give it.
  const bool mark = utf8 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  MemoryLines whole(utf8 ? Utf8ToCp437Plain(bytes.substr(mark ? 3 : 0), '?') : bytes);
  const std::vector<std::string> reference = Lines(whole);
  if (Lines(*OpenTextSource(path, block)) != reference || Lines(*OpenTextSource(path)) != reference)
    std::abort();
  return 0;
}
