// The command line: every command on a small data directory with umlauts,
// its exact output, messages and exit status; the export against the
// window's export; add and import of UTF-8 and code page 437 text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <cstdio>
#include <algorithm>
#include <thread>
#include <functional>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/commands.h"
#include "dos/directory.h"
#include "dos/dos.h"
#include "exchange/engines.h"
#include "exchange/exchange.h"
#include "exchange/import_reader.h"
#include "globals.h"
#include "deadline.h"
#include "harness.h"
#include "lock_probe.h"
#include "mounts.h"
#include "records.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/state.h"
#include "cli_run.h"
#include "run_tool.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_test;

// ---- each command, its output and exit status --------------------------------------

TEST_F(CliTest, CommandsPrintTheirLinesAndExitStatus) {
  const std::string missing = data.path + "nirgends";
  const std::string no_dir = "mervik: Error 76: Path not found or drive not ready (" + missing + "/: no data directory)\n";
  const std::string a_file = data.path + "KTLGBS.mer";
  const std::string usage = "Try 'mervik --help' for the commands.\n";
  const std::string bad_category = "mervik: unknown category '11' (categories are 1 to 10)\n" + usage;
  struct Case {
    std::vector<std::string> args;  // -d DIR is put in after the command unless it names one
    std::string out, err;
    int status;
  };
  const Case cases[] = {
      // search: the window's folding, "+" for AND, keyword and lines 1 to 15
      {{"search", "käse"}, "2\t1\tKäsekuchen\n", "", 0},  // in the keyword alone
      {{"search", "KÄSE+quark"}, "2\t1\tKäsekuchen\t1: Quark, Eier, Zucker\n", "", 0},
      {{"search", "Käse+Zimt"}, "", "", 1},
      {{"search", "schäler"}, "2\t2\tÄpfel schälen\t1: Mit dem Sparschäler\n", "", 0},
      {{"search", "zimt"}, "", "", 1},  // line 16 is not searched
      {{"search", "E"},
       "2\t1\tKäsekuchen\t1: Quark, Eier, Zucker\n2\t2\tÄpfel schälen\t1: Mit dem Sparschäler\n"
       "3\t1\tFußboden pflegen\t3: Kernseife und Wasser\n", "", 0},
      {{"search", "-c", "3", "seife"}, "3\t1\tFußboden pflegen\t3: Kernseife und Wasser\n", "", 0},
      {{"search", "boden"}, "2\t1\tKäsekuchen\t2: Boden: Mürbeteig\n3\t1\tFußboden pflegen\n", "", 0},
      {{"search", "-c", "2", "seife"}, "", "", 1},
      // blanks are dropped, as the window's search drops them, and the user is told
      {{"search", "Kern", "seife"}, "3\t1\tFußboden pflegen\t3: Kernseife und Wasser\n",
       "mervik: searched for \"Kernseife\"\n", 0},
      {{"search", "Seife und"}, "", "mervik: searched for \"Seifeund\"\n", 1},
      {{"search", "Käse + Quark "}, "2\t1\tKäsekuchen\t1: Quark, Eier, Zucker\n", "mervik: searched for \"Käse+Quark\"\n", 0},
      {{"search", std::string(58, 'x') + "yyyy"}, "", "mervik: searched for \"" + std::string(58, 'x') + "yy\"\n", 1},
      {{"search", "Fußbo"}, "3\t1\tFußboden pflegen\n", "", 0},
      {{"search", "ka\xCC\x88se"}, "2\t1\tKäsekuchen\n", "", 0},  // decomposed, as macOS writes it
      {{"search", "łódź"}, "", "", 1},  // not in the code page: in no record
      {{"search", "-c", "11", "käse"}, "", bad_category, 2},
      {{"search"}, "", "mervik: search needs a TERM\n" + usage, 2},
      {{"search", "-d", missing, "käse"}, "", no_dir, 2},
      // list
      {{"list"}, "2\t1\tKäsekuchen\n2\t2\tÄpfel schälen\n3\t1\tFußboden pflegen\n", "", 0},
      {{"list", "-c", "2"}, "2\t1\tKäsekuchen\n2\t2\tÄpfel schälen\n", "", 0},
      {{"list", "-c", "1"}, "", "", 1},
      {{"list", "-c", "0"}, "", "mervik: unknown category '0' (categories are 1 to 10)\n" + usage, 2},
      {{"list", "-c", "11"}, "", bad_category, 2},
      {{"list", "--frob"}, "", "mervik: unknown option --frob\n" + usage, 2},
      // a second value would quietly win over the first
      {{"list", "-c", "1", "-c", "2"}, "", "mervik: option -c given twice\n" + usage, 2},
      {{"list", "--json", "-c2", "--json"}, "", "mervik: option --json given twice\n" + usage, 2},
      {{"export", "--format=json", "--format", "text", "-"}, "", "mervik: option --format given twice\n" + usage, 2},
      {{"delete", "-y", "--yes", "2", "1"}, "", "mervik: option --yes given twice\n" + usage, 2},
      {{"list", "-d", missing}, "", no_dir, 2},
      // show: lines up to the last one not blank, zero bytes as blanks
      {{"show", "2", "1"}, "Käsekuchen\nQuark, Eier, Zucker\nBoden: Mürbeteig\n", "", 0},
      {{"show", "2", "2"},
       "Äpfel schälen\nMit dem Sparschäler\n" + std::string(14, '\n') + "Geheimtipp: Zimt\n", "", 0},
      {{"show", "3", "1"}, "Fußboden pflegen\n\n\nKernseife und Wasser\n", "", 0},
      {{"show", "2", "0"}, "", "mervik: no record 0 in category 2 (category 2 holds 2 records)\n", 2},
      {{"show", "2", "3"}, "", "mervik: no record 3 in category 2 (category 2 holds 2 records)\n", 2},
      {{"show", "1", "1"}, "", "mervik: no record 1 in category 1 (category 1 holds 0 records)\n", 2},
      {{"show", "11", "1"}, "", bad_category, 2},
      {{"show", "2"}, "", "mervik: show needs a category N and a record R\n" + usage, 2},
      {{"show", "-d", missing, "2", "1"}, "", no_dir, 2},
      // export to standard output
      {{"export", "-c", "3", "-"}, Block(3, "Fußboden pflegen", {"", "", "Kernseife und Wasser"}),
       "mervik: 1 record exported\n", 0},
      {{"export", "-c", "2", "--range", "1-1", "-"},
       Block(2, "Käsekuchen", {"Quark, Eier, Zucker", "Boden: Mürbeteig"}), "mervik: 1 record exported\n", 0},
      {{"export", "-c", "2", "--range", "2-3", "-"}, "",
       "mervik: the range 2-3 is not within the records (category 2 holds 2 records)\n", 2},
      {{"export", "-c", "2", "--range", "0-1", "-"}, "",
       "mervik: the range 0-1 is not within the records (category 2 holds 2 records)\n", 2},
      {{"export", "-c", "2", "--range", "2-1", "-"}, "",
       "mervik: the range 2-1 is not within the records (category 2 holds 2 records)\n", 2},
      {{"export", "--range", "1-1", "-"}, "", "mervik: --range needs a category (-c N)\n" + usage, 2},
      {{"export", "-c", "1", "-"}, "", "mervik: no records to export\n", 1},
      {{"export", "-c", "11", "-"}, "", bad_category, 2},
      {{"export", "--format", "own", "-"}, "",
       "mervik: the own format is written into a directory, not '-'\n" + usage, 2},
      {{"export", "--format", "csv", "-"}, "", "mervik: unknown format 'csv' (text, own or json)\n" + usage, 2},
      {{"export", "-d", missing, "-"}, "", no_dir, 2},
      // the others
      {{"add", "KEYWORD"}, "", "mervik: add needs a category (-c N)\n" + usage, 2},
      {{"add", "-c", "11", "Neu"}, "", bad_category, 2},
      {{"add", "-d", a_file, "-c", "1", "Neu"}, "",
       "mervik: Error 76: Path not found or drive not ready (" + a_file + "/: no data directory)\n", 2},
      {{"import", "--dos", "-"}, "", "mervik: import takes no option --dos\n" + usage, 2},
      {{"import", "--format", "own", ""}, "", "mervik: import needs one SOURCE\n" + usage, 2},
      {{"export", "--format", "own", ""}, "", "mervik: export needs one TARGET\n" + usage, 2},
      {{"delete", "2", "0"}, "", "mervik: no record 0 in category 2 (category 2 holds 2 records)\n", 2},
      {{"delete", "2", "3"}, "", "mervik: no record 3 in category 2 (category 2 holds 2 records)\n", 2},
      {{"delete", "1", "1"}, "", "mervik: no record 1 in category 1 (category 1 holds 0 records)\n", 2},
      {{"delete", "11", "1"}, "", bad_category, 2},
      {{"delete", "2"}, "", "mervik: delete needs a category N and a record R\n" + usage, 2},
      {{"delete", "-d", missing, "2", "1"}, "", no_dir, 2},
      {{"frob"}, "", "mervik: unknown command 'frob'\n" + usage, 2},
      {{"lsit"}, "", "mervik: unknown command 'lsit'; did you mean 'list'?\n" + usage, 2},
      {{"serach", "käse"}, "", "mervik: unknown command 'serach'; did you mean 'search'?\n" + usage, 2},
      {{"help", "frob"}, "", "mervik: unknown command 'frob'\n" + usage, 2},
      {{"show", "--json"}, "", "mervik: show needs a category N and a record R\n" + usage, 2},
      {{"export", "--json", "-"}, "", "mervik: export takes no option --json\n" + usage, 2},
      {{"delete", "--cut", "2", "1"}, "", "mervik: delete takes no option --cut\n" + usage, 2},
      {{"edit", "2", "3"}, "", "mervik: no record 3 in category 2 (category 2 holds 2 records)\n", 2},
      {{"edit", "2"}, "", "mervik: edit needs a category N and a record R\n" + usage, 2},
      {{"titles", "2"}, "", "mervik: titles takes no operands\n" + usage, 2},
      {{"titles", "-c", "2"}, "", "mervik: titles takes no option -c\n" + usage, 2},
      {{"export", "--format", "json", "--dos", "-"}, "", "mervik: --dos is for the text format\n" + usage, 2},
      {{}, "", "mervik: no command\n" + usage, 2},
  };
  const std::string keywords = Keywords(data.path, 2), texts = Texts(data.path, 2);
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    bool named = false;
    for (const std::string& a : args) named = named || a == "-d";
    if (!args.empty() && !named) args = In(args);
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    const CliRun run = Cli(args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
  }
  // None of them wrote anything: no memo file, no new directory.
  EXPECT_EQ(Keywords(data.path, 2), keywords);
  EXPECT_EQ(Texts(data.path, 2), texts);
  EXPECT_FALSE(fs::exists(data.path + "O.tmp"));
  EXPECT_FALSE(fs::exists(data.path + "B.tmp"));
  EXPECT_FALSE(fs::exists(missing));
}

