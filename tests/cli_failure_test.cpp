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
// the old file or the whole new one, and nothing is left beside it; success
// is reported only when the new one and its name are on the disk. A link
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
      int kept_old = 0, whole_reported = 0;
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
        } else if (now == whole) {
          // The directory's flush after the rename: the new file stands, but
          // a power cut could still bring the old one back, which is said.
          EXPECT_EQ(o.status, 2) << o.err;
          EXPECT_NE(o.err.find("Error 61"), std::string::npos) << o.err;
          EXPECT_NE(o.err.find("may not be on the disk"), std::string::npos) << o.err;
          ++whole_reported;
        } else {
          EXPECT_EQ(o.status, 2) << o.err;
          EXPECT_TRUE(now == kOld) << o.err;
          ++kept_old;
        }
        if (HasFailure()) return;
      }
      EXPECT_GT(kept_old, 0) << "no failure met the export";
      if (call == "fsync") {
        EXPECT_GT(whole_reported, 0) << "no failing flush of the directory was reported";
      }
    }
  }
}

// The flush of the directory after an import's commit (the removal of its
// run's note) fails: a later flush of the directory puts the commit on the
// disk, and the import succeeds; where every later one fails too, a power
// cut could still take the whole import back, and that is reported, every
// record staying.
TEST_F(CliFailure, AnImportWhoseCommitCannotReachTheDiskSaysSo) {
  if (!CanInject()) GTEST_SKIP() << "strace is not installed or cannot inject failures here";
  const NumberedSource s = NumberedSource::InTurn(12, 4);
  int commit = 0;  // the number of the fsync after the run's note is removed
  {
    TempDir source, data, trace;
    std::vector<std::string> traced = Strace();
    traced.insert(traced.end(), {"-y", "-o", trace.path + "trace.txt", "-e", "trace=fsync,unlink,unlinkat"});
    const std::vector<std::string> import = WriteSource(Form::kText, s, source.path, data.path);
    traced.insert(traced.end(), import.begin(), import.end());
    ASSERT_EQ(RunCommand(traced).status, 0);
    const std::string lines = ReadBytes(trace.path + "trace.txt");
    int fsyncs = 0;
    bool removed = false;
    for (size_t at = 0; at < lines.size() && !commit; at = lines.find('\n', at) + 1) {
      const std::string line = lines.substr(at, lines.find('\n', at) - at);
      if (line.find("fsync(") != std::string::npos) {
        ++fsyncs;
        if (removed) commit = fsyncs;
      }
      removed = removed || (line.find("unlink") != std::string::npos && line.find(".mervik.run\"") != std::string::npos);
      if (lines.find('\n', at) == std::string::npos) break;
    }
    ASSERT_GT(commit, 0) << "no flush after the commit:\n" << lines;
  }
  struct Case {
    const char* when;  // of strace's inject: that flush, or it and every later one
    int status;
  };
  for (const Case c : {Case{"", 0}, Case{"+", 2}}) {
    SCOPED_TRACE(testing::Message() << "fsync " << commit << c.when << " fails");
    TempDir source, data;
    std::vector<std::string> argv = Strace();
    argv.insert(argv.end(), {"-o", "/dev/null", "-e", "trace=fsync", "-e",
                             "inject=fsync:error=EIO:when=" + std::to_string(commit) + c.when});
    const std::vector<std::string> import = WriteSource(Form::kText, s, source.path, data.path);
    argv.insert(argv.end(), import.begin(), import.end());
    const Outcome o = RunCommand(argv);
    EXPECT_EQ(o.status, c.status) << o.err;
    if (c.status) {
      EXPECT_NE(o.err.find("Error 57"), std::string::npos) << o.err;
      EXPECT_NE(o.err.find("may not be on the disk"), std::string::npos) << o.err;
    }
    EXPECT_FALSE(HasCutWrites(data.path));
    EXPECT_EQ(s.Kept(data.path), s.Records());
  }
}

// ---- the trash beside a failing step -------------------------------------------

