// FIFOs, devices and directories where the program expects a file: it
// never waits on them and never reads them for ever. Each such entry is a
// file that cannot be opened: a missing optional file (the title file, the
// start picture, ...), or, for a data file or a note, the error the case
// has (75). Every case runs in a child process with a deadline.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "deadline.h"
#include "dos/dos.h"
#include "globals.h"
#include "harness.h"
#include "records.h"
#include "run_error_of.h"
#include "text/cp437.h"

namespace {

namespace fs = std::filesystem;

enum class Kind { kFifo, kZeroLink, kFifoLink, kDirectory };

const char* KindName(Kind k) {
  switch (k) {
    case Kind::kFifo: return "FIFO";
    case Kind::kZeroLink: return "link to /dev/zero";
    case Kind::kFifoLink: return "link to a FIFO";
    case Kind::kDirectory: return "directory";
  }
  return "";
}

// Puts an entry of the kind at path; a link to a FIFO gets its FIFO beside it.
bool Make(Kind k, const std::string& path) {
  switch (k) {
    case Kind::kFifo: return mkfifo(path.c_str(), 0644) == 0;
    case Kind::kZeroLink: return symlink("/dev/zero", path.c_str()) == 0;
    case Kind::kFifoLink:
      return mkfifo((path + ".fifo").c_str(), 0644) == 0 && symlink((path + ".fifo").c_str(), path.c_str()) == 0;
    case Kind::kDirectory: return mkdir(path.c_str(), 0755) == 0;
  }
  return false;
}

// The entry is still what Make put there (nothing renamed over it or its target).
bool StillThere(Kind k, const std::string& path) {
  struct stat st;
  if (k == Kind::kZeroLink) return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
  if (stat(path.c_str(), &st) != 0) return false;
  return k == Kind::kDirectory ? S_ISDIR(st.st_mode) : S_ISFIFO(st.st_mode);
}

struct Operation {
  const char* what;
  std::function<int(const std::string&)> run;  // the error number, 0 for none
};

const Operation kOperations[] = {
    {"the readability check", [](const std::string& p) { return KitDosCheck(2, p); }},
    {"FileExists", [](const std::string& p) { return RunErrorOf([&] { FileExists(p); }); }},
    {"FileReadable", [](const std::string& p) { return FileReadable(p) ? 0 : 75; }},
    {"a record file for reading", [](const std::string& p) { return RunErrorOf([&] { RecordFile f(p, 60, true); }); }},
    {"a record file for writing", [](const std::string& p) { return RunErrorOf([&] { RecordFile f(p, 60); }); }},
    {"a text reader", [](const std::string& p) { return RunErrorOf([&] { TextReader r(p); r.ReadField(); }); }},
    {"a replacing text writer", [](const std::string& p) {
       return RunErrorOf([&] {
         TextWriter w(p, TextWriter::kReplace);
         w.Line("x");
         w.Commit();
       });
     }},
};

}  // namespace

TEST(SpecialFiles, EveryOpenOfWhatIsNoRegularFileIs75WithoutWaiting) {
  for (Kind kind : {Kind::kFifo, Kind::kZeroLink, Kind::kFifoLink, Kind::kDirectory}) {
    SCOPED_TRACE(KindName(kind));
    TempDir dir;
    const std::string path = dir.path + "entry";
    ASSERT_TRUE(Make(kind, path));
    ChildRun run = RunInChild([&] {
      std::string wrong;
      for (const Operation& op : kOperations) {
        const int got = op.run(path);
        if (got != 75) wrong += std::string(op.what) + " gave " + std::to_string(got) + "\n";
      }
      return wrong;
    });
    EXPECT_TRUE(run.finished) << "an open waited on the entry";
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(StillThere(kind, path));
  }
}

// A created export file may be a device or a pipe, but an open never waits
// for a reader that is not there.
TEST(SpecialFiles, ExportTargetsOpenWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir.path + "pipe.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ChildRun run = RunInChild([&] {
    std::string out;
    for (auto mode : {TextWriter::kCreate, TextWriter::kAppend})
      out += std::to_string(RunErrorOf([&] { TextWriter w(fifo, mode); })) + " ";
    out += std::to_string(RunErrorOf([] {
      TextWriter w("/dev/null", TextWriter::kAppend);
      w.Line("x");
      w.Commit();
    }));
    return out;
  });
  EXPECT_TRUE(run.finished) << "the open waited for a reader";
  EXPECT_EQ(run.out, "75 75 0");
  EXPECT_TRUE(TargetExists(fifo));
  EXPECT_TRUE(TargetExists("/dev/full"));
  EXPECT_FALSE(TargetExists(dir.path));
  EXPECT_FALSE(TargetExists(dir.path + "none"));
}