// delete closes the gap: the records after it move down, list and show
// follow at once.
// A record number beyond the 24 bits of a single-precision number names
// its own record, and the count in the refusal is exact.
// The commands hand the engines values and need none of the window's state
// (it is not even linked: Layers.TheCommandLineHoldsNoScreenCode).
TEST_F(CliTest, CommandsNeedNoStateOfTheWindow) {
  TempDir target;
  const std::vector<std::vector<std::string>> commands = {
      {"search", "käse"}, {"list"}, {"show", "2", "1"}, {"add", "-c", "4", "Neu"},
      {"export", "-c", "2", "--format", "own", target.path}, {"import", "--format", "own", target.path}, {"delete", "4", "1"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    const CliRun run = Cli(In(args));
    EXPECT_EQ(run.status, 0) << run.err;
  }
  EXPECT_EQ(Keywords(data.path, 2).size(), size_t(4 * kKeywordLength));  // the import doubled it
}

// titles counts a category as list, the main menu and the keyword list do:
// by its keyword file, also when the text file is missing.
TEST_F(CliTest, TitlesCountsAsListAndTheMainMenuDo) {
  TempDir dir;
  std::string keywords;
  for (int r = 1; r <= 300; ++r) keywords += FitField("Stichwort " + std::to_string(r), kKeywordLength);
  WriteBytes(dir.path + "KTLGAS.mer", keywords);
  WriteBytes(dir.path + "KTLGBS.mer", keywords.substr(0, 3 * kKeywordLength));  // and a whole pair
  WriteBytes(dir.path + "KTLGBT.mer", std::string(3 * kTextRecordLength, ' '));
  const CliRun titles = Cli({"titles", "-d", dir.path});
  EXPECT_EQ(titles.out.substr(0, titles.out.find("\n3\t")), "1\tBacken & Kochen\t300\n2\tHaus & Garten\t3");
  const CliRun list = Cli({"list", "-d", dir.path, "-c", "1"});
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 300);
  int64_t counts[kCategories + 1];
  bool unreadable[kCategories + 1];
  CountAllCategories(DataDir{dir.path}, counts, unreadable);
  EXPECT_EQ(counts[1], 300);
  EXPECT_EQ(counts[2], 3);
}

TEST_F(CliTest, ShowFindsEachRecordOfALargeCategoryByItsExactNumber) {
  constexpr int64_t kCount = 16777217;  // 2^24 + 1
  if (!WriteSparseCategory(data.path, 4, kCount,
                           {{kCount - 1, {"vorletzter", {{1, "Zeile B"}}, ' '}},
                            {kCount, {"letzter", {{1, "Zeile C"}}, ' '}}}))
    GTEST_SKIP() << "no sparse files of 22 GB here";
  const struct {
    const char* record;
    std::string out, err;
  } cases[] = {
      {"16777216", "vorletzter\nZeile B\n", ""},
      {"16777217", "letzter\nZeile C\n", ""},
      {"16777218", "", "mervik: no record 16777218 in category 4 (category 4 holds 16777217 records)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const CliRun run = Cli(In({"show", "4", c.record}));
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.err.empty() ? 0 : 2);
  }
}

TEST_F(CliTest, DeleteRemovesTheRecordAndTheOthersMoveDown) {
  const CliRun run = Cli(In({"delete", "2", "1"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "mervik: record 1 of category 2 (Haus & Garten), \"Käsekuchen\" deleted; \"mervik restore 1\" puts it back\n");
  EXPECT_EQ(Keywords(data.path, 2), KeywordFileBytes({Baking()[1]}));
  EXPECT_EQ(Texts(data.path, 2), TextFileBytes({Baking()[1]}));
  EXPECT_EQ(Cli(In({"list", "-c", "2"})).out, "2\t1\tÄpfel schälen\n");
  EXPECT_EQ(Cli(In({"delete", "2", "1"})).status, 0);
  EXPECT_EQ(Cli(In({"list", "-c", "2"})).status, 1);
  EXPECT_EQ(Cli(In({"show", "3", "1"})).out, "Fußboden pflegen\n\n\nKernseife und Wasser\n");
}

// list prints as it reads: a keyword file of 256 MB (a sparse one, its
// records blank) lists every record without the memory growing with it.
TEST_F(CliTest, ListOfAHugeCategoryNeedsNoMoreMemoryThanASmallOne) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer keeps freed memory: the peak is its own";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer keeps freed memory: the peak is its own";
#endif
#endif
  constexpr int64_t kBytes = int64_t(256) << 20;
  fs::resize_file(data.path + kBuiltInStems[2] + std::string("S.mer"), uintmax_t(kBytes));
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The growth of this process's peak while it lists, in kB.
    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    std::FILE* sink = std::fopen("/dev/null", "w");
    const int status = CommandLineMain(In({"list", "-c", "2"}), stdin, sink, stderr);
    getrusage(RUSAGE_SELF, &after);
    const long grown = after.ru_maxrss - before.ru_maxrss;
    (void)!write(pipe_fds[1], &grown, sizeof grown);
    _exit(status);
  }
  close(pipe_fds[1]);
  long grown_kb = -1;
  EXPECT_EQ(read(pipe_fds[0], &grown_kb, sizeof grown_kb), ssize_t(sizeof grown_kb));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GE(grown_kb, 0);
  EXPECT_LT(grown_kb, 32 * 1024) << "the list's memory grows with the file";
  // The last line is the file's last record.
  const CliRun tail = Cli(In({"list", "-c", "3"}));
  EXPECT_EQ(tail.out, "3\t1\tFußboden pflegen\n");
}

// Temporaries of a run that died while it wrote (".NAME.new-PID" of a gone
// process) are removed at the next start of a program that writes; those of
// a live writer and every other name stay.
TEST_F(CliTest, TemporariesOfDeadRunsAreRemovedAtStart) {
  const pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const std::string gone = std::to_string(dead), live = std::to_string(getppid());
  struct Case {
    std::string name;
    bool stays;
  };
  const Case cases[] = {
      {".working.tmp.new-" + gone, false},
      {".mertitel.dat.new-" + gone, false},
      {".working.tmp.new-" + live, true},
      {".working.tmp.new-" + gone + "x", true},
      {"working.tmp.new-" + gone, true},
      {".new-" + gone, true},
  };
  for (const Case& c : cases) WriteBytes(data.path + c.name, "halb");
  // A command that only reads changes no file; the next one that writes
  // removes what dead runs left.
  EXPECT_EQ(Cli(In({"list", "-c", "3"})).status, 0);
  for (const Case& c : cases) EXPECT_TRUE(fs::exists(data.path + c.name)) << c.name;
  EXPECT_EQ(Cli(In({"add", "-c", "3", "Neu"}), "Text\n").status, 0);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(data.path + c.name), c.stays) << c.name;
}

// A child process that holds the run of `dir` as `who` until it is killed;
// returns once it holds it.
pid_t HoldRunInChild(const std::string& dir, DirectoryLock::Holder who) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t holder = fork();
  if (holder == 0) {
    DirectoryLock lock;
    const char ok = lock.Take(dir, who) == DirectoryLock::Result::kTaken ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    pause();
    _exit(0);
  }
  char ok = 0;
  EXPECT_EQ(read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y') << "the child could not take the run";
  close(ready[0]);
  close(ready[1]);
  return holder;
}

// Another MERVIK writes in the data directory (a window, or a command): a
// command that writes waits a few seconds for another command, not at all
// for a window, then fails and changes nothing; every command that reads
// runs beside either.
TEST_F(CliTest, WritersTakeTurnsNoneBesideTheWindowAndReadersBesideBoth) {
  const std::string keywords = Keywords(data.path, 2);
  const std::string busy = "the data directory " + data.path + " is in use by another MERVIK";
  struct Case {
    DirectoryLock::Holder holder;
    std::string refusal;
  };
  const Case cases[] = {{DirectoryLock::Holder::kCommand, busy},
                        {DirectoryLock::Holder::kWindow, WindowHasTheDirectory(data.path)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    const pid_t holder = HoldRunInChild(data.path, c.holder);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"add", "-c", "2", "Neu"}, {"delete", "2", "1"}, {"import", "-"}}) {
      const CliRun run = Cli(In(args), "Neu\n");
      EXPECT_EQ(run.status, 2) << args[0];
      EXPECT_EQ(run.err, "mervik: " + c.refusal + "\n") << args[0];
    }
    struct Reader {
      std::vector<std::string> args;
      std::string out;
    };
    const Reader readers[] = {
        {{"list", "-c", "2"}, "2\t1\tKäsekuchen\n2\t2\tÄpfel schälen\n"},
        {{"search", "schäl"}, "2\t2\tÄpfel schälen\t1: Mit dem Sparschäler\n"},
        {{"show", "3", "1"}, "Fußboden pflegen\n\n\nKernseife und Wasser\n"},
        {{"export", "-c", "3", "-"}, Block(3, "Fußboden pflegen", {"", "", "Kernseife und Wasser"})},
    };
    for (const Reader& r : readers) {
      const CliRun run = Cli(In(r.args));
      EXPECT_EQ(run.status, 0) << r.args[0] << ": " << run.err;
      EXPECT_EQ(run.out, r.out) << r.args[0];
    }
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
  }
  EXPECT_EQ(Keywords(data.path, 2), keywords);
  {
    // A reader shares the directory with another reader.
    HeldDataDir other_reader = OpenDataDir(data.path, false, false);
    const pid_t reader = fork();
    if (reader == 0) _exit(Cli(In({"list", "-c", "2"})).status);
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Free again: a writer goes on.
  EXPECT_EQ(Cli(In({"add", "-c", "2", "Neu"})).status, 0);
}

