// Export speed: all 20,000 records of a category as plain text and in the own
// format, through the real engine (with its drawing: the record counter in
// area 30 and the status texts, on the scripted host), beside `cat` of the
// same two data files into a file, measured in the same run.
// Usage: bench_export [RECORDS [text|own]]; goal: each export at most 3 x cat's time.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "exchange/exchange.h"
#include "frame/frame.h"
#include "globals.h"
#include "host/script_host.h"
#include "kit/screen.h"
#include "store/store.h"
#include "ui/state.h"

namespace {

// The run's state, as the window's run holds it.
ProgramState g_state;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Records with a keyword and a few text lines, some of them blank.
void WriteCategory(const std::string& dir, int records) {
  std::ofstream kw(KeywordFileName(dir, 1), std::ios::binary);
  std::ofstream tx(TextFileName(dir, 1), std::ios::binary);
  for (int n = 1; n <= records; ++n) {
    std::string keyword = "Stichwort " + std::to_string(n);
    keyword.resize(kKeywordLength, ' ');
    kw << keyword;
    for (int line = 1; line <= kLines; ++line) {
      std::string text;
      if (line <= 1 + n % 9 && line % 4 != 3) text = "Zeile " + std::to_string(line) + " von Satz " + std::to_string(n);
      text.resize(kLineLength, ' ');
      tx << text;
    }
  }
}

// One engine run over all records; the closing message box gets its Enter.
double TimeExport(int format, const std::string& path, const std::string& file) {
  ScriptHost host("key Enter\n");
  SetHost(&host);
  g_state.IoFormat = format;
  g_state.ExportPath = path;
  g_state.ExportFile = file;
  auto start = Clock::now();
  ExportAll(g_state);
  double s = Seconds(start);
  SetHost(nullptr);
  return s;
}

// cat of both data files into out; with `sync` the copy is also flushed to
// disk, as the export flushes its target before it reports the end.
double TimeCat(const std::string& dir, const std::string& out, bool sync) {
  std::string command = "cat '" + KeywordFileName(dir, 1) + "' '" + TextFileName(dir, 1) + "' > '" + out + "'";
  if (sync) command += " && sync '" + out + "'";
  auto start = Clock::now();
  int rc = std::system(command.c_str());
  double s = Seconds(start);
  if (rc != 0) std::printf("cat failed (%d)\n", rc);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
  const std::string only = argc > 2 ? argv[2] : "";  // "text" or "own": only that one (profiling)
  constexpr int kRounds = 3;                         // the best of three of each
  char tmpl[] = "/tmp/bench-export-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string root = std::string(tmpl) + "/";
  const std::string data = root + "data/";
  std::filesystem::create_directories(data);

  ReadMenuTexts(g_state);
  if (chdir(data.c_str()) != 0) return 1;
  g_state.DataPath = data;
  WriteCategory(data, records);
  KitInit();
  g_state.CurrentCategory = 1;
  g_state.OpenCategoryFiles();
  std::printf("export of %d records (%.1f MB of data files), the engine with its drawing,\n"
              "best of %d; the exports flush their target to disk before they end\n",
              records, records * 1386.0 / 1e6, kRounds);

  double cat = 1e9, cat_sync = 1e9, text = 1e9, own = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    const std::string dir = root + "round" + std::to_string(round) + "/";
    std::filesystem::create_directories(dir + "text/");
    std::filesystem::create_directories(dir + "own/");
    cat = std::min(cat, TimeCat(data, dir + "cat.out", false));
    cat_sync = std::min(cat_sync, TimeCat(data, dir + "cat-sync.out", true));
    if (only != "own") text = std::min(text, TimeExport(1, dir + "text/", "daten.txt"));
    if (only != "text") own = std::min(own, TimeExport(2, dir + "own/", ""));
    std::filesystem::remove_all(dir);
  }
  g_state.CloseCategoryFiles();

  auto line = [&](const char* what, double s, bool export_run) {
    std::printf("%-12s %9.3f s %12.0f records/s  %.2f x cat", what, s, records / s, s / cat);
    if (export_run) std::printf(" (goal <= 3), %.2f x cat + sync", s / cat_sync);
    std::printf("\n");
    if (export_run)
      std::printf("RESULT|export|%s vs cat (vs cat+sync %.2f)|%.0f records/s|%.2f|<= 3|%s\n", what,
                  s / cat_sync, records / s, s / cat, s / cat <= 3 ? "yes" : "NO");
  };
  line("cat", cat, false);
  line("cat + sync", cat_sync, false);
  if (only != "own") line("plain text", text, true);
  if (only != "text") line("own format", own, true);
  std::filesystem::remove_all(root);
  return 0;
}
