// The command line when a disk fills up or a call fails, on a real full
// disk (a small tmpfs, as root) and under failures strace injects.
// `mervik import`: what stays is exactly the source's first records, each in
// its category, as a run of single appends would have left them, and the
// error names the first record that is not there; where cutting back fails
// as well, the run's notes stay and the next opening takes the whole run
// back. `mervik export` into a file that exists: the old file stays as it
// was, or the new one is there whole.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "mounts.h"
#include "numbered_source.h"
#include "run_tool.h"
#include "strace_inject.h"
#include "store/store.h"
#include "store/trash.h"
#include "xvfb.h"

namespace {

const std::string kMervik = MERVIK_BINARY_DIR "/mervik";

enum class Form { kText, kJson, kOwn };

const char* Name(Form f) { return f == Form::kText ? "text" : f == Form::kJson ? "json" : "own"; }

// The source in `dir` and the command that imports it into `data`.
std::vector<std::string> WriteSource(Form f, const NumberedSource& s, const std::string& dir, const std::string& data) {
  std::vector<std::string> args = {kMervik, "import", "-d", data};
  switch (f) {
    case Form::kText:
      WriteBytes(dir + "in.txt", s.Text());
      args.push_back(dir + "in.txt");
      break;
    case Form::kJson:
      WriteBytes(dir + "in.jsonl", s.Json());
      args.insert(args.end(), {"--format", "json", dir + "in.jsonl"});
      break;
    case Form::kOwn:
      s.WriteOwn(dir);
      args.insert(args.end(), {"--format", "own", dir});
      break;
  }
  return args;
}

// How the error names source record j: its number and first line, or for
// the own format its number in its category.
std::string Named(Form f, const NumberedSource& s, int j) {
  if (f == Form::kOwn) {
    const int c = s.categories[size_t(j - 1)];
    int r = 0;
    for (int i = 1; i <= j; ++i) r += s.categories[size_t(i - 1)] == c;
    return "stopped at record " + std::to_string(r) + " of category " + std::to_string(c);
  }
  const int line = f == Form::kText ? 4 * j - 3 : j;
  return "stopped at record " + std::to_string(j) + " of the source (line " + std::to_string(line) + ")";
}

struct Outcome {
  int status;
  std::string err;
};

Outcome RunCommand(const std::vector<std::string>& argv) {
  Outcome o;
  o.status = RunTool(argv, &o.err);
  return o;
}

// After an import that ended with `o`: the data directory holds the
// source's first records, at once or, where notes were left, once the next
// opening has applied them; an error names the first record not there.
// Returns how many stayed.
int ExpectFirstRecords(const Outcome& o, Form f, const NumberedSource& s, const std::string& data) {
  if (HasCutWrites(data)) UndoCutWrites(DataDir(data));
  EXPECT_FALSE(HasCutWrites(data)) << "a note the next opening does not apply";
  const int kept = s.Kept(data);
  EXPECT_GE(kept, 0) << "not the source's first records; " << o.err;
  if (o.status == 0) {
    EXPECT_EQ(kept, s.Records()) << o.err;
    return kept;
  }
  EXPECT_EQ(o.status, 2) << o.err;
  if (kept < 0) return kept;
  EXPECT_LT(kept, s.Records()) << "an error, and every record stored: " << o.err;
  if (o.err.find("stopped at") != std::string::npos)
    EXPECT_NE(o.err.find(Named(f, s, kept + 1)), std::string::npos) << o.err;
  else
    EXPECT_EQ(kept, 0) << "records stored, none named: " << o.err;
  return kept;
}

NumberedSource SourceFor(Form f, int records) {
  return f == Form::kOwn ? NumberedSource::ByCategory(records / 4, 4) : NumberedSource::InTurn(records, 4);
}

class CliFailure : public testing::Test {
 protected:
  ScopedEnv english_{"LC_ALL", "C.UTF-8"};
  TempDir state_;
  ScopedEnv log_{"XDG_STATE_HOME", state_.path};
};

TEST_F(CliFailure, ImportOnAFullDiskKeepsTheSourcesFirstRecordsAndNamesTheNext) {
  for (const Form f : {Form::kText, Form::kJson, Form::kOwn}) {
    const NumberedSource s = SourceFor(f, 120);
    int most = 0;
    for (const long free_pages : {0L, 4L, 10L, 16L, 24L}) {
      SCOPED_TRACE(testing::Message() << Name(f) << ", " << free_pages << " pages free");
      TmpfsMount disk(512 * 1024);
      SKIP_UNLESS_MOUNTED(disk);
      TempDir source;
      const std::vector<std::string> import = WriteSource(f, s, source.path, disk.path);
      ASSERT_TRUE(disk.Fill(free_pages)) << "free pages: " << disk.FreeBlocks();
      const Outcome o = RunCommand(import);
      EXPECT_EQ(o.status, 2);
      EXPECT_NE(o.err.find("Error 61"), std::string::npos) << o.err;
      most = std::max(most, ExpectFirstRecords(o, f, s, disk.path));
      if (HasFailure()) return;
    }
    // Some disk took records of every category before it was full.
    EXPECT_GT(most, 8) << Name(f);
  }
}

// The address sanitizer's run-time probes memory with writes of its own and
// dies when one fails: there the failing writes are not the program's.
bool RuntimeWrites(const std::string& call) {
#if defined(__SANITIZE_ADDRESS__)
  return call == "write";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return call == "write";
#endif
#endif
  return false;
}

// How often `argv` makes `call` when nothing fails, and its outcome.
int CallsOf(const std::string& call, const std::vector<std::string>& argv, Outcome& outcome) {
  TempDir trace;
  std::vector<std::string> traced = Strace();
  traced.insert(traced.end(), {"-o", trace.path + "trace.txt", "-e", "trace=" + call});
  traced.insert(traced.end(), argv.begin(), argv.end());
  outcome = RunCommand(traced);
  const std::string lines = ReadBytes(trace.path + "trace.txt");
  int calls = 0;
  for (size_t at = 0; at < lines.size(); at = lines.find('\n', at) + 1) {
    const size_t name = lines.find_first_not_of("0123456789 ", at);  // after the process id
    if (name != std::string::npos && lines.compare(name, call.size() + 1, call + "(") == 0) ++calls;
    if (lines.find('\n', at) == std::string::npos) break;
  }
  EXPECT_GT(calls, 0) << call;
  return calls;
}

// `argv` with the k-th `call` failing with `error` (ENOSPC, EIO, ...).
Outcome Failing(const std::string& call, const std::string& error, int k, const std::vector<std::string>& argv) {
  std::vector<std::string> injected = Strace();
  injected.insert(injected.end(), {"-o", "/dev/null", "-e", "trace=" + call, "-e",
                                   "inject=" + call + ":error=" + error + ":when=" + std::to_string(k)});
  injected.insert(injected.end(), argv.begin(), argv.end());
  return RunCommand(injected);
}

// How often the import makes `call`, and that it stores everything when
// nothing fails.
int ImportCalls(const std::string& call, Form f, const NumberedSource& s) {
  TempDir source, data;
  Outcome o;
  const int calls = CallsOf(call, WriteSource(f, s, source.path, data.path), o);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(s.Kept(data.path), s.Records());
  return calls;
}

// Each of the calls that write, flush or remove fails in turn, with a full
// disk and with a failing device.
TEST_F(CliFailure, ImportWithAFailingCallAnywhereKeepsTheSourcesFirstRecordsAndNamesTheNext) {
  if (!CanInject()) GTEST_SKIP() << "strace is not installed or cannot inject failures here";
  struct Case {
    Form form;
    std::vector<std::string> calls;
    std::vector<const char*> errors;
  };
  // The other formats share the run with the text: their records and the
  // two errors that matter most. (A run that succeeds cuts and renames
  // nothing; a failing cut is the next test's.)
  const Case cases[] = {
      {Form::kText, {"write", "pwrite64", "fsync", "unlink"}, {"ENOSPC", "EIO"}},
      {Form::kJson, {"write"}, {"ENOSPC"}},
      {Form::kJson, {"fsync"}, {"EIO"}},
      {Form::kOwn, {"write"}, {"ENOSPC"}},
      {Form::kOwn, {"fsync"}, {"EIO"}},
  };
  for (const Case& c : cases) {
    const NumberedSource s = SourceFor(c.form, 12);
    for (const std::string& call : c.calls) {
      if (RuntimeWrites(call)) continue;
      const int calls = ImportCalls(call, c.form, s);
      int between = 0;  // runs that kept some records but not all
      for (const char* error : c.errors) {
        for (int k = 1; k <= calls; ++k) {
          SCOPED_TRACE(testing::Message() << Name(c.form) << ": " << call << " " << k << " of " << calls << " fails with "
                                          << error);
          TempDir source, data;
          const Outcome o = Failing(call, error, k, WriteSource(c.form, s, source.path, data.path));
          const int kept = ExpectFirstRecords(o, c.form, s, data.path);
          between += kept > 0 && kept < s.Records();
          if (HasFailure()) return;
        }
      }
      // A write fails between records: the first records stay.
      if (call == "write") {
        EXPECT_GT(between, 5) << Name(c.form);
      }
    }
  }
}

// A write fails half-way and so does every cut after it: nothing can be
// put right now, so the run's notes stay, and the next opening takes the
// whole run back; the error names the source's first record.
TEST_F(CliFailure, ImportWhoseCutFailsTooLeavesTheWholeRunToBeTakenBack) {
  if (!CanInject()) GTEST_SKIP() << "strace is not installed or cannot inject failures here";
  const NumberedSource s = NumberedSource::InTurn(24, 4);
  const int writes = ImportCalls("write", Form::kText, s);
  TempDir source, data;
  std::vector<std::string> argv = Strace();
  argv.insert(argv.end(), {"-o", "/dev/null", "-e", "trace=write,ftruncate", "-e",
                           "inject=write:error=ENOSPC:when=" + std::to_string(writes / 2), "-e",
                           "inject=ftruncate:error=EIO"});
  const std::vector<std::string> import = WriteSource(Form::kText, s, source.path, data.path);
  argv.insert(argv.end(), import.begin(), import.end());
  const Outcome o = RunCommand(argv);
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(HasCutWrites(data.path)) << "the run's notes are gone";
  EXPECT_NE(o.err.find(Named(Form::kText, s, 1)), std::string::npos) << o.err;
  EXPECT_EQ(ExpectFirstRecords(o, Form::kText, s, data.path), 0);
}

// ---- a data file that cannot be read -------------------------------------------

// A category file or a note whose open fails (a failing device) is the
// reader's error, naming the file, never a category without records: no
// count, no "no record", no search or export without that category.
TEST_F(CliFailure, ReadersFailWithTheErrorOfAFileThatCannotBeOpened) {
  if (!CanInject()) GTEST_SKIP() << "strace is not installed or cannot inject failures here";
  TempDir data;
  NumberedSource::InTurn(12, 4).WriteOwn(data.path);
  WriteBytes(data.path + "KTLGC.jnl", "");  // an empty note: it wrote nothing, but it is read
  struct Case {
    const char* file;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"KTLGBS.mer", {"titles"}},          {"KTLGBS.mer", {"list"}},
      {"KTLGBS.mer", {"search", "Satz"}},  {"KTLGBT.mer", {"search", "Zeile"}},
      {"KTLGBS.mer", {"show", "2", "1"}},  {"KTLGBT.mer", {"show", "2", "1"}},
      {"KTLGBT.mer", {"export", "-"}},     {"KTLGBS.mer", {"export", "--format", "json", "-"}},
      {"KTLGC.jnl", {"titles"}},           {"KTLGC.jnl", {"show", "3", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.args[0]);
    std::vector<std::string> argv = {kMervik, c.args[0], "-d", data.path};
    argv.insert(argv.end(), c.args.begin() + 1, c.args.end());
    const Outcome plain = RunCommand(argv);
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::vector<std::string> failing = FailingOpensOf(data.path + c.file, "EIO");
    failing.insert(failing.end(), argv.begin(), argv.end());
    const Outcome o = RunCommand(failing);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find("Error 57"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(data.path + c.file), std::string::npos) << o.err;
    // Only what came before the file's category is printed, then the error.
    EXPECT_EQ(plain.err.compare(0, o.err.find("mervik: "), o.err, 0, o.err.find("mervik: ")), 0) << o.err;
  }
  EXPECT_EQ(NumberedSource::InTurn(12, 4).Kept(data.path), 12);
}

// ---- export into a file that exists -------------------------------------------

// The names in a directory.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

const std::string kOld = "alte Sicherung\n";

// A data directory of 120 records, and what an export of it writes when
// nothing fails.
struct ExportFixture {
  TempDir data;
  NumberedSource records = NumberedSource::InTurn(120, 4);
  ExportFixture() { records.WriteOwn(data.path); }
  std::vector<std::string> Export(const char* format, const std::string& target) const {
    return {kMervik, "export", "-d", data.path, "--format", format, target};
  }
  std::string Whole(const char* format) const {
    TempDir out;
    EXPECT_EQ(RunCommand(Export(format, out.path + "new.txt")).status, 0);
    return ReadBytes(out.path + "new.txt");
  }
};

TEST_F(CliFailure, ExportOnAFullDiskKeepsTheOldFile) {
  ExportFixture fixture;
  for (const char* format : {"text", "json"}) {
    SCOPED_TRACE(format);
    TmpfsMount disk(256 * 1024);
    SKIP_UNLESS_MOUNTED(disk);
    WriteBytes(disk.path + "backup.txt", kOld);
    ASSERT_TRUE(disk.Fill(2)) << "free pages: " << disk.FreeBlocks();
    ASSERT_GT(fixture.Whole(format).size(), size_t(2 * disk.PageSize()));
    const Outcome o = RunCommand(fixture.Export(format, disk.path + "backup.txt"));
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("Error 61"), std::string::npos) << o.err;
    EXPECT_EQ(ReadBytes(disk.path + "backup.txt"), kOld);
    EXPECT_EQ(Names(disk.path), (std::set<std::string>{"backup.txt", "fill.bin"}));
  }
}