// A writer rewrites and appends records as fast as it can while commands
// read: every keyword a reader prints comes with its own text (the writer
// gives both the same generation), and a reader never waits for the
// writer's run.
TEST_F(CliTest, ReadersBesideAStreamOfWritesSeeWholePairsOnly) {
  constexpr int kRecords = 2000, kRounds = 60;  // many blocks of the export's reads
  TmpfsMount disk(64 << 20);
  if (!disk.Ok()) GTEST_SKIP() << disk.Why();
  const std::string dir = disk.path;
  std::vector<TestRecord> records;
  for (int r = 1; r <= kRecords; ++r) {
    const std::string tag = std::to_string(r) + "-0";
    records.push_back({"K" + tag, {{1, "T" + tag}}, ' '});
  }
  WriteTestCategory(dir, 1, records);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    DirectoryLock run;
    if (run.Take(dir, DirectoryLock::Holder::kWindow) != DirectoryLock::Result::kTaken) _exit(1);
    (void)!write(ready[1], "x", 1);
    CategoryPair pair(DataDir(run.Path()), 1);
    RecordText rec;
    for (long gen = 1;; ++gen) {
      const long r = gen * 7919 % kRecords + 1;
      const std::string tag = std::to_string(r) + "-" + std::to_string(gen);
      rec.Clear();
      rec.keyword = "K" + tag;
      rec.lines[1] = "T" + tag;
      if (gen % 16 == 0)
        pair.Append(rec);
      else
        pair.Rewrite(r, rec);
    }
  }
  struct Stop {  // the writer ends with the test, also when a check fails
    pid_t pid;
    int status = 0;
    void Now() {
      if (pid > 0) kill(pid, SIGKILL), waitpid(pid, &status, 0);
      pid = 0;
    }
    ~Stop() { Now(); }
  } stop{writer};
  char x;
  ASSERT_EQ(read(ready[0], &x, 1), 1);
  long pairs = 0;
  for (int round = 0; round < kRounds; ++round) {
    const CliRun run = Cli({"export", "-d", dir, "-c", "1", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line, keyword;
    while (std::getline(lines, line)) {
      line.erase(line.find_last_not_of(' ') + 1);
      if (!keyword.empty()) {
        ASSERT_EQ(line, "T" + keyword.substr(1)) << "round " << round;
        ++pairs;
      }
      keyword = line.size() > 1 && line[0] == 'K' ? line : "";
    }
  }
  // Every 16th write appends: on a slow machine the rounds may end before
  // one did, so the appends are waited for while the writer lives.
  for (int waited = 0; Keywords(dir, 1).size() <= size_t(kRecords * kKeywordLength) && waited < 30000; ++waited) {
    int status = 0;
    if (waitpid(writer, &status, WNOHANG) == writer) {
      stop.pid = 0;
      stop.status = status;
      break;
    }
    usleep(1000);
  }
  stop.Now();
  close(ready[0]);
  close(ready[1]);
  EXPECT_TRUE(WIFSIGNALED(stop.status)) << "the writer stopped writing";
  EXPECT_GT(Keywords(dir, 1).size(), size_t(kRecords * kKeywordLength)) << "nothing was appended";
  EXPECT_GE(pairs, kRounds * kRecords);
}

// The program as a process: `args` after "mervik", standard output into
// `out_fd`, standard error into the file `err` (-1, "": /dev/null), nothing
// on standard input. `prefix` runs before it (strace).
pid_t SpawnMervik(const std::vector<std::string>& args, int out_fd = -1, const std::string& err = "",
                  const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> argv = prefix;
  argv.push_back(MERVIK_BINARY_DIR "/bin/mervik");
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    const int err_fd = err.empty() ? null : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(out_fd >= 0 ? out_fd : null, 1);
    dup2(err_fd, 2);
    std::vector<char*> c;
    for (std::string& a : argv) c.push_back(a.data());
    c.push_back(nullptr);
    execvp(c[0], c.data());
    _exit(127);
  }
  return pid;
}

int StatusOf(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `mervik export - | less` with the pager left open, or the export into a
// named pipe nobody empties: the export's output waits in the full pipe,
// but its hold on the directory is gone, so a writer goes on at once; what
// the export prints is the directory as it was when it began.
TEST_F(CliTest, AReaderWhoseOutputWaitsKeepsNoWriterWaiting) {
  constexpr int kRecords = 300;  // far more than a pipe holds
  std::vector<TestRecord> records;
  for (int r = 1; r <= kRecords; ++r) {
    TestRecord rec{"Satz " + std::to_string(r), {}, ' '};
    for (int l = 1; l <= kLines; ++l) rec.lines[l] = std::string(kLineLength, 'x');
    records.push_back(rec);
  }
  WriteTestCategory(data.path, 1, records);
  ASSERT_EQ(Cli(In({"add", "-c", "4", "Erster"})).status, 0);  // the lock file is there
  TempDir io;
  long stored = kRecords;
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "a named pipe as the TARGET" : "standard output into a pipe");
    const std::vector<std::string> export_args = {"export", "-d", data.path, "--format", "json", "-c", "1"};
    int read_end = -1;
    pid_t exporter = -1;
    if (named) {
      const std::string fifo = io.path + "pipe";
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      read_end = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // there, and never read while it waits
      std::vector<std::string> args = export_args;
      args.push_back(fifo);
      exporter = SpawnMervik(args);
    } else {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      std::vector<std::string> args = export_args;
      args.push_back("-");
      exporter = SpawnMervik(args, fds[1]);
      close(fds[1]);
      read_end = fds[0];
    }
    const int capacity = fcntl(read_end, F_GETPIPE_SZ);
    ASSERT_TRUE(WaitUntil([&] {
      int queued = 0;
      return ioctl(read_end, FIONREAD, &queued) == 0 && queued >= capacity;
    })) << "the export never filled the pipe";
    EXPECT_FALSE(HeldAgainst(data.path, 2, F_WRLCK)) << "the export holds the directory while its output waits";
    const CliRun add = Cli(In({"add", "-c", "1", "Neu"}));
    EXPECT_EQ(add.status, 0) << add.err;
    fcntl(read_end, F_SETFL, 0);
    std::string out;
    char block[65536];
    for (ssize_t n; (n = read(read_end, block, sizeof block)) > 0;) out.append(block, size_t(n));
    close(read_end);
    EXPECT_EQ(StatusOf(exporter), 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), stored) << "not the records of one moment";
    EXPECT_NE(out.find("\"Satz 300\""), std::string::npos);
    ++stored;
  }
}

// A program that keeps its hold (a job stopped in a terminal) holds up the
// other side for a bounded time only: a writer, and a reader, then fail
// with 75 and name the process that holds the directory.
TEST_F(CliTest, AHoldKeptTooLongFailsTheOtherSideWith75NamingTheHolder) {
  TempDir read_here, write_here, io;
  WriteFixture(read_here.path);
  WriteFixture(write_here.path);
  ASSERT_EQ(DirectoryLock().Take(read_here.path, DirectoryLock::Holder::kCommand), DirectoryLock::Result::kTaken);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t reader = fork();  // a reader that stopped while it read
  if (reader == 0) {
    ReadHold hold(read_here.path);
    (void)!write(ready[1], "r", 1);
    pause();
    _exit(0);
  }
  const pid_t writer = fork();  // a writer that stopped within a write
  if (writer == 0) {
    DirectoryLock run;
    if (run.Take(write_here.path, DirectoryLock::Holder::kCommand) != DirectoryLock::Result::kTaken) _exit(1);
    WriteHold hold(write_here.path);
    (void)!write(ready[1], "w", 1);
    pause();
    _exit(0);
  }
  struct Holders {
    std::vector<pid_t> pids;
    ~Holders() {
      for (pid_t pid : pids) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    }
  } holders{{reader, writer}};
  char c;
  for (int n = 0; n < 2; ++n) ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_TRUE(HeldAgainst(write_here.path, 2, F_RDLCK));
  ASSERT_TRUE(HeldAgainst(read_here.path, 2, F_WRLCK));
  const pid_t add = SpawnMervik({"add", "-d", read_here.path, "-c", "1", "Neu"}, -1, io.path + "add");
  const pid_t titles = SpawnMervik({"titles", "-d", write_here.path}, -1, io.path + "titles");
  EXPECT_EQ(StatusOf(add), 2);
  EXPECT_EQ(StatusOf(titles), 2);
  const std::string add_err = ReadBytes(io.path + "add"), titles_err = ReadBytes(io.path + "titles");
  EXPECT_NE(add_err.find("Error 75"), std::string::npos) << add_err;
  EXPECT_NE(add_err.find("process " + std::to_string(reader) + " ("), std::string::npos) << add_err;
  EXPECT_NE(add_err.find("reads the directory"), std::string::npos) << add_err;
  EXPECT_NE(titles_err.find("Error 75"), std::string::npos) << titles_err;
  EXPECT_NE(titles_err.find("process " + std::to_string(writer) + " ("), std::string::npos) << titles_err;
  EXPECT_NE(titles_err.find("writes the directory"), std::string::npos) << titles_err;
  EXPECT_EQ(Keywords(read_here.path, 1), "") << "the add wrote all the same";
  close(ready[0]);
  close(ready[1]);
}

// An import killed in three categories is taken back by the next writer
// (slowed down at each cut) while a reader reads on and on: every reading
// is the import whole or gone, never some categories undone.
TEST_F(CliTest, AReaderSeesAKilledImportsUndoWholeOrNotAtAll) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot run here";
  constexpr int kBefore = 50;
  TempDir dir;
  std::vector<TestRecord> records(kBefore, TestRecord{"Alt", {{1, "alt"}}, ' '});
  for (int c = 1; c <= 3; ++c) WriteTestCategory(dir.path, c, records);
  const pid_t import = fork();
  if (import == 0) {
    DirectoryLock run;
    if (run.Take(dir.path, DirectoryLock::Holder::kCommand) != DirectoryLock::Result::kTaken) _exit(1);
    AppendRun appends(DataDir(dir.path), dir.path);
    RecordText rec;
    rec.keyword = "Neu";
    for (int c = 1; c <= 3; ++c)
      for (int i = 0; i < kBefore; ++i) appends.Append(c, rec);
    appends.Flush();
    _exit(0);  // killed before its commit
  }
  ASSERT_EQ(StatusOf(import), 0);
  auto sizes = [&] {
    std::vector<long> counts;
    for (int c = 1; c <= 3; ++c) counts.push_back(long(fs::file_size(KeywordFileName(dir.path, c)) / kKeywordLength));
    return counts;
  };
  const std::vector<long> killed(3, 2 * kBefore), undone(3, kBefore);
  ASSERT_EQ(sizes(), killed);
  // LeakSanitizer traces the program at its end, which strace already does.
  const ScopedEnv asan("ASAN_OPTIONS", xvfb::AsanOptionsWith("detect_leaks=0"));
  const pid_t writer = SpawnMervik({"add", "-d", dir.path, "-c", "5", "Neu"}, -1, "",
                                   {"strace", "-f", "-o", "/dev/null", "-e", "inject=ftruncate:delay_enter=200000"});
  std::set<std::vector<long>> seen;
  int status = 0;
  while (waitpid(writer, &status, WNOHANG) == 0) {
    ReadHold hold(dir.path);
    seen.insert(sizes());
  }
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  EXPECT_EQ(sizes(), undone);
  for (const std::vector<long>& s : seen) EXPECT_TRUE(s == killed || s == undone) << s[0] << " " << s[1] << " " << s[2];
}

// On a file system without locks (stood in for by a preloaded library that
// fails every lock call) a command that writes says so before it writes,
// then goes on; one that reads just reads.
TEST_F(CliTest, WithoutLocksAWriterSaysSoAndGoesOn) {
  // In a sanitizer build the preloaded library comes before the sanitizer's
  // run-time, which refuses to start so unless told to let it.
  const std::string run = "ASAN_OPTIONS='" + xvfb::AsanOptionsWith("verify_asan_link_order=0") +
                          "' LD_PRELOAD=" MERVIK_BINARY_DIR "/tests/libno_locks_preload.so " MERVIK_BINARY_DIR
                          "/bin/mervik ";
  TempDir io;
  auto command = [&](const std::string& args) {
    const int status = std::system((run + args + " >" + io.path + "out 2>" + io.path + "err </dev/null").c_str());
    return std::vector<std::string>{std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1),
                                    ReadBytes(io.path + "out"), ReadBytes(io.path + "err")};
  };
  EXPECT_EQ(command("add -d " + data.path + " -c 1 Neu"),
            (std::vector<std::string>{"0", "1\t1\tNeu\n",
                                      "mervik: the data directory " + data.path +
                                          " cannot be locked: nothing keeps another MERVIK from writing at the "
                                          "same time\n"}));
  EXPECT_EQ(command("list -d " + data.path + " -c 1"), (std::vector<std::string>{"0", "1\t1\tNeu\n", ""}));
}