namespace {

// Screens alike but for the free-memory figure of the main menu.
bool SameScreen(const RunResult& a, const RunResult& b) {
  if (a.screen.size() != b.screen.size() || a.screen.empty()) return false;
  for (int y = 0; y < 350; ++y)
    for (int x = 0; x < 640; ++x)
      if (!(y >= 330 && x >= 320) && a.Pixel(x, y) != b.Pixel(x, y)) return false;
  return true;
}

const std::string kSource = "quelle/";
const std::string kToImport = "key n\ntype Notiz\nkey F9\nkey F10\n";
std::string Ok(const std::string& path) { return "key Enter\ntype " + path + "\nkey Enter\n"; }

struct Journey {
  const char* name;    // in the data directory
  Kind kind;
  std::string script;
  int error;           // 0: the screen is the one of a missing file; else the error box
};

void WriteData(const std::string& dir) {
  WriteTestCategory(dir, 1, {{"Erster", {{1, "eins"}}}, {"Zweiter", {{1, "zwei"}}}});
  WriteTestCategory(dir, 2, {{"Anderer", {{1, "drei"}}}});
  fs::create_directory(dir + kSource);
  WriteTestCategory(dir + kSource, 2, {{"Quelle B", {}}});
  WriteTestCategory(dir + kSource, 3, {{"Quelle C", {}}});
  WriteBytes(dir + kSource + "daten.txt", " 4\r\nImport\r\nEOF\r\n");
}

struct DataFiles {
  std::vector<std::string> bytes;
  bool operator==(const DataFiles&) const = default;
};
const std::string kNotAFile = "(not a file)";

// The regular data files' bytes (the test itself must not open a FIFO).
DataFiles ReadData(const std::string& dir) {
  DataFiles d;
  for (int c = 1; c <= kCategories; ++c)
    for (const char* kind : {"S.mer", "T.mer"}) {
      const std::string path = dir + kBuiltInStems[c] + kind;
      d.bytes.push_back(fs::is_regular_file(fs::symlink_status(path)) ? ReadBytes(path) : kNotAFile);
    }
  return d;
}

}  // namespace

TEST(SpecialFiles, TheProgramGoesOnWhereADataFileIsAFifoOrADevice) {
  const Journey journeys[] = {
      // A data file or a note that cannot be read: its box at the start,
      // and a write to the category is refused all the same.
      {"KTLGAS.mer", Kind::kFifo, "", 75},
      {"KTLGA.jnl", Kind::kFifo, "", 75},
      {"KTLGA.jnl", Kind::kFifo, "key Enter\nkey n\ntype Neu\nkey Alt+U\nkey Enter\n", 75},
      {"mertitel.dat", Kind::kFifo, "key 1\n", 0},
      {"mertitel.dat", Kind::kZeroLink, "key 1\n", 0},
      {"working.tmp", Kind::kFifo, "key 2\n", 0},
      {"working.tmp", Kind::kZeroLink, "key 2\n", 0},
      {"mervik.doc", Kind::kFifo, "key h\n", 0},
      {"mervik.pcx", Kind::kFifo, "", 0},
      {"mervik.pcx", Kind::kZeroLink, "", 0},
      {"O.tmp", Kind::kFifo, "key m\n", 0},
      // The import sources are typed relative to the data directory, so
      // that both runs show the same path.
      {"quelle/KTLGBS.mer", Kind::kFifo, kToImport + Ok(kSource), 75},
      {"quelle/daten.txt", Kind::kFifo, kToImport + "key i\nkey Right\nkey Enter\n" + Ok(kSource + "daten.txt"), 0},
  };
  for (const Journey& j : journeys) {
    SCOPED_TRACE(std::string(j.name) + " as a " + KindName(j.kind));
    // The same directory for both runs, as the screens show its path: first
    // with the file missing, then afresh with the special entry.
    TempDir dir;
    bool finished = false;
    RunResult want;
    DataFiles want_files;
    if (j.error == 0) {
      WriteData(dir.path);
      fs::remove(dir.path + j.name);
      want = RunMervikWithin(dir.path, j.script, &finished);
      ASSERT_TRUE(finished);
      want_files = ReadData(dir.path);
      for (const auto& entry : fs::directory_iterator(dir.path)) fs::remove_all(entry.path());
    }
    WriteData(dir.path);
    fs::remove(dir.path + j.name);
    ASSERT_TRUE(Make(j.kind, dir.path + j.name));
    const DataFiles before = ReadData(dir.path);
    RunResult r = RunMervikWithin(dir.path, j.script, &finished);
    ASSERT_TRUE(finished) << "the program hangs";
    EXPECT_TRUE(StillThere(j.kind, dir.path + j.name));
    if (j.error != 0) {
      EXPECT_TRUE(TextDrawnAt(r, 210, 110, 14, 1, " !!! FEHLER !!! Nr.: " + std::to_string(j.error)));
      EXPECT_EQ(ReadData(dir.path), before) << "a data file changed";
      continue;
    }
    EXPECT_TRUE(SameScreen(r, want)) << "not shown as for a missing file";
    // The entry itself is no file; every other file is as the missing one left it.
    const DataFiles got_files = ReadData(dir.path);
    for (size_t i = 0; i < got_files.bytes.size(); ++i)
      if (std::string(kBuiltInStems[i / 2 + 1]) + (i % 2 ? "T.mer" : "S.mer") == j.name) want_files.bytes[i] = kNotAFile;
    EXPECT_EQ(got_files, want_files);
  }
}