// A device named as the target is written into, not replaced.
TEST_F(CliFailure, ExportToADeviceWritesIntoIt) {
  ExportFixture fixture;
  for (const char* format : {"text", "json"}) {
    const Outcome o = RunCommand(fixture.Export(format, "/dev/null"));
    EXPECT_EQ(o.status, 0) << format << ": " << o.err;
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  }
}

// Every write, flush and rename of the export fails in turn: the target is
// the old file or the whole new one, and nothing is left beside it. A link
// as the target stays a link to the file it names.
TEST_F(CliFailure, ExportWithAFailingCallLeavesTheOldFileOrTheWholeNewOne) {
  if (!CanInject()) GTEST_SKIP() << "strace is not installed or cannot inject failures here";
  ExportFixture fixture;
  for (const char* format : {"text", "json"}) {
    const std::string whole = fixture.Whole(format);
    for (const std::string call : {"write", "fsync", "rename"}) {
      if (RuntimeWrites(call)) continue;
      int calls = 0;
      {
        TempDir target;
        WriteBytes(target.path + "backup.txt", kOld);
        Outcome o;
        calls = CallsOf(call, fixture.Export(format, target.path + "backup.txt"), o);
        EXPECT_EQ(o.status, 0) << o.err;
      }
      int kept_old = 0;
      for (int k = 1; k <= calls; ++k) {
        SCOPED_TRACE(testing::Message() << format << ": " << call << " " << k << " of " << calls << " fails");
        TempDir target;
        WriteBytes(target.path + "backup.txt", kOld);
        std::filesystem::create_symlink("backup.txt", target.path + "link.txt");
        const Outcome o = Failing(call, "ENOSPC", k, fixture.Export(format, target.path + "link.txt"));
        const std::string now = ReadBytes(target.path + "backup.txt");
        EXPECT_TRUE(std::filesystem::is_symlink(target.path + "link.txt"));
        EXPECT_EQ(Names(target.path), (std::set<std::string>{"backup.txt", "link.txt"}));
        if (o.status == 0) {
          EXPECT_TRUE(now == whole) << now.size() << " bytes";
        } else {
          EXPECT_EQ(o.status, 2) << o.err;
          EXPECT_TRUE(now == kOld) << o.err;
          ++kept_old;
        }
        if (HasFailure()) return;
      }
      EXPECT_GT(kept_old, 0) << "no failure met the export";
    }
  }
}