// An import holds the directory it locked: renamed away while the import
// waits for its input and a new directory made at the old path, an add
// into the new one goes ahead at once, and the import's records all go into
// the renamed directory, none into the new one.
TEST_F(CliTest, ARunWritesOnlyIntoTheDirectoryItLocked) {
  TempDir base;
  const std::string dir = base.path + "daten/", moved = base.path + "weg/";
  fs::create_directory(dir);
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  const pid_t import = fork();
  if (import == 0) {
    dup2(input[0], 0);
    close(input[1]);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execl(MERVIK_BINARY_DIR "/bin/mervik", "mervik", "import", "-d", dir.c_str(), "-", nullptr);
    _exit(127);
  }
  close(input[0]);
  // The import holds the run once another command is turned away.
  for (int i = 0;; ++i) {
    ASSERT_LT(i, 2000) << "the import never held the directory";
    DirectoryLock probe;
    if (probe.Take(dir, DirectoryLock::Holder::kRunInto) == DirectoryLock::Result::kBusy) break;
    probe.Release();
    usleep(5000);
  }
  fs::rename(dir, moved);
  fs::create_directory(dir);
  const CliRun added = Cli({"add", "-d", dir, "-c", "1", "Neu"});
  EXPECT_EQ(added.status, 0) << added.err;
  std::string text;
  for (int i = 1; i <= 300; ++i) text += Block(1, "Satz " + std::to_string(i), {"Zeile"});
  ASSERT_EQ(write(input[1], text.data(), text.size()), ssize_t(text.size()));
  close(input[1]);
  int status = 0;
  waitpid(import, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Keywords(dir, 1), KeywordFileBytes({{"Neu", {}, ' '}}));
  EXPECT_EQ(Keywords(moved, 1).size(), size_t(300 * kKeywordLength));
  EXPECT_EQ(Keywords(moved, 1).substr(0, 6), "Satz 1");
}

// Two imports at once by a user who may write the data directory but not
// list it (0733, another owner): the run is locked through the lock file,
// so each import stores all its records or is turned away, and every
// keyword keeps its own text.
TEST_F(CliTest, ImportsAtOnceIntoADirectoryThatCannotBeListedKeepEveryRecord) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the imports as another user";
  if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is not installed";
  constexpr int kRecords = 3000;
  TempDir base;
  ASSERT_EQ(chmod(base.path.c_str(), 0755), 0);
  const std::string dir = base.path + "geteilt/";
  ASSERT_EQ(mkdir(dir.c_str(), 0733), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0733), 0);
  std::vector<pid_t> imports;
  for (const char* tag : {"A", "B"}) {
    std::string text;
    for (int i = 1; i <= kRecords; ++i) {
      const std::string name = tag + std::to_string(i);
      text += Block(1, name, {name});
    }
    const std::string source = base.path + tag + ".txt";
    WriteBytes(source, text);
    ASSERT_EQ(chmod(source.c_str(), 0644), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 1);
      dup2(quiet, 2);
      execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", MERVIK_BINARY_DIR "/bin/mervik",
             "import", "-d", dir.c_str(), source.c_str(), nullptr);
      _exit(127);
    }
    imports.push_back(pid);
  }
  int stored = 0;
  for (pid_t pid : imports) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 2) << WEXITSTATUS(status);
    stored += WEXITSTATUS(status) == 0 ? kRecords : 0;
  }
  EXPECT_GE(stored, kRecords);
  const std::string kw = Keywords(dir, 1), tx = Texts(dir, 1);
  ASSERT_EQ(kw.size(), size_t(stored) * kKeywordLength);
  ASSERT_EQ(tx.size(), size_t(stored) * kTextRecordLength);
  for (int n = 0; n < stored; ++n) {
    std::string k = kw.substr(size_t(n) * kKeywordLength, kKeywordLength);
    std::string t = tx.substr(size_t(n) * kTextRecordLength, kLineLength);
    k.erase(k.find_last_not_of(' ') + 1);
    t.erase(t.find_last_not_of(' ') + 1);
    ASSERT_EQ(k, t) << "record " << n + 1;
  }
}

// In a directory that another user may write, that user's links in place of
// the category files lead nowhere: neither the owner's add nor an export
// reads or writes the owner's private files through them.
TEST_F(CliTest, LinksAnotherUserPlantedInTheDataDirectoryAreNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant the links as another user";
  if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is not installed";
  TempDir base;
  ASSERT_EQ(chmod(base.path.c_str(), 0755), 0);
  const std::string dir = base.path + "geteilt/";
  ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  const std::string secret_s = base.path + "privat-s", secret_t = base.path + "privat-t";
  WriteBytes(secret_s, "geheime Stichworte");
  WriteBytes(secret_t, "geheime Texte");
  for (const auto& [target, name] : {std::pair{secret_s, "KTLGCS.mer"}, std::pair{secret_t, "KTLGCT.mer"}}) {
    ASSERT_TRUE(PlantOtherUsersLink(target, dir + name)) << dir + name;
  }
  const CliRun add = Cli({"add", "-d", dir, "-c", "3", "Neu"}, "Text\n");
  EXPECT_NE(add.status, 0);
  EXPECT_NE(add.err.find("Error 75"), std::string::npos) << add.err;
  EXPECT_NE(add.err.find(dir + "KTLGCS.mer"), std::string::npos) << add.err;
  const CliRun exported = Cli({"export", "-d", dir, "-c", "3", "-"});
  EXPECT_EQ(exported.out.find("geheim"), std::string::npos) << exported.out;
  EXPECT_EQ(ReadBytes(secret_s), "geheime Stichworte");
  EXPECT_EQ(ReadBytes(secret_t), "geheime Texte");
}

// Another user's link in place of a category file or a note is not taken
// for a missing file either: every reader fails with 75 and names it,
// instead of counting the category as empty or saying it has no record.
TEST_F(CliTest, ReadersRefuseAnotherUsersLinkWithItsName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant the links as another user";
  if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is not installed";
  TempDir base;
  ASSERT_EQ(chmod(base.path.c_str(), 0755), 0);
  const std::string secret = base.path + "privat";
  WriteBytes(secret, std::string(kKeywordLength + kTextRecordLength, 'g'));
  const std::vector<std::vector<std::string>> readers = {
      {"titles"}, {"list"}, {"search", "Kuchen"}, {"show", "2", "1"}, {"export", "-"}, {"export", "-c", "2", "-"}};
  // The keyword file, the text file (whose records show, search and export
  // read) and a note (by which every reader counts).
  for (const char* name : {"KTLGBS.mer", "KTLGBT.mer", "KTLGB.jnl"}) {
    const std::string dir = base.path + name + "/";
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    WriteTestCategory(dir, 2, Baking());
    fs::remove(dir + name);
    ASSERT_TRUE(PlantOtherUsersLink(secret, dir + name)) << dir + name;
    for (const auto& reader : readers) {
      // Only the keyword file counts for titles and list.
      if (std::string(name) == "KTLGBT.mer" && (reader[0] == "titles" || reader[0] == "list")) continue;
      SCOPED_TRACE(std::string(name) + ": " + reader[0] + (reader.size() > 2 ? " " + reader[1] : ""));
      std::vector<std::string> args = reader;
      args.insert(args.begin() + 1, {"-d", dir});
      const CliRun run = Cli(args);
      EXPECT_EQ(run.status, 2);
      // What was read before it stays printed; nothing of category 2.
      EXPECT_TRUE(!run.out.starts_with("2\t") && run.out.find("\n2\t") == std::string::npos) << run.out;
      EXPECT_NE(run.err.find("Error 75"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(dir + name), std::string::npos) << run.err;
    }
  }
  EXPECT_EQ(ReadBytes(secret), std::string(kKeywordLength + kTextRecordLength, 'g'));
}

// "help" lists every command; "help CMD" and "CMD --help" give that
// command's help alone.
TEST_F(CliTest, HelpListsEveryCommandAndEachCommandHasItsOwn) {
  const CliRun all = Cli({"help"});
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.out, CommandLineUsage());
  const char* const names[] = {"search", "list", "show", "titles", "export", "import", "add", "edit", "delete"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_NE(all.out.find(std::string("  mervik ") + name + " "), std::string::npos);
    EXPECT_TRUE(IsCommand(name));
    const CliRun one = Cli({name, "--help"});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out.rfind(std::string("Usage: mervik ") + name + " ", 0), 0u) << one.out;
    EXPECT_EQ(Cli({"help", name}).out, one.out);
    EXPECT_EQ(Cli({name, "-d", "/nirgends", "-h"}).out, one.out);  // nothing opened for help
    for (const char* other : names)
      if (std::string(other) != name) {
        EXPECT_EQ(one.out.find(std::string("mervik ") + other + " "), std::string::npos) << other;
      }
  }
  EXPECT_NE(Cli({"search", "--help"}).out.find("--json"), std::string::npos);
  EXPECT_EQ(Cli({"delete", "--help"}).out.find("--json"), std::string::npos);
  EXPECT_EQ(all.out.find("__complete"), std::string::npos);
  EXPECT_FALSE(IsCommand("--help"));
  EXPECT_FALSE(IsCommand(data.path));  // a data directory for the window
}

// "-d DIR" before the command, as git's -C: the same run as behind it.
TEST_F(CliTest, ADataDirectoryBeforeTheCommandIsTheCommandsOwn) {
  const std::string listed = "2\t1\tKäsekuchen\n2\t2\tÄpfel schälen\n";
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  };
  const std::string usage = "Try 'mervik --help' for the commands.\n";
  const Case cases[] = {
      {{"-d", data.path, "list", "-c", "2"}, listed, "", 0},
      {{"-d" + data.path, "list", "-c2"}, listed, "", 0},
      {{"-d=" + data.path, "show", "3", "1"}, "Fußboden pflegen\n\n\nKernseife und Wasser\n", "", 0},
      {{"-d", data.path, "list", "-d", data.path}, "", "mervik: option -d given twice\n" + usage, 2},
      {{"-d", data.path, "frob"}, "", "mervik: unknown command 'frob'\n" + usage, 2},
      {{"-d"}, "", "mervik: option -d needs a value\n" + usage, 2},
      {{"-d", ""}, "", "mervik: -d needs a directory\n" + usage, 2},
      {{"-d", data.path}, "", "mervik: no command\n" + usage, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
  }
  // The program itself: before a command to the command line, without one
  // to the window's arguments ("mervik -d DIR" is "mervik DIR").
  const std::string mervik = std::string(MERVIK_BINARY_DIR) + "/mervik";
  std::string out;
  EXPECT_EQ(RunTool({mervik, "-d", data.path, "list", "-c", "2"}, &out), 0);
  EXPECT_EQ(out, listed);
  EXPECT_EQ(RunTool({mervik, "-d", data.path, "--version"}, &out), 0);
  EXPECT_EQ(out.rfind("MERVIK V 1.0 d (", 0), 0u) << out;
  EXPECT_EQ(RunTool({mervik, "-d", data.path, "-x"}, &out), 2);
  EXPECT_NE(out.find("unknown option -x"), std::string::npos) << out;
  EXPECT_EQ(RunTool({mervik, "-d", data.path, data.path}, &out), 2);
  EXPECT_NE(out.find("more than one data directory"), std::string::npos) << out;
}

