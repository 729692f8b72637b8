// Import speed against the program's own export of the same records, both
// run through their dialogs' engines on the scripted host in one process:
// plain text (export to a text file, import it into an empty data directory)
// and own format (export to a category pair, import that pair).
// Usage: bench_import [RECORDS]; goal: each import no slower than 2 x its export.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/run_error.h"
#include "exchange/exchange.h"
#include "frame/frame.h"
#include "globals.h"
#include "host/script_host.h"
#include "kit/screen.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/state.h"

namespace {

// The run's state, as the window's run holds it.
ProgramState g_state;

constexpr int kCategory = 3;
constexpr int kRuns = 3;

std::string MakeDir(const std::string& root, const std::string& name) {
  std::string dir = root + name + "/";
  std::filesystem::create_directories(dir);
  return dir;
}

// A category pair of `count` records: umlauts, some full, some short lines.
void WriteSource(const std::string& dir, long count) {
  std::ofstream kw(dir + "KTLGCS.mer", std::ios::binary), tx(dir + "KTLGCT.mer", std::ios::binary);
  const std::string umlauts = Utf8ToCp437("Käse, Spätzle, Röstzwiebeln: ß");
  for (long n = 1; n <= count; ++n) {
    kw << FitField("Stichwort " + std::to_string(n) + " " + umlauts, 60);
    for (int i = 1; i <= kLines; ++i) {
      std::string line;
      if (i <= 6) line = std::string(size_t(10 + (n + i) % 68), char('a' + i)) + umlauts;
      if (i == 9) line = std::string(78, 'X');
      tx << FitField(line, 78);
    }
  }
}

// Runs `body` on a fresh scripted host with `data` as the data directory;
// returns the seconds it took, or -1 when it failed.
double Timed(const std::string& data, const std::string& script, const std::function<void()>& body) {
  ScriptHost host(script, data);
  SetHost(&host);
  KitInit();
  ReadMenuTexts(g_state);
  g_state.DataPath = data;
  g_state.CountAllCategories();
  double seconds = -1;
  try {
    auto start = std::chrono::steady_clock::now();
    body();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } catch (const RunError& e) {
    std::printf("run-time error %d (%s)\n", e.number, e.detail.c_str());
  } catch (const ScriptEnd&) {
    std::printf("the dialog waited for more input than scripted\n");
  }
  g_state.CloseCategoryFiles();
  SetHost(nullptr);
  return seconds;
}

double ExportAllOf(const std::string& data, int io_format, const std::string& path, const std::string& file) {
  return Timed(data, "key Enter\n", [&] {
    g_state.CurrentCategory = kCategory;
    g_state.OpenCategoryFiles();
    g_state.IoFormat = io_format;
    g_state.ExportPath = path;
    g_state.ExportFile = file;
    ExportAll(g_state);
  });
}

double Import(const std::string& data, const std::string& script) {
  return Timed(data, script, [] { ImportRecords(g_state); });
}

long KeywordRecords(const std::string& dir) {
  std::error_code ec;
  auto size = std::filesystem::file_size(dir + "KTLGCS.mer", ec);
  return ec ? -1 : long(size / 60);
}

void Report(const char* what, long records, double seconds) {
  std::printf("%-28s %8.3f s  %10.0f records/s\n", what, seconds, seconds > 0 ? records / seconds : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const long records = argc > 1 ? std::max(1L, std::atol(argv[1])) : 20000;
  char tmpl[] = "/tmp/mervik-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string root = std::string(tmpl) + "/";
  const std::string source = MakeDir(root, "src");
  WriteSource(source, records);
  std::printf("bench_import: %ld records of one category, best of %d runs\n", records, kRuns);

  // Every run writes into fresh directories; the best time of each counts.
  double export_text = 1e9, import_text = 1e9, export_own = 1e9, import_own = 1e9;
  std::string text_out, own_out, text_in, own_in;
  auto best = [](double& so_far, double t) { so_far = t < 0 || so_far < 0 ? -1 : std::min(so_far, t); };
  for (int run = 1; run <= kRuns; ++run) {
    const std::string n = std::to_string(run);
    text_out = MakeDir(root, "txt" + n);
    own_out = MakeDir(root, "own" + n);
    text_in = MakeDir(root, "in1-" + n);
    own_in = MakeDir(root, "in2-" + n);
    best(export_text, ExportAllOf(source, 1, text_out, "export.txt"));
    best(import_text, Import(text_in, "key i\nkey Right\nkey Enter\nkey Enter\ntype " + text_out +
                                          "export.txt\nkey Enter\nkey Enter\n"));
    best(export_own, ExportAllOf(source, 2, own_out, ""));
    best(import_own, Import(own_in, "key Enter\ntype " + own_out + "\nkey Enter\nkey Enter\n"));
  }

  bool ok = KeywordRecords(text_in) == records && KeywordRecords(own_in) == records &&
            KeywordRecords(own_out) == records;
  Report("export, plain text", records, export_text);
  Report("import, plain text", records, import_text);
  Report("export, own format", records, export_own);
  Report("import, own format", records, import_own);
  const struct {
    const char* format;
    double import_s, export_s;
  } ratios[] = {{"plain text", import_text, export_text}, {"own format", import_own, export_own}};
  for (const auto& r : ratios) {
    if (r.import_s <= 0 || r.export_s <= 0) continue;
    const double ratio = r.import_s / r.export_s;
    std::printf("ratio import/export, %s: %.2f (goal <= 2)\n", r.format, ratio);
    std::printf("RESULT|import|%s vs own export|%.0f records/s|%.2f|<= 2|%s\n", r.format,
                records / r.import_s, ratio, ratio <= 2 ? "yes" : "NO");
  }
  if (!ok) std::printf("record counts do not match: %ld %ld %ld\n", KeywordRecords(text_in),
                       KeywordRecords(own_in), KeywordRecords(own_out));
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return ok ? 0 : 1;
}