// ---- a change or a delete that fails ---------------------------------------------

// Every flush, write, rename and removal of `mervik edit` and `mervik delete`
// fails in turn: the record went or it stayed, and the trash keeps its old
// bytes exactly when it went (an entry the step had written before its
// failure goes with the step).
TEST_F(CliFailure, AFailedChangeOrDeleteKeepsATrashEntryOnlyForARecordThatWent) {
  if (!CanInject()) GTEST_SKIP() << "strace is not installed or cannot inject failures here";
  // The change rewrites record 2 in place; the delete of record 1 writes
  // the pair anew.
  for (const bool change : {true, false}) {
    const char letter = change ? 'B' : 'A';
    const std::string old_kw(60, letter), old_tx(1326, char(letter + 32));
    for (const std::string call : {"fsync", "pwrite64", "write", "ftruncate", "rename", "unlink"}) {
      if (RuntimeWrites(call) || (change && call == "rename")) continue;  // a change in place renames nothing
      auto command = [&](const std::string& data) {
        WriteBytes(data + "KTLGAS.mer", std::string(60, 'A') + std::string(60, 'B'));
        WriteBytes(data + "KTLGAT.mer", std::string(1326, 'a') + std::string(1326, 'b'));
        if (!change) return std::vector<std::string>{kMervik, "delete", "-d", data, "1", "1"};
        WriteBytes(data + "page.txt", "Neu\nneue Zeile\n");
        return std::vector<std::string>{"sh", "-c", "exec \"$0\" \"$@\" < " + data + "page.txt", kMervik, "edit", "-d",
                                        data, "1", "2"};
      };
      int calls = 0;
      {
        TempDir data;
        Outcome o;
        calls = CallsOf(call, command(data.path), o);
        ASSERT_EQ(o.status, 0) << o.err;
      }
      for (const char* error : {"ENOSPC", "EIO"}) {
        for (int k = 1; k <= calls; ++k) {
          SCOPED_TRACE(testing::Message() << (change ? "edit: " : "delete: ") << call << " " << k << " of " << calls
                                          << " fails with " << error);
          TempDir data;
          const Outcome o = Failing(call, error, k, command(data.path));
          if (HasCutWrites(data.path)) UndoCutWrites(DataDir(data.path));
          CategoryPair pair(data.path, 1, true);
          RecordText rec;
          bool went = pair.KeywordCount() == 1;
          if (change) {
            pair.Read(2, rec);
            went = rec.keyword != old_kw;
          }
          pair.Close();
          const std::vector<TrashEntry> kept = ReadTrash(data.path, int64_t(std::time(nullptr)));
          ASSERT_EQ(kept.size(), went ? 1u : 0u) << (went ? "the record went" : "the record stayed") << "; " << o.err;
          if (went) {
            EXPECT_EQ(RecordBytes(kept[0].rec), old_kw + old_tx);
          } else {
            EXPECT_NE(o.status, 0) << "nothing changed, and success reported";
          }
        }
      }
    }
  }
}

}  // namespace