// The first word goes to the window only as a data directory: one that
// exists, or a path; any other word is a mistyped command.
TEST_F(CliTest, TheFirstWordIsACommandOrADataDirectory) {
  const fs::path old = fs::current_path();
  fs::current_path(data.path);
  fs::create_directory("daten");
  struct Case {
    const char* word;
    bool command_line;
  };
  const Case cases[] = {{"list", true},   {"lsit", true},     {"daten", false}, {"neu/", false},
                        {"./neu", false}, {"/tmp/x", false},  {"-h", false},    {"", false},
                        {"help", true},   {"KTLGBS.mer", true}};
  for (const Case& c : cases) EXPECT_EQ(IsCommandLine(c.word), c.command_line) << c.word;
  fs::current_path(old);
}

TEST_F(CliTest, AFailingStandardOutputIsAnError) {
  std::FILE* in = std::tmpfile();
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::FILE* err = std::tmpfile();
  const int status = CommandLineMain(In({"list"}), in, full, err);
  std::fclose(in);
  std::fclose(full);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(Contents(err).rfind("mervik: Error 61: Disk full (standard output: ", 0), 0u);
}

// ---- the data directory ------------------------------------------------------------------

TEST(DefaultDataDirTest, TheDesktopsDataHomeElseHome) {
  struct Case {
    const char *xdg, *home, *dir;
  };
  const Case cases[] = {
      {"/x/data", "/home/u", "/x/data/mervik/"},
      {"relative", "/home/u", "/home/u/.local/share/mervik/"},
      {nullptr, "/home/u", "/home/u/.local/share/mervik/"},
      {"", "/home/u", "/home/u/.local/share/mervik/"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg), home("HOME", c.home);
    EXPECT_EQ(DefaultDataDir(), c.dir) << (c.xdg ? c.xdg : "(unset)");
  }
}

TEST_F(CliTest, WithoutDashDTheDefaultDataDirectoryIsUsedAndCreatedOnlyForWrites) {
  TempDir xdg;
  ScopedEnv data_home("XDG_DATA_HOME", xdg.path);
  const std::string dir = xdg.path + "mervik/";
  // The first run: what reads finds an empty directory and makes none.
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  };
  const Case first_run[] = {
      {{"list"}, "", "", 1},
      {{"search", "käse"}, "", "", 1},
      {{"show", "1", "1"}, "", "mervik: no record 1 in category 1 (category 1 holds 0 records)\n", 2},
      {{"export", "-"}, "", "mervik: no records to export\n", 1},
      {{"trash"}, "", "", 1},
      {{"check"}, "", "", 0},
  };
  for (const Case& c : first_run) {
    SCOPED_TRACE(c.args[0]);
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
  }
  const CliRun titles = Cli({"titles"});
  EXPECT_EQ(titles.out.substr(0, 20), "1\tBacken & Kochen\t0\n") << titles.out;
  EXPECT_NE(titles.out.find("10\tNotizen\t0\n"), std::string::npos) << titles.out;
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(Cli({"restore", "1"}).status, 2);  // a write needs the directory made
  EXPECT_FALSE(fs::exists(dir));
  const CliRun added = Cli({"add", "-c", "4", "Gießkanne"}, "Tülle putzen\n");
  EXPECT_EQ(added.out, "4\t1\tGießkanne\n");
  EXPECT_EQ(added.status, 0);
  EXPECT_EQ(Cli({"list"}).out, "4\t1\tGießkanne\n");
  EXPECT_EQ(Keywords(dir, 4), KeywordFileBytes({{"Gießkanne", {}, ' '}}));
}

// The default data directory's parents are made only below a home that
// exists: a missing home is said to be missing and no part of it is made
// (neither for the data nor for the log). A data home the user names is made
// as named, parents and all, wherever it is.
TEST_F(CliTest, TheDefaultDataDirectoryIsMadeOnlyBelowAnExistingHome) {
  TempDir base;
  struct Case {
    std::string home;
    const char* xdg;  // XDG_DATA_HOME, nullptr: unset
    std::string made;  // the data directory made, "" none
    std::string said;  // in the message when none is made
  };
  const std::string xdg_gone = base.path + "fort/daten", xdg_here = base.path + "daten";
  fs::create_directory(xdg_here);
  const Case cases[] = {
      {base.path + "fehlt/x", nullptr, "", "the home directory " + base.path + "fehlt/x does not exist"},
      {base.path + "fehlt/x/", nullptr, "", "the home directory " + base.path + "fehlt/x does not exist"},
      {base.path + "heim", xdg_gone.c_str(), xdg_gone + "/mervik/", ""},
      {base.path, nullptr, base.path + ".local/share/mervik/", ""},
      {base.path + "heim", xdg_here.c_str(), xdg_here + "/mervik/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    ScopedEnv home("HOME", c.home.c_str()), data_home("XDG_DATA_HOME", c.xdg), state("XDG_STATE_HOME", nullptr);
    const CliRun run = Cli({"add", "-c", "1", "Neu"});
    if (c.made.empty()) {
      EXPECT_EQ(run.status, 2);
      EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
      EXPECT_FALSE(fs::exists(base.path + "fehlt"));
      EXPECT_FALSE(fs::exists(base.path + "fort"));
    } else {
      EXPECT_EQ(fs::status(c.made).permissions() & fs::perms::all, fs::perms::owner_all);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(Keywords(c.made, 1), KeywordFileBytes({{"Neu", {}, ' '}}));
    }
  }
}

TEST_F(CliTest, TheProgramRunsItsCommandsWithoutADisplay) {
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(MERVIK_BINARY_DIR) +
                              "/mervik search -d " + data.path + " schäl 2>&1";
  std::FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char block[256];
  for (size_t n; (n = std::fread(block, 1, sizeof block, p)) > 0;) out.append(block, n);
  const int status = pclose(p);
  EXPECT_EQ(out, "2\t2\tÄpfel schälen\t1: Mit dem Sparschäler\n");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The program itself, not only the library: a delete moves the hits of the
// memo files (the follower's registration must be linked in).
TEST_F(CliTest, TheProgramsDeleteMovesTheMemoFilesHits) {
  const std::string memo = data.path + "B.tmp";
  const std::string keyword = "\"" + std::string(60, 'x') + "\"\r\n";
  WriteBytes(memo, "\"X\"\r\n1\r\n\"T\"\r\n2\r\n" + keyword + "2\r\n2\r\n");
  const std::string command = std::string(MERVIK_BINARY_DIR) + "/mervik delete -d " + data.path +
                              " 2 1 >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadBytes(memo), "\"X\"\r\n1\r\n\"T\"\r\n1\r\n" + keyword + "2\r\n1\r\n");
}

// A note of an append that a crash cut off (the lengths before it) is
// applied before a command reads the pair, as the window does at start.
// A reader counts the records as the note of a write cut off by a crash
// will leave them and changes nothing; the next command that writes puts
// the pair right.
TEST_F(CliTest, AWriteCutOffByACrashIsReadAsUndoneAndUndoneByTheNextWriter) {
  auto le64 = [](int64_t v) {
    std::string bytes;
    for (int i = 0; i < 8; ++i) bytes += char((uint64_t(v) >> (8 * i)) & 0xff);
    return bytes;
  };
  const std::string stem = data.path + kBuiltInStems[2];
  WriteBytes(stem + "S.mer", KeywordFileBytes(Baking()) + Pad("Halb", kKeywordLength));
  WriteBytes(stem + "T.mer", TextFileBytes(Baking()) + std::string(100, 'x'));
  WriteBytes(stem + ".jnl", "MJN1" + le64(2 * kKeywordLength) + le64(2 * kTextRecordLength) + le64(0));
  const std::string cut_keywords = ReadBytes(stem + "S.mer"), cut_texts = ReadBytes(stem + "T.mer");
  for (const char* command : {"list", "titles", "search", "export"}) {
    std::vector<std::string> args = {command};
    if (std::string(command) == "search") args.push_back("a");
    if (std::string(command) == "export") args = {"export", "-c", "2", "-"};
    const CliRun run = Cli(In(args));
    EXPECT_EQ(run.status, 0) << command << run.err;
    EXPECT_EQ(run.out.find("Halb"), std::string::npos) << command << run.out;
  }
  EXPECT_EQ(Cli(In({"list", "-c", "2"})).out, "2\t1\tKäsekuchen\n2\t2\tÄpfel schälen\n");
  EXPECT_EQ(ReadBytes(stem + "S.mer"), cut_keywords);
  EXPECT_EQ(ReadBytes(stem + "T.mer"), cut_texts);
  EXPECT_TRUE(fs::exists(stem + ".jnl"));
  EXPECT_EQ(Cli(In({"add", "-c", "3", "Neu"}), "Text\n").status, 0);
  EXPECT_EQ(Keywords(data.path, 2), KeywordFileBytes(Baking()));
  EXPECT_EQ(Texts(data.path, 2), TextFileBytes(Baking()));
  EXPECT_FALSE(fs::exists(stem + ".jnl"));
}

// A sync tool puts back the notes it saw in the middle of an import after
// the import's files: `titles` counts all 153 records and changes nothing,
// and the next command that writes sets the notes aside and keeps them all.
TEST_F(CliTest, NotesASyncToolPutsBackNeverCutACommittedImport) {
  WriteTestCategory(data.path, 4, {{"Eins", {}, ' '}, {"Zwei", {}, ' '}, {"Drei", {}, ' '}});
  std::string run_note, pair_note;
  {
    AppendRun run(data.path);
    for (int i = 1; i <= 150; ++i) {
      run.Append(4, MakeRecord("Neu " + std::to_string(i), {"Zeile"}));
      if (i == 100) {
        run_note = ReadBytes(data.path + kRunNoteName);
        pair_note = ReadBytes(data.path + "KTLGD.jnl");
      }
    }
  }
  const std::string keywords = Keywords(data.path, 4), texts = Texts(data.path, 4);
  WriteBytes(data.path + kRunNoteName, run_note);
  WriteBytes(data.path + "KTLGD.jnl", pair_note);
  const CliRun titles = Cli(In({"titles"}));
  EXPECT_NE(titles.out.find("\t153\n"), std::string::npos) << titles.out;
  EXPECT_TRUE(fs::exists(data.path + "KTLGD.jnl"));
  EXPECT_EQ(Cli(In({"add", "-c", "4", "Vier"}), "Text\n").out, "4\t154\tVier\n");
  EXPECT_EQ(Keywords(data.path, 4).substr(0, keywords.size()), keywords);
  EXPECT_EQ(Texts(data.path, 4).substr(0, texts.size()), texts);
  EXPECT_FALSE(fs::exists(data.path + "KTLGD.jnl"));
  EXPECT_EQ(ReadBytes(data.path + kRunNoteName + ".1"), run_note);
}

// ---- export against the window's export --------------------------------------------------

TEST_F(CliTest, DosExportIsTheWindowsBytesAndTheTextExportItsUtf8) {
  TempDir drive;
  {
    ScopedEnv drive_a("MERVIK_DRIVE_A", drive.path);
    // The record display of category 2, the export dialog: all records,
    // plain text, into A:/daten.txt, the closing box confirmed.
    RunMervik(data.path,
              "key 2\nkey E\nkey E\nkey Left\nkey Enter\nkey I\nkey Right\nkey Enter\n"
              "key Enter\ntype A:/daten.txt\nkey Enter\nkey Enter\n");
  }
  const std::string window = ReadBytes(drive.path + "daten.txt");
  ASSERT_NE(window.find(Cp("Äpfel schälen")), std::string::npos);

  const CliRun dos = Cli(In({"export", "-c", "2", "--dos", "-"}));
  EXPECT_EQ(dos.status, 0);
  EXPECT_EQ(dos.out, window);

  // Line by line through the code page table, each CR LF an LF.
  std::string utf8;
  for (size_t start = 0, end; (end = window.find("\r\n", start)) != std::string::npos; start = end + 2)
    utf8 += Cp437ToUtf8(window.substr(start, end - start)) + "\n";
  const CliRun text = Cli(In({"export", "-c", "2", "-"}));
  EXPECT_EQ(text.out, utf8);

  // All categories: the categories one after the other; into a file, the same bytes.
  const CliRun all = Cli(In({"export", "--dos", "-"}));
  EXPECT_EQ(all.out, window + FormatTextRecord(3, ToRecord(House()[0])));
  EXPECT_EQ(all.err, "mervik: 3 records exported\n");
  const std::string file = data.path + "out/alle.txt";
  fs::create_directory(data.path + "out");
  WriteBytes(file, "old contents, replaced\r\n");
  EXPECT_EQ(Cli(In({"export", "--dos", file})).status, 0);
  EXPECT_EQ(ReadBytes(file), all.out);
}

TEST_F(CliTest, NoTextExportOverwritesAFileOfTheDataDirectory) {
  TempDir elsewhere;
  for (const char* name : {"mertitel.dat", "working.tmp", "A.tmp", "O.tmp", "KTLGB.jnl.1", "KTLGC.del.2"})
    WriteBytes(data.path + name, std::string("eigen ") + name);
  fs::create_symlink(data.path + "KTLGBS.mer", elsewhere.path + "link.txt");
  fs::create_symlink(data.path + "ktlgjt.MER", elsewhere.path + "dangling.txt");  // category 10 has no files yet
  fs::create_hard_link(data.path + "mertitel.dat", elsewhere.path + "hard.txt");
  fs::create_hard_link(data.path + "KTLGCT.mer", elsewhere.path + "hard2.txt");
  const std::vector<std::string> before = {Keywords(data.path, 2), Texts(data.path, 3)};
  // Category 1 has no files yet: its names are refused all the same, in any case.
  for (const std::string& target :
       {data.path + "KTLGBS.mer", data.path + "ktlgbt.mer", data.path + "KTLGAS.MER", data.path + "KTLGCT.mer",
        data.path + "MERTITEL.DAT", data.path + "working.tmp", data.path + "a.TMP", data.path + "J.tmp",
        data.path + "O.tmp", data.path + "ktlgb.jnl", data.path + "KTLGB.jnl.1", data.path + "KTLGC.DEL", data.path + "KTLGC.del.2",
        data.path + "KTLGAS.mer.new", data.path + kLockFileName, data.path + "sub/../KTLGBS.mer",
        elsewhere.path + "link.txt", elsewhere.path + "dangling.txt", elsewhere.path + "hard.txt",
        elsewhere.path + "hard2.txt"}) {
    SCOPED_TRACE(target);
    fs::create_directories(data.path + "sub");
    const CliRun run = Cli(In({"export", target}));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("mervik: Error 55: File already open (", 0), 0u) << run.err;
  }
  EXPECT_EQ((std::vector<std::string>{Keywords(data.path, 2), Texts(data.path, 3)}), before);
  for (const char* name : {"mertitel.dat", "working.tmp", "A.tmp", "O.tmp", "KTLGB.jnl.1", "KTLGC.del.2"})
    EXPECT_EQ(ReadBytes(data.path + name), std::string("eigen ") + name);
  for (const char* name : {"KTLGAS.MER", "KTLGAS.mer", "KTLGJT.mer", "ktlgjt.MER", "J.tmp"})
    EXPECT_FALSE(fs::exists(data.path + name)) << name;
  // Names like them that the directory does not own are written.
  for (const std::string& target : {data.path + "KTLGAS.txt", data.path + "X.tmp", data.path + "mertitel.dat.txt"}) {
    EXPECT_EQ(Cli(In({"export", target})).status, 0) << target;
    EXPECT_TRUE(fs::exists(target));
  }
}

