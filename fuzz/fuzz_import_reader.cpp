// The plain-text import reader on arbitrary bytes: records, format errors and
// the skip to the next end mark, from memory and from a file alike.
#include <cstdlib>
#include <string>

#include "exchange/import_reader.h"
#include "fuzz_common.h"
#include "host/run_error.h"

namespace {

// The reader's run as the import dialog drives it, summed up as text:
// "c" + keyword + lines for a record, "E" for a format error, "#62" at the end.
std::string Run(LineSource& source) {
  PlainTextRecords records(source);
  std::string trace;
  RecordText rec;
  try {
    while (!records.AtEnd()) {
      int c = records.ReadCategory();
      if (c < 0 || c > kCategories) std::abort();
      if (c == 0 || !records.ReadBody(rec)) {
        trace += "E";
        records.SkipToEndMark();
        continue;
      }
      if (rec.keyword.size() != size_t(kKeywordLength)) std::abort();
      trace += char('0' + c) + rec.keyword;
      for (int i = 1; i <= kLines; ++i) {
        if (rec.lines[i].size() != size_t(kLineLength)) std::abort();
        trace += rec.lines[i];
      }
    }
  } catch (const RunError& e) {
    if (e.number != 62) std::abort();
    trace += "#62";
  }
  return trace;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  MemoryLines memory(bytes);
  std::string from_memory = Run(memory);
  FileLines file(FuzzWrite("import.txt", data, size));
  if (Run(file) != from_memory) std::abort();
  return 0;
}
