// Changing one record in a large category: `mervik edit` of a record in the
// middle of a 1,000,000-record category (the page from standard input, run
// in this process as the command line runs it) beside `mervik show` of the
// same record, measured in the same run. The edit writes the one record
// (and its undo note), never the category: its cost is show's plus one
// record written and put on disk.
// Usage: bench_edit [RECORDS [RUNS]]; goal: edit at most 1.5 x the time of
// show plus one record written through the store (its undo note and the
// syncs that make it durable), measured beside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "globals.h"
#include "store/store.h"

namespace {

using Clock = std::chrono::steady_clock;

// A category of `records` records whose files hold zero bytes but for the
// first one (sparse, so that a million records take no time to make).
void WriteCategory(const std::string& dir, long records) {
  for (const auto& [name, length] : {std::pair{KeywordFileName(dir, 1), kKeywordLength},
                                     std::pair{TextFileName(dir, 1), kTextRecordLength}}) {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string first(size_t(length), ' ');
    first.replace(0, 9, "Stichwort");
    if (fd < 0 || write(fd, first.data(), first.size()) != ssize_t(first.size()) ||
        ftruncate(fd, off_t(records) * length) != 0) {
      std::perror(name.c_str());
      std::exit(1);
    }
    close(fd);
  }
}

// One command's time, standard input from `input`, output discarded.
double Run(const std::vector<std::string>& args, const std::string& input) {
  std::FILE* in = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  std::FILE* out = std::fopen("/dev/null", "w");
  const auto start = Clock::now();
  const int status = CommandLineMain(args, in, out, out);
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  std::fclose(in);
  std::fclose(out);
  if (status != 0) {
    std::fprintf(stderr, "%s failed (%d)\n", args[0].c_str(), status);
    std::exit(1);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const long records = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
  char tmpl[] = "/tmp/mervik-bench-edit-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = std::string(tmpl) + "/";
  setenv("LC_ALL", "C.UTF-8", 1);
  WriteCategory(dir, records);
  const std::string record = std::to_string(records / 2);
  const int64_t text_length = std::filesystem::file_size(TextFileName(dir, 1));

  double show = 0, edit = 0, write = 0;
  for (int i = 0; i < runs; ++i) {
    show += Run({"show", "-d", dir, "1", record}, "");
    // Each run changes the page, so that each one writes.
    edit += Run({"edit", "-d", dir, "1", record}, "Stichwort " + std::to_string(i) + "\nZeile " + std::to_string(i) + "\n");
    // The store's write of that one record alone.
    RecordText rec;
    rec.Clear();
    rec.keyword = "Stichwort " + std::to_string(i) + " allein";
    const auto start = Clock::now();
    CategoryPair pair(dir, 1);
    pair.Rewrite(records / 2, rec);
    pair.Close();
    write += std::chrono::duration<double>(Clock::now() - start).count();
  }
  show /= runs;
  edit /= runs;
  write /= runs;
  const bool same_size = std::filesystem::file_size(TextFileName(dir, 1)) == uintmax_t(text_length);
  std::filesystem::remove_all(dir);

  const double ratio = edit / (show + write);
  std::printf("records %ld, record %s, %d runs each\n", records, record.c_str(), runs);
  std::printf("show: %.3f ms   one record written: %.3f ms   edit: %.3f ms (%.1f x show)\n", show * 1e3,
              write * 1e3, edit * 1e3, edit / show);
  std::printf("category text file unchanged in size: %s\n", same_size ? "yes" : "no");
  std::printf("RESULT|edit|edit vs show + one record write|%.3f ms|%.2f|<= 1.5|%s\n", edit * 1e3, ratio,
              ratio <= 1.5 && same_size ? "yes" : "no");
  return 0;
}