TEST_F(CliTest, OwnFormatGoesOutAndComesBackIntoTheSameCategories) {
  const std::string target = data.path + "disk/";
  const CliRun out = Cli(In({"export", "--format", "own", target}));
  EXPECT_EQ(out.status, 0);
  for (int c : {2, 3}) {
    EXPECT_EQ(Keywords(target, c), Keywords(data.path, c));
    EXPECT_EQ(Texts(target, c), Texts(data.path, c));
  }
  // A second export is appended, as the import appends.
  EXPECT_EQ(Cli(In({"export", "-c", "3", "--format", "own", target})).status, 0);
  EXPECT_EQ(Keywords(target, 3), KeywordFileBytes(House()) + KeywordFileBytes(House()));
  // The data directory itself is refused.
  const CliRun self = Cli(In({"export", "--format", "own", data.path}));
  EXPECT_EQ(self.status, 2);
  EXPECT_EQ(self.err.rfind("mervik: Error 55: ", 0), 0u);

  TempDir fresh;
  const CliRun back = Cli({"import", "-d", fresh.path, "--format", "own", target});
  EXPECT_EQ(back.err, "mervik: 4 records imported\n");
  EXPECT_EQ(back.status, 0);
  EXPECT_EQ(Keywords(fresh.path, 2), Keywords(data.path, 2));  // zero bytes kept
  EXPECT_EQ(Texts(fresh.path, 3), Texts(data.path, 3) + Texts(data.path, 3));
  const CliRun none = Cli({"import", "-d", fresh.path, "--format", "own", data.path + "nothing"});
  EXPECT_EQ(none.status, 2);
}

// ---- add --------------------------------------------------------------------------

TEST_F(CliTest, AddStoresUpTo17LinesAndNothingWithMore) {
  std::string lines17, expected_lines;
  TestRecord expected{"Grüne Soße", {}, ' '};
  for (int i = 1; i <= 17; ++i) {
    lines17 += "Zeile " + std::to_string(i) + " mit Kräutern\n";
    expected.lines[i] = "Zeile " + std::to_string(i) + " mit Kräutern";
  }
  const CliRun ok = Cli(In({"add", "-c", "2", "Grüne Soße"}), lines17 + "\n  \n");  // blank lines at the end are none
  EXPECT_EQ(ok.out, "2\t3\tGrüne Soße\n");
  EXPECT_EQ(ok.err, "");
  EXPECT_EQ(ok.status, 0);
  std::vector<TestRecord> all = Baking();
  all.push_back(expected);
  EXPECT_EQ(Keywords(data.path, 2), KeywordFileBytes(all));
  EXPECT_EQ(Texts(data.path, 2), TextFileBytes(all));

  const CliRun too_many = Cli(In({"add", "-c", "2", "Zu lang"}), lines17 + "Zeile 18\n");
  EXPECT_EQ(too_many.out, "");
  EXPECT_EQ(too_many.err, "mervik: line 18, column 1: more than 17 lines\n"
                          "mervik: nothing is stored (--cut stores what fits)\n");
  EXPECT_EQ(too_many.status, 2);
  EXPECT_EQ(Keywords(data.path, 2), KeywordFileBytes(all));
  EXPECT_EQ(Texts(data.path, 2), TextFileBytes(all));
}

// Without --cut nothing is cut or lost: what does not fit stores nothing and
// is named by its place; a look-alike is stored and named.
TEST_F(CliTest, AddRefusesWhatItWouldCutAndNamesWhatItReplaces) {
  const std::string refused = "mervik: nothing is stored (--cut stores what fits)\n";
  const std::string line79 = "ü" + std::string(78, 'u');
  struct Case {
    std::vector<std::string> keyword;  // none: the page from standard input
    std::string input, err;
    int status;
    TestRecord stored;  // in category 5 when status is 0
  };
  const Case cases[] = {
      {{std::string(60, 'K')}, std::string(78, 'x') + "\n", "", 0, {std::string(60, 'K'), {{1, std::string(78, 'x')}}, ' '}},
      {{std::string(61, 'K')}, "", "mervik: the keyword, column 61: the keyword is longer than 60 characters\n" + refused, 2, {}},
      {{"Lang"}, "eins\n" + line79 + "\n", "mervik: line 2, column 79: the line is longer than 78 characters\n" + refused, 2, {}},
      {{"Blanks"}, "ende" + std::string(90, ' ') + "\n", "", 0, {"Blanks", {{1, "ende"}}, ' '}},  // trailing blanks are no text
      {{""}, "Zeile\n", "mervik: the keyword, column 1: the keyword is empty\n" + refused, 2, {}},
      {{"   "}, "", "mervik: the keyword, column 1: the keyword is empty\n" + refused, 2, {}},
      {{"日本"}, "", "mervik: the keyword, column 1: the code page lacks this character (\"日\")\n"
                     "mervik: the keyword, column 2: the code page lacks this character (\"本\")\n" + refused, 2, {}},
      {{"łódź"}, "", "mervik: the keyword, column 1: \"ł\" is stored as \"l\"\n"
                     "mervik: the keyword, column 4: \"ź\" is stored as \"z\"\n", 0, {"lódz", {}, ' '}},
      {{"Preis"}, "5 € …\n", "mervik: line 1, column 3: \"€\" is stored as \"EUR\"\n"
                              "mervik: line 1, column 5: \"…\" is stored as \"...\"\n", 0, {"Preis", {{1, "5 EUR ..."}}, ' '}},
      {{}, "Seite\nerste Zeile\n\ndritte\n", "", 0, {"Seite", {{1, "erste Zeile"}, {3, "dritte"}}, ' '}},
      {{}, "", "mervik: the keyword, column 1: the keyword is empty\n" + refused, 2, {}},
      // Decomposed letters (u + U+0308) are the code page's, one column each;
      // a mark that composes with nothing is named with its letter.
      {{"Mu\xCC\x88sli"}, "A\xCC\x8A" "a\xCC\x88\tq\xCC\x88 \xE2\x97\x8F\n",
       "mervik: line 1, column 4: \"q\xCC\x88\" is stored as \"q\"\n"
       "mervik: line 1, column 6: the code page lacks this character (\"\xE2\x97\x8F\")\n" + refused, 2, {}},
      {{"Mu\xCC\x88sli"}, "A\xCC\x8A" "a\xCC\x88\tq\xCC\x88\n", "mervik: line 1, column 4: \"q\xCC\x88\" is stored as \"q\"\n", 0,
       {"Müsli", {{1, "Åä      q"}}, ' '}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword.empty() ? "page: " + c.input : c.keyword[0]);
    TempDir dir;
    std::vector<std::string> args = {"add", "-d", dir.path, "-c", "5"};
    args.insert(args.end(), c.keyword.begin(), c.keyword.end());
    const CliRun run = Cli(args, c.input);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(Keywords(dir.path, 5), KeywordFileBytes({c.stored}));
      EXPECT_EQ(Texts(dir.path, 5), TextFileBytes({c.stored}));
    } else {
      EXPECT_EQ(run.out, "");
      EXPECT_FALSE(fs::exists(dir.path + "KTLGES.mer"));
    }
  }
}

