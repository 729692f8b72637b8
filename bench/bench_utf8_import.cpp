// UTF-8 import against the code page 437 import of the same records: a
// category of German records (umlauts, ß, guillemets, §, °) is exported by
// `mervik export` as UTF-8 and with --dos as code page 437, and each file is
// imported by `mervik import` into a fresh data directory, as whole
// processes, paired runs, medians.
// The files are kept in /dev/shm where it can be written, so that the disk
// does not blur the figures.
// Usage: bench_utf8_import [RECORDS [MERVIK]]; MERVIK defaults to the
// program beside this benchmark's folder. Goal: UTF-8 <= 1.3 x code page 437.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "globals.h"
#include "text/cp437.h"

extern char** environ;

namespace {

constexpr int kRuns = 5;

void WriteCategory(const std::string& dir, long count) {
  std::ofstream kw(dir + "KTLGCS.mer", std::ios::binary), tx(dir + "KTLGCT.mer", std::ios::binary);
  const std::string words[] = {Utf8ToCp437("Käse"),      Utf8ToCp437("Spätzle"), Utf8ToCp437("Röstzwiebeln"),
                               Utf8ToCp437("Größe"),     Utf8ToCp437("»Tipp«"),  Utf8ToCp437("§ 3"),
                               Utf8ToCp437("180 °C"),    "Mehl",                 "Zucker",
                               Utf8ToCp437("übrig"),     "und",                  "Wasser"};
  for (long n = 1; n <= count; ++n) {
    kw << FitField("Rezept " + std::to_string(n) + " " + words[n % 12] + " " + words[(n + 5) % 12], 60);
    for (int i = 1; i <= kLines; ++i) {
      std::string line;
      for (int w = 0; i <= 12 && line.size() < size_t(30 + (n + i) % 48); ++w)
        line += words[(n * 7 + i * 3 + w) % 12] + " ";
      tx << FitField(line.substr(0, 78), 78);
    }
  }
}

// Runs the program with args; the seconds it took, -1 when it failed.
double Timed(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const long records = argc > 1 ? std::max(1L, std::atol(argv[1])) : 100000;
  std::string mervik = argc > 2 ? argv[2] : "";
  if (mervik.empty()) {
    std::error_code ec;
    mervik = (std::filesystem::canonical("/proc/self/exe", ec).parent_path().parent_path() / "mervik").string();
  }
  // In memory where there is room: the figure is the program's, not the disk's.
  std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/mervik-bench-XXXXXX" : "/tmp/mervik-bench-XXXXXX";
  if (!mkdtemp(tmpl.data())) return 1;
  const std::string root = tmpl + "/";
  const std::string data = root + "data/";
  std::filesystem::create_directories(data);
  WriteCategory(data, records);
  const std::string utf8 = root + "utf8.txt", dos = root + "dos.txt";
  if (Timed({mervik, "export", "-d", data, utf8}) < 0 || Timed({mervik, "export", "-d", data, "--dos", dos}) < 0) {
    std::printf("bench_utf8_import: %s could not export\n", mervik.c_str());
    return 1;
  }
  std::printf("bench_utf8_import: %ld records, %.1f MB UTF-8, %.1f MB code page 437, median of %d paired runs\n",
              records, std::filesystem::file_size(utf8) / 1e6, std::filesystem::file_size(dos) / 1e6, kRuns);
  std::vector<double> t_utf8, t_dos;
  bool ok = true;
  for (int run = 0; run < kRuns && ok; ++run) {
    for (bool is_utf8 : {true, false}) {
      const std::string into = root + "in-" + std::to_string(run) + (is_utf8 ? "u" : "d");
      const double s = Timed({mervik, "import", "-d", into, is_utf8 ? utf8 : dos});
      ok = ok && s > 0 && std::filesystem::file_size(into + "/KTLGCS.mer") == uintmax_t(records) * 60;
      (is_utf8 ? t_utf8 : t_dos).push_back(s);
      std::error_code ec;
      std::filesystem::remove_all(into, ec);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  if (!ok) {
    std::printf("bench_utf8_import: an import failed\n");
    return 1;
  }
  const double u = Median(t_utf8), d = Median(t_dos), ratio = u / d;
  std::printf("import, UTF-8            %8.3f s  %10.0f records/s\n", u, records / u);
  std::printf("import, code page 437    %8.3f s  %10.0f records/s\n", d, records / d);
  std::printf("ratio UTF-8 / code page 437: %.2f (goal <= 1.3)\n", ratio);
  std::printf("RESULT|utf8_import|UTF-8 vs code page 437 import|%.0f records/s|%.2f|<= 1.3|%s\n", records / u,
              ratio, ratio <= 1.3 ? "yes" : "NO");
  return 0;
}
