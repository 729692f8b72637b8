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

// The bytes a LineSource reads: UTF-8 sources as code page 437, the
// byte-order mark skipped (up to the byte 26 that ends every source), each
// line converted on its own and ended by LF (a character dropped between a
// CR and an LF leaves the two as two line ends, and a last line of dropped
// characters is an empty line).
std::string AsRead(const std::string& bytes) {
  Utf8Verdict verdict;
  verdict.Feed(bytes, true);
  if (!verdict.IsUtf8()) return bytes;
  std::string text = bytes.substr(0, bytes.find('\x1a'));
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::string out;
  size_t start = 0;
  for (size_t end; (end = text.find_first_of("\r\n", start)) != std::string::npos;) {
    out += Utf8ToCp437Plain(text.substr(start, end - start)) + "\n";
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  // A last line without an end is a line even when nothing of it is left.
  const std::string last = Utf8ToCp437Plain(text.substr(start));
  return out + last + (last.empty() && start < text.size() ? "\n" : "");
}

// Every line in full, as the kit's TextReader and as a LineSource read it.
std::vector<std::string> ReferenceLines(const std::string& path) {
  std::vector<std::string> lines;
  TextReader reader(path);
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine(1 << 20));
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
  const std::string as_read = AsRead(bytes);
  const std::string reference_path = FuzzWrite("reference.txt", reinterpret_cast<const uint8_t*>(as_read.data()), as_read.size());
  // Small blocks put line ends (CR | LF) across block borders.
  const size_t block = 1 + (size ? data[0] % 13 : 0);
  {
    MemoryLines memory(bytes);
    FileLines file(path, block);
    std::vector<std::string> reference = ReferenceLines(reference_path);
    if (Lines(memory) != reference || Lines(file) != reference) std::abort();
  }
  MemoryLines memory(bytes);
  FileLines file(path, block);
  if (Run(memory) != Run(file)) std::abort();
  return 0;
}