// --cut stores what fits, as add did before it was strict.
TEST_F(CliTest, AddWithCutTurnsUtf8IntoTheCodePageAndCutsTheFields) {
  struct Case {
    std::string keyword, input;
    TestRecord stored;
  };
  const std::string long_line(100, 'u');
  std::string lines18;
  for (int i = 1; i <= 18; ++i) lines18 += std::to_string(i) + "\n";
  TestRecord first17{"Viele", {}, ' '};
  for (int i = 1; i <= 17; ++i) first17.lines[i] = std::to_string(i);
  const Case cases[] = {
      {"Öl – „kalt“ gepresst", "5 € … 1 l\r\nZweite\r\n", {"Öl - \"kalt\" gepresst", {{1, "5 EUR ... 1 l"}, {2, "Zweite"}}, ' '}},
      {"Tab", "a\tb\n\tc\n", {"Tab", {{1, "a       b"}, {2, "        c"}}, ' '}},
      {"ohne Ende", "letzte Zeile ohne LF", {"ohne Ende", {{1, "letzte Zeile ohne LF"}}, ' '}},
      {std::string(70, 'K'), "ü" + long_line + "\n", {std::string(60, 'K'), {{1, "ü" + long_line.substr(0, 77)}}, ' '}},
      {"łódź", "", {"lódz", {}, ' '}},
      // The code page's own symbols are stored as themselves.
      {"§ 5 »x«", "☺ ¶\n", {"§ 5 »x«", {{1, "☺ ¶"}}, ' '}},
      {"Viele", lines18, first17},
  };
  int c = 4;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.keyword);
    const CliRun run = Cli(In({"add", "--cut", "-c", std::to_string(c), k.keyword}), k.input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Keywords(data.path, c), KeywordFileBytes({k.stored}));
    EXPECT_EQ(Texts(data.path, c), TextFileBytes({k.stored}));
    if (++c > kCategories) break;
  }
}

// ---- import -----------------------------------------------------------------------

TEST_F(CliTest, ImportReadsUtf8AndCodePage437FromAFileOrStandardInput) {
  const TestRecord cake{"Käsekuchen - \"gut\"", {{1, "5 EUR ... Grüße"}, {3, "luk"}}, ' '};
  const TestRecord soap{"Grüße", {{1, "schälen"}}, ' '};
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<TestRecord> stored;  // in category 2
    std::string said;                // on standard error before the count
  };
  const std::string six = "mervik: 6 characters the code page lacks stored as look-alikes, the first in record 1 "
                          "(line 2 of the source)\n";
  const Case cases[] = {
      {"UTF-8 with a byte-order mark, CR LF",
       "\xEF\xBB\xBF 2\r\nKäsekuchen – „gut“\r\n5 € … Grüße\r\n\r\nłuk\r\nEOF\r\n", {cake}, six},
      {"UTF-8 without a mark, LF", " 2\nKäsekuchen — “gut”\n5 € … Grüße\n\nłuk\nEOF\n", {cake}, six},
      {"code page 437", Cp(" 2\r\nGrüße\r\nschälen\r\nEOF\r\n"), {soap}, ""},
      {"code page 437 and LF", Cp(" 2\nGrüße\nschälen\nEOF\n"), {soap}, ""},
      {"plain ASCII", " 2\nEier\neOf\n", {{"Eier", {}, ' '}}, ""},
  };
  TempDir spool;  // standard input is copied here while it is read
  ScopedEnv tmp("TMPDIR", spool.path);
  for (const Case& c : cases) {
    for (bool from_stdin : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (from_stdin ? ", standard input" : ", a file"));
      TempDir target;
      const std::string source = data.path + "quelle.txt";
      WriteBytes(source, c.bytes);
      const CliRun run = from_stdin ? Cli({"import", "-d", target.path + "neu", "-"}, c.bytes)
                                    : Cli({"import", "-d", target.path + "neu", source});
      EXPECT_EQ(run.err, c.said + "mervik: 1 record imported\n");
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(Keywords(target.path + "neu/", 2), KeywordFileBytes(c.stored));
      EXPECT_EQ(Texts(target.path + "neu/", 2), TextFileBytes(c.stored));
      EXPECT_TRUE(fs::is_empty(spool.path));
    }
  }
}

