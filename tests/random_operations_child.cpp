// One writing operation of the engines in a process of its own, so that the
// random-operation test can kill it at any system call (it runs under a
// tracer that raises SIGKILL at the k-th write, flush, rename, ...).
//
//   random_operations_child OP DIR ARGS...
//     add DIR C RECORDFILE           the record (60 + 1326 bytes) appended
//     change DIR C N RECORDFILE      record N rewritten
//     delete DIR C N
//     import-text DIR SOURCEFILE
//     import-own DIR SOURCEDIR
//     export DIR C FIRST LAST MANY FORMAT TARGETDIR TARGETFILE ANSWER
//                                    ANSWER for an existing target: 0 cancel, 1 add, 2 replace
//     search DIR SCOPE INPUT         hits of INPUT in scope 1..10 or 15, and their memo file
//     titles DIR TITLEFILE           the ten lines of TITLEFILE saved as the titles
//
// Exit 0 when done, 3 with the error number on standard error after a
// run-time error, 4 for a wrong call.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "base/run_error.h"
#include "exchange/engines.h"
#include "frame/frame.h"
#include "globals.h"
#include "search/search.h"
#include "search/engine.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/state.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RecordText RecordFrom(const std::string& bytes) {
  RecordText rec;
  rec.keyword = bytes.substr(0, kKeywordLength);
  for (int i = 1; i <= kLines; ++i)
    rec.lines[i] = bytes.substr(size_t(kKeywordLength + (i - 1) * kLineLength), kLineLength);
  return rec;
}

struct QuietExport : ExportReport {
  Existing answer = Existing::kAdd;
  void Checking() override {}
  Existing AskExisting() override { return answer; }
  void Opening() override {}
  void Appending() override {}
  void Writing() override {}
  void Record(int64_t) override {}
  void Written(int64_t) override {}
};

struct QuietImport : ImportReport {
  void PairFound(int, bool) override {}
  void Reading() override {}
  void Record(int64_t) override {}
  void Category(int) override {}
  void FormatError(int64_t) override {}
  void PairRead(int, int64_t) override {}
  void Stored(int, int64_t) override {}
};

int Run(int argc, char** argv) {
  const std::string op = argv[1], dir = argv[2];
  auto arg = [&](int i) { return std::string(i < argc ? argv[i] : ""); };
  auto number = [&](int i) { return std::stol(arg(i)); };
  ProgramState s;
  ReadMenuTexts(s);  // the built-in titles and stems, as at start-up
  s.DataPath = dir;
  if (op == "add" && argc == 5) {
    CategoryPair pair(dir, int(number(3)));
    pair.Append(RecordFrom(Slurp(arg(4))));
    pair.Close();
  } else if (op == "change" && argc == 6) {
    CategoryPair pair(dir, int(number(3)));
    pair.Rewrite(number(4), RecordFrom(Slurp(arg(5))));
    pair.Close();
  } else if (op == "delete" && argc == 5) {
    DeleteRecord(dir, int(number(3)), number(4));
  } else if (op == "import-text" && argc == 4) {
    FileLines source(arg(3));
    QuietImport report;
    ImportText(source, dir, report, "");  // the run holds the directory itself
  } else if (op == "import-own" && argc == 4) {
    QuietImport report;
    ImportOwn(arg(3), dir, report, "");
  } else if (op == "export" && argc == 11) {
    ExportJob job;
    job.data_dir = dir;
    job.category = int(number(3));
    job.first = number(4);
    job.last = number(5);
    job.many = number(6) != 0;
    job.format = int(number(7));
    job.target_dir = arg(8);
    job.target_file = arg(9);
    QuietExport report;
    report.answer = static_cast<Existing>(number(10));
    RunExport(job, report);
  } else if (op == "search" && argc == 5) {
    s.CountAllCategories();
    LoadTitles(s);
    const int scope = int(number(3));
    // The memo is written as the window writes it, while the hits come.
    int memo_error = 0;
    CollectHits(SearchPlan::FromInput(arg(4)), scope, ScanData{dir, s.CategoryCounts(), s.TitleTable}, UpperCase(arg(4)),
                MemoFileName(dir, scope), &memo_error);
    if (memo_error) throw RunError(memo_error, MemoFileName(dir, scope));
  } else if (op == "titles" && argc == 4) {
    LoadTitles(s);
    const std::string lines = Slurp(arg(3));
    size_t at = 0;
    for (int i = 1; i <= kCategories; ++i) {
      const size_t end = lines.find('\n', at);
      s.TitleTable[i] = lines.substr(at, end - at);
      at = end + 1;
    }
    SaveTitles(s);
  } else {
    return 4;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 4;
  try {
    return Run(argc, argv);
  } catch (const RunError& e) {
    std::fprintf(stderr, "run-time error %d %s\n", e.number, e.detail.c_str());
    return 3;
  }
}