// A change or a delete keeps the old record in the trash, made new here.
// With each flush, write, truncation, rename and removal failing in turn,
// the trash holds the step's entry, the record's old bytes, exactly when
// the step stood once the next opening is done (an entry the step wrote
// before it failed, such as a new trash whose name cannot be put on disk,
// goes with the step), and success is reported only for a step that stood.
TEST_F(CliFailure, TheTrashHoldsAnEntryExactlyWhenTheStepStood) {
  if (!CanInject()) GTEST_SKIP() << "strace is not installed or cannot inject failures here";
  struct Case {
    const char* what;
    std::string command;  // run by sh in the data directory
    long record;          // the record that goes to the trash
    std::vector<std::string> calls;  // the calls the step makes
  };
  const std::vector<std::string> in_place = {"fsync", "pwrite64", "write", "ftruncate", "unlink"};
  std::vector<std::string> anew = in_place;
  anew.push_back("rename");
  const Case cases[] = {
      {"change", kMervik + " edit -d . 1 2 <page.txt", 2, in_place},
      {"delete of the last record", kMervik + " delete -d . -y 1 2 </dev/null", 2, in_place},
      {"delete of the first record (the pair written anew)", kMervik + " delete -d . -y 1 1 </dev/null", 1, anew},
  };
  const NumberedSource two = NumberedSource::InTurn(2, 1);
  for (const Case& c : cases) {
    auto fresh = [&](const std::string& data) {
      two.WriteOwn(data);
      WriteBytes(data + "page.txt", "Neues Stichwort\nneue Zeile\n");
      return std::vector<std::string>{"sh", "-c", "cd " + data + " && " + c.command};
    };
    for (const std::string& call : c.calls) {
      if (RuntimeWrites(call)) continue;
      int calls = 0;
      {
        TempDir data;
        Outcome o;
        calls = CallsOf(call, fresh(data.path), o);
        ASSERT_EQ(o.status, 0) << c.what << ": " << o.err;
      }
      int failed = 0;
      for (const char* error : {"EIO", "ENOSPC"}) {
        for (int k = 1; k <= calls; ++k) {
          SCOPED_TRACE(testing::Message() << c.what << ": " << call << " " << k << " of " << calls << " fails with "
                                          << error);
          TempDir data;
          const std::vector<std::string> argv = fresh(data.path);
          const std::string keywords = ReadBytes(KeywordFileName(data.path, 1));
          RecordText old;
          CategoryPair(data.path, 1, true).Read(c.record, old);
          const Outcome o = Failing(call, error, k, argv);
          if (HasCutWrites(data.path)) UndoCutWrites(DataDir(data.path));  // the next opening
          const bool stood = ReadBytes(KeywordFileName(data.path, 1)) != keywords;
          // (A delete whose note was ready may fail and yet stand: the next
          // opening finishes it.)
          if (o.status == 0) {
            EXPECT_TRUE(stood) << "success reported, and the record is as it was";
          }
          const std::vector<TrashEntry> kept = ReadTrash(data.path, int64_t(std::time(nullptr)));
          ASSERT_EQ(kept.size(), stood ? 1u : 0u) << o.err;
          if (stood) {
            EXPECT_EQ(RecordBytes(kept[0].rec), RecordBytes(old));
          }
          failed += o.status != 0;
          if (HasFailure()) return;
        }
      }
      // (A failing write of the closing message alone fails nothing.)
      if (call == "fsync") {
        EXPECT_GT(failed, 0) << c.what << ": no failing flush met the step";
      }
    }
  }
}

// ---- notes resolved by keeping what the files hold ---------------------------