// What the import changed to fit a record is said on standard error: the
// lines cut (a look-alike that makes a line too long too; blanks lost are no
// cut) and the characters replaced, each with where the first was. An
// import that stops names the record it stopped at.
TEST_F(CliTest, ImportSaysWhatItCutAndReplacedAndWhereItStopped) {
  const std::string full(78, 'x'), nearly(76, 'y');
  const struct {
    const char* what;
    std::string source;
    std::string err;
    int status;
  } cases[] = {
      {"nothing to say", " 1\nK\n" + full + "   \nEOF\n", "mervik: 1 record imported\n", 0},
      {"a long line and a look-alike that passes 78",
       " 1\nK\nkurz\nEOF\n 2\nK\u00e4se\n" + full + "z\n" + nearly + "\u2026\nEOF\n",
       "mervik: 2 lines cut to 60 or 78 characters, the first in record 2 (line 7 of the source)\n"
       "mervik: 1 character the code page lacks stored as a look-alike, the first in record 2 "
       "(line 8 of the source)\n"
       "mervik: 2 records imported\n",
       0},
      {"a keyword of 61 characters, code page 437", " 3\r\n" + std::string(61, 'k') + "\r\nEOF\r\n",
       "mervik: 1 line cut to 60 or 78 characters, the first in record 1 (line 2 of the source)\n"
       "mervik: 1 record imported\n",
       0},
      {"the source ends inside record 2", " 1\nA\nEOF\n 1\nB\nZeile\n",
       "mervik: Error 62: Read past the end of a file: the data file is damaged (stopped at record 2 of the source "
       "(line 6): the source ends inside a record)\n",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir target;
    const std::string source = target.path + "quelle.txt";
    WriteBytes(source, c.source);
    const CliRun run = Cli({"import", "-d", target.path + "neu", source});
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
  }
}

// The search term of the command line is what the same text typed into
// the window's search line gives: the same records are found, also for
// characters the code page has beside ASCII (« », §) and for ones it lacks.
TEST_F(CliTest, SearchFindsWhatTheWindowsSearchFindsForTheSameText) {
  TempDir work;
  const std::string source = work.path + "quelle.txt";
  WriteBytes(source, " 1\nSøren »Tipp« – 5 €\n§ 3 Grüße\nEOF\n 2\nSoren \"Tipp\"\nKEIN § hier: S 3\nEOF\n"
                     " 4\nPfeil → und ♪ Note\nEOF\n");
  ASSERT_EQ(Cli({"import", "-d", work.path, source}).status, 0);
  for (const char* term : {"»Tipp«", "\"tipp\"", "Søren", "soren", "5 €", "§ 3", "GRÜSSE", "grüße", "→", "♪",
                           "Tipp+Søren", "ø"}) {
    SCOPED_TRACE(term);
    std::set<std::pair<int, long>> cli;
    const CliRun run = Cli({"search", "-d", work.path, term});
    for (size_t at = 0, nl; (nl = run.out.find('\n', at)) != std::string::npos; at = nl + 1) {
      const std::string line = run.out.substr(at, nl - at);
      cli.insert({std::stoi(line), std::stol(line.substr(line.find('\t') + 1))});
    }
    // The window's search of all categories keeps its hits in O.tmp: the
    // term, the count, then five lines a hit (its category fourth, record fifth).
    fs::remove(work.path + "O.tmp");
    RunMervik(work.path, std::string("key s\ntype ") + term + "\nkey Enter\n");
    std::vector<std::string> memo;
    const std::string bytes = ReadBytes(work.path + "O.tmp");
    for (size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2)
      memo.push_back(bytes.substr(at, end - at));
    std::set<std::pair<int, long>> window;
    for (size_t k = 2; k + 4 < memo.size(); k += 5) window.insert({std::stoi(memo[k + 3]), std::stol(memo[k + 4])});
    EXPECT_EQ(cli, window);
    EXPECT_EQ(run.status, window.empty() ? 1 : 0);
  }
  // The guillemets are the code page's own: "»Tipp«" is not the quoted "Tipp".
  EXPECT_EQ(Cli({"search", "-d", work.path, "»Tipp«"}).out, "1\t1\tSoren »Tipp« - 5 EUR\n");
}

// Every byte a record can hold comes back from the UTF-8 export through
// the import as itself; 10, 13 and 26, which the text format blanks, as
// blanks, and nothing but those.
TEST_F(CliTest, EveryByteSurvivesTheUtf8ExportAndImport) {
  TempDir work;
  RecordText rec;
  rec.Clear();
  std::string bytes;
  for (int b = 1; b < 256; ++b) bytes += char(b);
  rec.keyword = FitField(bytes.substr(0, kKeywordLength), kKeywordLength);
  for (int i = 1; i <= 3; ++i)
    rec.lines[i] = FitField(bytes.substr(kKeywordLength + (i - 1) * kLineLength, kLineLength), kLineLength);
  WriteCategory(work.path, 4, {rec});
  const std::string utf8 = work.path + "alle.txt";
  ASSERT_EQ(Cli({"export", "-d", work.path, utf8}).status, 0);
  const CliRun in = Cli({"import", "-d", work.path + "neu", utf8});
  ASSERT_EQ(in.status, 0) << in.err;
  std::string want = ReadBytes(work.path + "KTLGDS.mer") + ReadBytes(work.path + "KTLGDT.mer");
  for (char& b : want)
    if (b == '\n' || b == '\r' || b == '\x1a') b = ' ';
  EXPECT_EQ(ReadBytes(work.path + "neu/KTLGDS.mer") + ReadBytes(work.path + "neu/KTLGDT.mer"), want);
  EXPECT_EQ(in.err, "mervik: 1 record imported\n");
}

// Standard input is copied into a file without a name: a kill while it is
// read leaves nothing, and a temporary folder that fills up is error 61
// with nothing stored and nothing left.
TEST_F(CliTest, ImportFromStandardInputLeavesNoSpoolAndAFullFolderIs61) {
  TmpfsMount small(256 * 1024);
  if (!small.Ok()) GTEST_SKIP() << small.Why();
  ScopedEnv tmp("TMPDIR", small.path.substr(0, small.path.size() - 1));
  const std::string target = data.path + "neu";
  const ChildRun zero = RunInChild([&] {
    std::FILE* in = std::fopen("/dev/zero", "rb");
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = CommandLineMain({"import", "-d", target, "-"}, in, out, err);
    return std::to_string(status) + " " + Contents(err);
  });
  ASSERT_TRUE(zero.finished) << "import - </dev/zero did not end";
  EXPECT_EQ(zero.out.substr(0, 2), "2 ");
  EXPECT_NE(zero.out.find("Error 61"), std::string::npos) << zero.out;
  EXPECT_TRUE(fs::is_empty(small.path));
  EXPECT_FALSE(fs::exists(target + "/KTLGAS.mer"));

  // A reader killed while it reads: its copy never had a name.
  int feed[2];
  ASSERT_EQ(pipe(feed), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(feed[1]);
    std::FILE* in = fdopen(feed[0], "rb");
    _exit(CommandLineMain({"import", "-d", target, "-"}, in, stdout, stderr));
  }
  close(feed[0]);
  const std::string block(64 * 1024, 'a');
  ASSERT_EQ(write(feed[1], block.data(), block.size()), ssize_t(block.size()));
  // Wait until the copy holds what was written, then look for a name.
  bool spooling = false;
  for (int i = 0; i < 20000 && !spooling; ++i) {
    struct statvfs st;
    spooling = statvfs(small.path.c_str(), &st) == 0 && st.f_bfree < st.f_blocks;
    if (!spooling) usleep(1000);
  }
  EXPECT_TRUE(spooling) << "the import did not start its copy";
  EXPECT_TRUE(fs::is_empty(small.path));
  kill(pid, SIGKILL);
  close(feed[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(fs::is_empty(small.path));
}


TEST_F(CliTest, ATextExportImportsBackAndDamagedRecordsAreReported) {
  const CliRun exported = Cli(In({"export", "-"}));
  TempDir fresh;
  const std::string damaged = " 12\nKaputt\nEOF\n";
  const CliRun run = Cli({"import", "-d", fresh.path, "-"}, damaged + exported.out);
  EXPECT_EQ(run.err,
            "mervik: record 1 of the source is damaged and skipped\n"
            "mervik: 3 records imported\n");
  EXPECT_EQ(run.status, 2);
  std::vector<TestRecord> baking = Baking();
  baking[1].fill = ' ';  // the export writes zero bytes as blanks
  EXPECT_EQ(Keywords(fresh.path, 2), KeywordFileBytes(baking));
  EXPECT_EQ(Texts(fresh.path, 2), TextFileBytes(baking));
  EXPECT_EQ(Texts(fresh.path, 3), TextFileBytes(House()));

  const CliRun cut = Cli({"import", "-d", fresh.path, "-"}, " 4\nOhne Ende\n");
  EXPECT_EQ(cut.status, 2);
  EXPECT_EQ(cut.err.rfind("mervik: Error 62: Read past the end of a file: the data file is damaged", 0), 0u);
  EXPECT_EQ(Cli({"import", "-d", fresh.path, data.path + "fehlt.txt"}).err.rfind("mervik: Error 53: ", 0), 0u);
}

// The decision over a file in blocks: sequences cut by a block's end count
// as whole, a file cut inside one is not UTF-8.
TEST(TextSourceTest, Utf8IsDecidedAndReadAcrossBlockBoundaries) {
  TempDir dir;
  const std::string path = dir.path + "t.txt";
  struct Case {
    std::string bytes;
    bool utf8;                       // the file is read as UTF-8
    std::vector<std::string> lines;  // code page 437, as read
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF" "ab\nä€x\n𝄞\n", true, {"ab", Cp("ä") + "EURx", "?"}},
      {"aaa\nääää\nöö", true, {"aaa", Cp("ääää"), Cp("öö")}},
      {"plain\nascii\n", false, {"plain", "ascii"}},
      {Cp("Käse\n"), false, {Cp("Käse")}},
      {"ok ä\n\xC3", false, {"ok \xC3\xA4", "\xC3"}},  // cut inside its last sequence
      {"\xEF\xBB\xBF", true, {}},
  };
  for (const Case& c : cases) {
    WriteBytes(path, c.bytes);
    EXPECT_EQ(LooksLikeUtf8(c.bytes), c.utf8) << c.bytes;
    for (size_t block : {1, 4, 5, 6, 7, 64 * 1024}) {
      SCOPED_TRACE(c.bytes + " in blocks of " + std::to_string(block));
      FileLines source(path, block);
      std::vector<std::string> lines;
      while (!source.AtEnd()) lines.push_back(source.ReadLine(1000));
      EXPECT_EQ(lines, c.lines);
    }
  }
}

}  // namespace

namespace {

// Every command of the usage text is in both manual pages' synopsis.
TEST(ManualPages, TheSynopsisListsEveryCommand) {
  const std::string usage = CommandLineUsage();
  std::vector<std::string> commands;
  for (size_t at = 0; (at = usage.find("\n  mervik ", at)) != std::string::npos;) {
    at += 10;
    commands.push_back(usage.substr(at, usage.find(' ', at) - at));
  }
  ASSERT_GE(commands.size(), 10u);
  for (const char* page : {"/man/mervik.1.in", "/man/de/mervik.1.in"}) {
    const std::string text = ReadBytes(std::string(MERVIK_SOURCE_DIR) + page);
    const size_t start = text.find("\n.SH ", text.find(".SH NAME")) + 1;
    const std::string synopsis = text.substr(start, text.find("\n.SH ", start) - start);
    for (const std::string& c : commands)
      EXPECT_NE(synopsis.find(".B mervik " + c + " "), std::string::npos) << page << ": " << c;
  }
}

// Both manual pages show the common uses and name every variable the
// program reads; so does --help.
TEST(ManualPages, ExamplesAndEnvironment) {
  struct Page {
    const char *path, *examples, *environment, *next;
  };
  const Page pages[] = {{"/man/mervik.1.in", ".SH EXAMPLES", ".SH ENVIRONMENT", "\n.SH "},
                        {"/man/de/mervik.1.in", ".SH BEISPIELE", ".SH UMGEBUNG", "\n.SH "}};
  for (const Page& p : pages) {
    SCOPED_TRACE(p.path);
    const std::string text = ReadBytes(std::string(MERVIK_SOURCE_DIR) + p.path);
    auto section = [&](const char* heading) {
      const size_t at = text.find(heading);
      return at == std::string::npos ? std::string() : text.substr(at, text.find(p.next, at + 1) - at);
    };
    const std::string examples = section(p.examples), environment = section(p.environment);
    for (const char* use : {"mervik search ", "+quark", "| mervik edit ", "| jq ", "\\-\\-format own", "mervik restore "})
      EXPECT_NE(examples.find(use), std::string::npos) << use;
    for (const char* variable : {"MERVIK_THREADS", "MERVIK_PRINTER", "MERVIK_DRIVE_A", "LANGUAGE", "XDG_DATA_HOME"})
      EXPECT_NE(environment.find(variable), std::string::npos) << variable;
  }
  std::string help;
  EXPECT_EQ(RunTool({MERVIK_BINARY_DIR "/mervik", "--help"}, &help), 0);
  for (const char* variable : {"MERVIK_THREADS", "LANGUAGE"}) EXPECT_NE(help.find(variable), std::string::npos) << variable;
}

// docs/commands.md against the command table: its synopsis block is the
// table's synopses, and its table of options holds every option a command
// takes and none that no command takes.
TEST(CommandsPage, DocumentsTheCommandTableAndNothingElse) {
  const std::string page = ReadBytes(std::string(MERVIK_SOURCE_DIR) + "/docs/commands.md");
  auto squeezed = [](std::string text) {
    text.erase(std::unique(text.begin(), text.end(), [](char a, char b) { return a == ' ' && b == ' '; }), text.end());
    return text;
  };
  std::set<std::string> documented, expected;
  for (size_t at = 0; (at = page.find("\n    mervik ", at)) != std::string::npos;) {
    const size_t end = page.find('\n', at + 1);
    const std::string line = squeezed(page.substr(at + 5, end - at - 5));
    at = end;
    if (line.find("[-d DIR]") != std::string::npos || line.rfind("mervik help ", 0) == 0) documented.insert(line);
  }
  std::set<std::string> table_options;
  for (const cli::Command& c : cli::Commands()) {
    if (c.hidden) continue;
    expected.insert("mervik " + std::string(c.synopsis));
    const CliRun options = cli_test::Cli({"__complete", "options", c.name});
    for (size_t at = 0; at < options.out.size();) {
      const size_t end = options.out.find('\n', at);
      const std::string names = options.out.substr(at, options.out.find('\t', at) - at);
      for (size_t n = 0; n < names.size();) {
        const size_t blank = std::min(names.find(' ', n), names.size());
        table_options.insert(names.substr(n, blank - n));
        n = blank + 1;
      }
      at = end + 1;
    }
  }
  EXPECT_EQ(documented, expected);
  EXPECT_GE(expected.size(), 13u);
  EXPECT_EQ(table_options.count("--range") + table_options.count("--yes"), 2u);
  // The first column of the table of options: `-d DIR`, `-y`, `--yes`, ...
  std::set<std::string> page_options;
  const size_t table = page.find("| Option | Meaning |");
  ASSERT_NE(table, std::string::npos);
  for (size_t at = page.find('\n', table) + 1; page.compare(at, 1, "|") == 0; at = page.find('\n', at) + 1) {
    const std::string cell = page.substr(at, page.find(" |", at + 1) - at);
    for (size_t q = cell.find('`'); q != std::string::npos; q = cell.find('`', cell.find('`', q + 1) + 1)) {
      const std::string option = cell.substr(q + 1, cell.find_first_of(" `", q + 1) - q - 1);
      if (option != "--" && option != "---") page_options.insert(option);
    }
  }
  EXPECT_EQ(page_options, table_options);
}

}  // namespace
