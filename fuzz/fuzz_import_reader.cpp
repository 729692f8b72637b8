// The plain-text import reader on arbitrary bytes: records, format errors and
// the skip to the next end mark, from memory and from a file alike.
#include <cstdlib>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "dos/dos.h"
#include "exchange/import_reader.h"
#include "fuzz_common.h"
#include "text/cp437.h"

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

// The lines a LineSource reads, up to the byte 26 that ends every source:
// the first line end tells the kind (after a CR only a CR, alone or in
// CR LF, ends a line; after an LF alone each of them does); UTF-8 sources
// with the byte-order mark skipped and each line converted on its own.
std::vector<std::string> ModelLines(const std::string& bytes) {
  Utf8Verdict verdict;
  verdict.Feed(bytes, true);
  const bool utf8 = verdict.IsUtf8();
  std::string text = bytes.substr(0, bytes.find('\x1a'));
  if (utf8 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  const size_t first = text.find_first_of("\r\n");
  const char* const ends = first != std::string::npos && text[first] == '\r' ? "\r" : "\r\n";
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find_first_of(ends, start)) != std::string::npos;) {
    lines.push_back(text.substr(start, end - start));
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  if (start < text.size()) lines.push_back(text.substr(start));  // a last line without its end
  if (utf8)
    for (std::string& line : lines) line = Utf8LineToCp437(line);
  return lines;
}

std::vector<std::string> Lines(LineSource& source) {
  std::vector<std::string> lines;
  while (!source.AtEnd()) lines.push_back(source.ReadLine(1 << 20));
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = FuzzWrite("import.txt", data, size);
  // Small blocks put line ends (CR | LF) across block borders.
  const size_t block = 1 + (size ? data[0] % 13 : 0);
  {
    MemoryLines memory(bytes);
    FileLines file(path, block);
    const std::vector<std::string> reference = ModelLines(bytes);
    if (Lines(memory) != reference || Lines(file) != reference) std::abort();
  }
  MemoryLines memory(bytes);
  FileLines file(path, block);
  if (Run(memory) != Run(file)) std::abort();
  return 0;
}