// A program killed after it wrote its record whole but before it was on the
// disk, or before it removed the notes of a committed import: the next
// writer keeps what the files hold, and puts it on disk (both files and
// their directory) before the note that guards it goes or is set aside, so a
// later power cut cannot leave the pair uneven with no note to mend it.
TEST_F(CliFailure, ANoteGoesOnlyOnceWhatItGuardsIsOnTheDisk) {
  if (!CanInject()) GTEST_SKIP() << "strace is not installed or cannot inject failures here";
  struct Case {
    const char* what;
    bool import;             // else an add
    const char* guarded;     // the file whose call kills the writer (nullptr: any)
    const char* call;        // killed as it enters the when-th of these on that file
    int when;
    bool garbled;            // the keyword file changed afterwards: the note no longer fits
    int records;             // category 3 afterwards
  };
  const Case cases[] = {
      {"an add killed before its text file's flush", false, "KTLGCT.mer", "fsync", 1, false, 3},
      {"an add killed so, its keyword file changed since", false, "KTLGCT.mer", "fsync", 1, true, -1},
      // Its first removal is the run's note (the commit), the second the pair's.
      {"an import killed before its committed pair's note went", true, nullptr, "unlink", 2, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    const std::string data = work.path + "data/", source = work.path + "in.txt";
    std::filesystem::create_directories(data);
    NumberedSource two, three;  // records of category 3
    two.categories = {3, 3};
    three.categories = {3, 3, 3};
    WriteBytes(source, two.Text());
    ASSERT_EQ(RunCommand({kMervik, "import", "-d", data, source}).status, 0);
    // Not through a seccomp filter: with one, the count of `when` takes in
    // the calls on other files too.
    std::vector<std::string> killed = {"env", "ASAN_OPTIONS=" + xvfb::AsanOptionsWith("detect_leaks=0"), "strace",
                                       "-f", "-o", "/dev/null"};
    if (c.guarded) killed.insert(killed.end(), {"-P", data + c.guarded});
    killed.insert(killed.end(), {"-e", std::string("trace=") + c.call, "-e",
                                 std::string("inject=") + c.call + ":signal=SIGKILL:when=" + std::to_string(c.when)});
    if (c.import) {
      WriteBytes(source, three.Text());
      killed.insert(killed.end(), {kMervik, "import", "-d", data, source});
    } else {
      killed.insert(killed.end(), {"sh", "-c", kMervik + " add -d " + data + " -c 3 Birne </dev/null"});
    }
    RunCommand(killed);
    ASSERT_TRUE(std::filesystem::exists(data + "KTLGC.jnl")) << "the kill left no note";
    if (c.garbled) WriteBytes(data + "KTLGCS.mer", ReadBytes(data + "KTLGCS.mer") + "garbled");
    // The next writer, to another category, resolves the note at its start.
    TempDir trace;
    std::vector<std::string> traced = Strace();
    traced.insert(traced.end(), {"-y", "-o", trace.path + "trace.txt", "-e",
                                 "trace=fsync,fdatasync,unlink,unlinkat,rename,renameat,renameat2,link,linkat"});
    traced.insert(traced.end(), {"sh", "-c", kMervik + " add -d " + data + " -c 1 Kirsche </dev/null"});
    ASSERT_EQ(RunCommand(traced).status, 0);
    const std::string lines = ReadBytes(trace.path + "trace.txt");
    std::string dir = data;
    dir.pop_back();
    bool keywords = false, texts = false, directory = false, gone = false;
    for (size_t at = 0; at < lines.size() && !gone; at = lines.find('\n', at) + 1) {
      const std::string line = lines.substr(at, lines.find('\n', at) - at);
      const size_t call = line.find_first_not_of("0123456789 ");  // after the process id
      if (call == std::string::npos) break;
      const bool flush = line.compare(call, 6, "fsync(") == 0 || line.compare(call, 10, "fdatasync(") == 0;
      keywords = keywords || (flush && line.find("<" + data + "KTLGCS.mer>") != std::string::npos);
      texts = texts || (flush && line.find("<" + data + "KTLGCT.mer>") != std::string::npos);
      directory = directory || (flush && line.find("<" + dir + ">") != std::string::npos);
      gone = !flush && line.find("KTLGC.jnl\"") != std::string::npos;
      if (gone) {
        EXPECT_TRUE(keywords && texts && directory)
            << "the note went before the pair was on the disk: " << line << "\n" << lines;
      }
      if (lines.find('\n', at) == std::string::npos) break;
    }
    EXPECT_TRUE(gone) << "the note was not resolved:\n" << lines;
    EXPECT_FALSE(std::filesystem::exists(data + "KTLGC.jnl"));
    EXPECT_EQ(std::filesystem::exists(data + "KTLGC.jnl.1"), c.garbled);
    if (c.records >= 0) {
      EXPECT_EQ(std::filesystem::file_size(data + "KTLGCS.mer"), uintmax_t(c.records * kKeywordLength));
      EXPECT_EQ(std::filesystem::file_size(data + "KTLGCT.mer"), uintmax_t(c.records * kTextRecordLength));
    }
  }
}

}  // namespace
