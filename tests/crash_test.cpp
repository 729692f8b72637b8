// The program killed (SIGKILL) while a replay script stores new records and
// changes stored ones, at random moments and at each write of the data
// files. Right after a kill every file holds whole records of the script in
// script order, and every store the program had finished is there; once the
// program has been started again both files of every category hold the same
// records, with no record in one file only and none mixed from two versions.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "globals.h"
#include "harness.h"
#include "store/store.h"
#include "text/cp437.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;

constexpr int kUsedCategories = 3;

// A field as the screen cells give it back: a typed blank is byte 0.
std::string CellBytes(const std::string& text, size_t width) {
  std::string s = text;
  for (char& c : s)
    if (c == ' ') c = '\0';
  return s + std::string(width - s.size(), '\0');
}

// Record `id` in version v: the tag in its keyword and first line changes
// with the version, the rest stays; every tag has the same length, so a
// change overwrites it in place.
std::string KeywordTag(int id, int v) {
  char s[32];
  std::snprintf(s, sizeof s, "K%04d v%02d", id, v);
  return s;
}
std::string LineTag(int id, int v) {
  char s[32];
  std::snprintf(s, sizeof s, "T%04d v%02d", id, v);
  return s;
}
std::string KeywordText(int id, int v) { return KeywordTag(id, v) + " Stichwort"; }
std::string Line1(int id, int v) { return LineTag(id, v) + " erste Zeile"; }
std::string Line2(int id) { return "zweite Zeile von " + std::to_string(id); }

struct Stored {
  std::string keyword, text;  // the bytes of both records
};
Stored RecordBytes(int id, int v) {
  std::string text = CellBytes(Line1(id, v), kLineLength) + CellBytes(Line2(id), kLineLength);
  text += std::string(kTextRecordLength - text.size(), '\0');
  return {CellBytes(KeywordText(id, v), kKeywordLength), text};
}

// One step of the script that stores: a new record in a category, or a new
// version of record `number` of a category.
struct Op {
  bool change;
  int category;
  int number;   // record number within the category (changes)
  int id;       // the record's unique id
  int version;  // the version it gets
};

using State = std::vector<std::vector<Stored>>;  // [category 1..3][record]

State After(const std::vector<Op>& ops, size_t steps) {
  State s(kUsedCategories + 1);
  for (size_t i = 0; i < steps && i < ops.size(); ++i) {
    const Op& op = ops[i];
    Stored rec = RecordBytes(op.id, op.version);
    if (op.change) s[size_t(op.category)][size_t(op.number - 1)] = rec;
    else s[size_t(op.category)].push_back(rec);
  }
  return s;
}

// A seeded mixture of new records and changes of stored ones.
std::vector<Op> MakeOps(std::mt19937& rng, int count) {
  std::vector<Op> ops;
  std::vector<std::vector<std::pair<int, int>>> records(kUsedCategories + 1);  // id, version
  int next_id = 1;
  for (int i = 0; i < count; ++i) {
    const int c = 1 + int(rng() % kUsedCategories);
    if (records[size_t(c)].empty() || rng() % 5 < 3) {
      records[size_t(c)].push_back({next_id, 0});
      ops.push_back({false, c, int(records[size_t(c)].size()), next_id++, 0});
    } else {
      const int n = 1 + int(rng() % records[size_t(c)].size());
      auto& [id, version] = records[size_t(c)][size_t(n - 1)];
      ops.push_back({true, c, n, id, ++version});
    }
  }
  return ops;
}

// The replay script: every step starts and ends in the main menu, and a
// cell snapshot "done<i>" follows each store, so that the snapshot's file
// exists only once the store has returned (and so is on disk).
std::string Script(const std::vector<Op>& ops) {
  std::ostringstream s;
  for (size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    if (op.change) {
      s << "key " << op.category << "\n";
      for (int r = 1; r < op.number; ++r) s << "key Right\n";
      // "Daten ändern"; Ins switches to overwrite, the tags are typed over.
      s << "key d\nkey Ins\ntype " << KeywordTag(op.id, op.version) << "\nkey Tab\nkey Ins\ntype "
        << LineTag(op.id, op.version) << "\nkey Alt+U\n";
    } else {
      s << "key n\ntype " << KeywordText(op.id, 0) << "\nkey Tab\ntype " << Line1(op.id, 0)
        << "\nkey Enter\ntype " << Line2(op.id) << "\nkey Alt+U\n";
      for (int d = 1; d < op.category; ++d) s << "key Down\n";
      s << "key Enter\n";
    }
    s << "snap cells done" << i << ".txt\nkey Esc\n";
  }
  return s.str();
}

// Stores the program had finished: the snapshots present, counted from the first.
size_t Finished(const std::string& dir) {
  size_t n = 0;
  while (fs::exists(dir + "done" + std::to_string(n) + ".txt")) ++n;
  return n;
}

struct Files {
  std::string keywords, texts;
};
// Both files of every category (index 1..10; a missing file is empty).
std::vector<Files> ReadFiles(const std::string& dir) {
  std::vector<Files> files(kCategories + 1);
  for (int c = 1; c <= kCategories; ++c)
    files[size_t(c)] = {ReadBytes(dir + kBuiltInStems[c] + "S.mer"), ReadBytes(dir + kBuiltInStems[c] + "T.mer")};
  return files;
}

Files FilesOf(const State& s, int c) {
  Files f;
  if (c <= kUsedCategories)
    for (const Stored& r : s[size_t(c)]) f.keywords += r.keyword, f.texts += r.text;
  return f;
}

// "record 3 K0003 v01 / T0003 v00" for the first record where got and want differ.
std::string FirstDifference(const std::string& got, const std::string& want, size_t reclen) {
  for (size_t r = 0;; ++r) {
    const std::string g = got.substr(std::min(got.size(), r * reclen), reclen);
    const std::string w = want.substr(std::min(want.size(), r * reclen), reclen);
    if (g.empty() && w.empty()) return "";
    if (g != w)
      return "record " + std::to_string(r + 1) + " holds \"" + Cp437ToUtf8(g.substr(0, 9)) + "\" where the script wrote \"" +
             Cp437ToUtf8(w.substr(0, 9)) + "\"";
  }
}

// Right after a kill each file holds whole records: those of the finished
// stores, or those and the record under way (the two files are written one
// after the other). "" when so, else what is wrong.
std::string CheckEachFile(const std::vector<Files>& disk, const State& done, const State& next) {
  std::string why;
  for (int c = 1; c <= kCategories; ++c) {
    const Files &d = disk[size_t(c)], a = FilesOf(done, c), b = FilesOf(next, c);
    const std::string stem = kBuiltInStems[c];
    if (d.keywords.size() % kKeywordLength || d.texts.size() % kTextRecordLength)
      why += stem + ": not whole records (" + std::to_string(d.keywords.size()) + " and " +
             std::to_string(d.texts.size()) + " bytes)\n";
    else if (d.keywords != a.keywords && d.keywords != b.keywords)
      why += stem + "S.mer: " + FirstDifference(d.keywords, a.keywords, kKeywordLength) + "\n";
    else if (d.texts != a.texts && d.texts != b.texts)
      why += stem + "T.mer: " + FirstDifference(d.texts, a.texts, kTextRecordLength) + "\n";
  }
  return why;
}

// Once the program has run again, both files of every category hold the
// same records: those of the finished stores, or those and the record that
// was under way, whole in both files (no record in one file only, no record
// with the keyword of one version and the text of another).
std::string CheckPairs(const std::vector<Files>& disk, const State& done, const State& next) {
  for (const State* s : {&done, &next}) {
    bool same = true;
    for (int c = 1; c <= kCategories && same; ++c) {
      const Files want = FilesOf(*s, c);
      same = disk[size_t(c)].keywords == want.keywords && disk[size_t(c)].texts == want.texts;
    }
    if (same) return "";
  }
  std::string why;
  for (int c = 1; c <= kCategories; ++c) {
    const Files& d = disk[size_t(c)];
    const std::string stem = kBuiltInStems[c];
    const size_t keywords = d.keywords.size() / kKeywordLength, texts = d.texts.size() / kTextRecordLength;
    if (keywords != texts)
      why += stem + ": " + std::to_string(keywords) + " records in the keyword file, " + std::to_string(texts) +
             " in the text file\n";
    // The tags "K0003 v01" and "T0003 v01" of one record belong together.
    for (size_t r = 0; r < std::min(keywords, texts); ++r) {
      const std::string k = d.keywords.substr(r * kKeywordLength, 9), t = d.texts.substr(r * kTextRecordLength, 9);
      if (k.substr(1) != t.substr(1))
        why += stem + " record " + std::to_string(r + 1) + ": keyword \"" + Cp437ToUtf8(k) + "\" with text \"" +
               Cp437ToUtf8(t) + "\"\n";
    }
    const Files want = FilesOf(done, c);
    if (d.keywords != want.keywords)
      why += stem + "S.mer against the finished stores: " + FirstDifference(d.keywords, want.keywords, kKeywordLength) + "\n";
    if (d.texts != want.texts)
      why += stem + "T.mer against the finished stores: " + FirstDifference(d.texts, want.texts, kTextRecordLength) + "\n";
  }
  return why;
}

// Starts `argv` (the replay tool, perhaps under a tracer) in dir; killed
// after kill_us of real time when >= 0. The milliseconds the run took.
double RunIn(const std::string& dir, const std::vector<std::string>& argv, long kill_us = -1) {
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = xvfb::Spawn(argv, "", dir, dir + "replay.log");
  int status = 0;
  if (kill_us >= 0) {
    // Polled, so that a run that ends before its kill tells how long it took.
    const auto deadline = start + std::chrono::microseconds(kill_us);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                               std::chrono::microseconds(200)));
    }
  } else {
    waitpid(pid, &status, 0);
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

const std::string kReplay = MERVIK_BINARY_DIR "/mervik-replay";

// The user starts the program again and opens every category that has
// records; it may set right what the kill left.
void RunAgain(const std::string& dir) {
  std::string script;
  for (int c = 1; c <= kUsedCategories; ++c)
    if (ReadBytes(dir + kBuiltInStems[c] + "S.mer").size() >= size_t(kKeywordLength))
      script += "key " + std::to_string(c) + "\nkey Esc\n";
  WriteBytes(dir + "again.txt", script);
  RunIn(dir, {kReplay, dir + "again.txt"});
}

// Checks the data directory after a kill, then again after a new start.
void CheckAfterKill(const std::string& dir, const std::vector<Op>& ops) {
  const size_t finished = Finished(dir);
  const State done = After(ops, finished), next = After(ops, finished + 1);
  EXPECT_EQ(CheckEachFile(ReadFiles(dir), done, next), "") << "right after the kill";
  RunAgain(dir);
  EXPECT_EQ(CheckPairs(ReadFiles(dir), done, next), "") << "after the next start";
}

class Crash : public testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(20240611);
    ops = MakeOps(rng, 60);
    script = scripts.path + "store.txt";
    WriteBytes(script, Script(ops));
  }
  TempDir scripts;
  std::vector<Op> ops;
  std::string script;
};

TEST_F(Crash, KilledAtRandomMomentsWhileStoringKeepsWholeRecordsAndEveryFinishedOne) {
  // Runs to the end: the model of the stored bytes is the program's, and
  // the shortest run is the range the kills are spread over.
  double full_ms = 1e9;
  for (int i = 0; i < 3; ++i) {
    TempDir dir;
    full_ms = std::min(full_ms, RunIn(dir.path, {kReplay, script}));
    ASSERT_EQ(Finished(dir.path), ops.size()) << ReadBytes(dir.path + "replay.log");
    ASSERT_EQ(CheckPairs(ReadFiles(dir.path), After(ops, ops.size()), After(ops, ops.size())), "");
  }
  std::mt19937 rng(7);
  int kills_during_work = 0;
  for (int run = 0; run < 100; ++run) {
    TempDir dir;
    // The range follows the fastest run seen: on a machine whose load drops,
    // the kills would otherwise fall after the end.
    std::uniform_int_distribution<long> when(0, std::max(1L, long(full_ms * 1000)));
    const long kill_us = when(rng);
    const double ms = RunIn(dir.path, {kReplay, script}, kill_us);
    const size_t finished = Finished(dir.path);
    kills_during_work += finished < ops.size();
    if (finished == ops.size()) full_ms = std::min(full_ms, ms);
    SCOPED_TRACE(testing::Message() << "run " << run << ", killed after " << kill_us << " us, " << finished << " of "
                                    << ops.size() << " stores finished");
    CheckAfterKill(dir.path, ops);
    if (HasFailure()) break;
  }
  // The kills must fall while the program works, or nothing was tested.
  EXPECT_GE(kills_during_work, 70) << "of 100 kills; the fastest full run took " << full_ms << " ms";
}

// "" when strace can kill the program at a chosen system call here, else why not.
std::string WhyNoStrace() {
  if (!xvfb::OnPath("strace")) return "strace is not installed (apt-get install strace)";
  TempDir probe;
  RunIn(probe.path, {"strace", "-o", "/dev/null", "true"});
  if (!ReadBytes(probe.path + "replay.log").empty()) return "strace cannot trace here: " + ReadBytes(probe.path + "replay.log");
  return "";
}

// How often a traced run made the system call `name`.
int CallsIn(const std::string& trace, const std::string& name) {
  int calls = 0;
  for (size_t at = trace.find(name + "("); at != std::string::npos; at = trace.find(name + "(", at + 1))
    calls += at == 0 || trace[at - 1] == '\n' || trace[at - 1] == ' ';
  return calls;
}

// The moments a random kill rarely meets: the program killed as it enters
// each write of the data files in turn (strace's fault injection).
TEST_F(Crash, KilledAtEveryWriteOfTheDataFiles) {
  if (const std::string why = WhyNoStrace(); !why.empty()) GTEST_SKIP() << why;
  // A short script: new records in two categories, changes, one more new one.
  const std::vector<Op> few = {{false, 1, 1, 1, 0}, {false, 2, 1, 2, 0}, {true, 1, 1, 1, 1},
                               {false, 1, 2, 3, 0}, {true, 1, 2, 3, 1}};
  const std::string short_script = scripts.path + "few.txt";
  WriteBytes(short_script, Script(few));
  // The writes of a whole run, then a kill as each of them begins.
  int writes = 0;
  {
    TempDir dir;
    RunIn(dir.path, {"strace", "-o", dir.path + "trace.txt", "-e", "trace=pwrite64", kReplay, short_script});
    ASSERT_EQ(Finished(dir.path), few.size()) << ReadBytes(dir.path + "replay.log");
    const std::string trace = ReadBytes(dir.path + "trace.txt");
    for (size_t at = trace.find("pwrite64("); at != std::string::npos; at = trace.find("pwrite64(", at + 1)) ++writes;
  }
  ASSERT_GE(writes, 2 * int(few.size())) << "the data files are written some other way than with pwrite";
  for (int k = 1; k <= writes; ++k) {
    TempDir dir;
    RunIn(dir.path, {"strace", "-o", "/dev/null", "-e", "trace=pwrite64", "-e",
                     "inject=pwrite64:signal=SIGKILL:when=" + std::to_string(k), kReplay, short_script});
    SCOPED_TRACE(testing::Message() << "killed at write " << k << " of " << writes << ", " << Finished(dir.path)
                                    << " of " << few.size() << " stores finished");
    ASSERT_LT(Finished(dir.path), few.size()) << "not killed";
    CheckAfterKill(dir.path, few);
  }
}

// ---- deleting a record -------------------------------------------------------

// The files a delete of record 2 of category 1 changes.
const char* const kDeleteFiles[] = {"KTLGAS.mer", "KTLGAT.mer", "A.tmp", "O.tmp"};

std::vector<std::string> DeleteFilesIn(const std::string& dir) {
  std::vector<std::string> bytes;
  for (const char* name : kDeleteFiles) bytes.push_back(ReadBytes(dir + name));
  return bytes;
}

// Three records in category 1, one in category 2, and the memo files of
// category 1 and of all categories holding hits of all of them.
void WriteDeleteFixture(const std::string& dir) {
  const std::vector<std::pair<std::string, std::string>> one = {{"Eins", "erste"}, {"Zwei", "zweite"}, {"Drei", "dritte"}};
  std::string keywords, texts, memo_a = "\"E\"\r\n3\r\n", memo_o = "\"E\"\r\n4\r\n";
  auto hit = [](const std::string& title, int r, const std::string& keyword, int c) {
    return '"' + Cp(title) + "\"\r\n" + std::to_string(r) + "\r\n\"" + FitField(keyword, kKeywordLength) + "\"\r\n" +
           std::to_string(c) + "\r\n" + std::to_string(r) + "\r\n";
  };
  for (size_t i = 0; i < one.size(); ++i) {
    keywords += FitField(one[i].first, kKeywordLength);
    texts += FitField(one[i].second, kTextRecordLength);
    memo_a += hit("Backen & Kochen", int(i + 1), one[i].first, 1);
    memo_o += hit("Backen & Kochen", int(i + 1), one[i].first, 1);
  }
  memo_o += hit("Haus & Garten", 1, "Garten", 2);
  WriteBytes(dir + "KTLGAS.mer", keywords);
  WriteBytes(dir + "KTLGAT.mer", texts);
  WriteBytes(dir + "KTLGBS.mer", FitField("Garten", kKeywordLength));
  WriteBytes(dir + "KTLGBT.mer", FitField("Beet", kTextRecordLength));
  WriteBytes(dir + "A.tmp", memo_a);
  WriteBytes(dir + "O.tmp", memo_o);
}

// Leftovers of a delete beside the data files.
std::string Leftovers(const std::string& dir) {
  std::string found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name == "KTLGA.del" || (name.size() > 4 && name.substr(name.size() - 4) == ".new")) found += name + " ";
  }
  return found;
}

// Which version each file holds: 'o' old, 'n' new, '?' neither.
// 'c': a file cut in place, caught between its new head and its cut: the
// new bytes, then the old ones after them.
std::string Versions(const std::vector<std::string>& disk, const std::vector<std::string>& old_files,
                     const std::vector<std::string>& new_files) {
  std::string v;
  for (size_t i = 0; i < disk.size(); ++i) {
    const std::string &now = disk[i], &before = old_files[i], &after = new_files[i];
    const bool cutting = after.size() < before.size() && now.size() == before.size() &&
                         now.compare(0, after.size(), after) == 0 && now.compare(after.size(), std::string::npos, before, after.size()) == 0;
    v += now == before ? 'o' : now == after ? 'n' : cutting ? 'c' : '?';
  }
  return v;
}

// The delete of a record in the record display, killed as it enters each
// write, flush, cut, rename and removal in turn: right after the kill every
// file is the old or the new one (a mixture, or a memo cut in place caught
// half-way, only while a finished note says how to go on); once the program has started again all of them are old or
// all new, new when the delete had returned, and nothing is left beside
// them. Record 2 is copied around, record 3 (the last) is cut off.
TEST(CrashDelete, KilledAtEveryStepOfADeleteLeavesTheOldOrTheNewFiles) {
  if (const std::string why = WhyNoStrace(); !why.empty()) GTEST_SKIP() << why;
  const char* const kCalls[] = {"write", "pwrite64", "copy_file_range", "ftruncate", "fsync", "rename", "unlink"};
  std::string all_calls;
  for (const char* call : kCalls) all_calls += std::string(all_calls.empty() ? "" : ",") + call;
  struct Case {
    const char* what;
    const char* keys;  // from record 1 to the record deleted
  };
  for (const Case& c : {Case{"record 2", "key Right\n"}, Case{"the last record", "key Right\nkey Right\n"}}) {
    SCOPED_TRACE(c.what);
    TempDir scripts;
    const std::string script = scripts.path + "delete.txt", again = scripts.path + "again.txt";
    WriteBytes(script, std::string("key 1\n") + c.keys + "key Del\nkey Right Enter\nsnap cells done0.txt\nkey Esc\n");
    WriteBytes(again, "key 1\nkey Esc\n");
    std::vector<std::string> old_files, new_files;
    std::string trace;
    {
      TempDir dir;
      WriteDeleteFixture(dir.path);
      old_files = DeleteFilesIn(dir.path);
      RunIn(dir.path, {"strace", "-o", dir.path + "trace.txt", "-e", "trace=" + all_calls, kReplay, script});
      ASSERT_EQ(Finished(dir.path), 1u) << ReadBytes(dir.path + "replay.log");
      new_files = DeleteFilesIn(dir.path);
      trace = ReadBytes(dir.path + "trace.txt");
    }
    ASSERT_EQ(Versions(new_files, old_files, new_files), "nnnn");
    ASSERT_EQ(Versions(old_files, old_files, new_files), "oooo") << "every file changes";
    int kills = 0;
    for (const char* call : kCalls) {
      const int calls = CallsIn(trace, call);
      if (std::string(call) == "write" || std::string(call) == "fsync" || std::string(call) == "rename" ||
          std::string(call) == "unlink") {
        ASSERT_GE(calls, 1) << call;
      }
      for (int k = 1; k <= calls; ++k) {
        TempDir dir;
        WriteDeleteFixture(dir.path);
        RunIn(dir.path, {"strace", "-o", "/dev/null", "-e", std::string("trace=") + call, "-e",
                         std::string("inject=") + call + ":signal=SIGKILL:when=" + std::to_string(k), kReplay, script});
        const bool finished = Finished(dir.path) == 1;
        SCOPED_TRACE(testing::Message() << "killed at " << call << " " << k << " of " << calls
                                        << (finished ? ", after the delete returned" : ""));
        const std::string now = Versions(DeleteFilesIn(dir.path), old_files, new_files);
        EXPECT_EQ(now.find('?'), std::string::npos) << now << " right after the kill";
        if (now[0] != now[1] || now.find('c') != std::string::npos) {
          EXPECT_TRUE(fs::exists(dir.path + "KTLGA.del")) << now << ": a mixed pair or a cut under way without its note";
        }
        RunIn(dir.path, {kReplay, again});
        const std::string later = Versions(DeleteFilesIn(dir.path), old_files, new_files);
        EXPECT_TRUE(later == "oooo" || later == "nnnn") << later << " after the next start";
        if (finished) {
          EXPECT_EQ(later, "nnnn");
        }
        EXPECT_EQ(Leftovers(dir.path), "");
        kills += !finished;
        if (HasFailure()) return;
      }
    }
    EXPECT_GE(kills, 8) << "the kills must fall inside the delete";
  }
}

}  // namespace

// ---- damaged pairs ----------------------------------------------------------

// The keyword and text bytes of tagged records "<tag><i>" for i in first..last.
Files Tagged(const std::string& tag, int first, int last) {
  Files f;
  for (int i = first; i <= last; ++i) {
    const std::string k = tag + "K" + std::to_string(i), t = tag + "T" + std::to_string(i);
    f.keywords += k + std::string(kKeywordLength - k.size(), ' ');
    f.texts += t + std::string(kTextRecordLength - t.size(), ' ');
  }
  return f;
}

// The number of calls of each system call in a trace of `argv` run in dir.
int CallsIn(const std::string& dir, const std::string& call, const std::vector<std::string>& argv) {
  std::vector<std::string> traced = {"strace", "-o", dir + "trace.txt", "-e", "trace=" + call};
  traced.insert(traced.end(), argv.begin(), argv.end());
  RunIn(dir, traced);
  const std::string trace = ReadBytes(dir + "trace.txt");
  int calls = 0;
  for (size_t at = 0; at < trace.size(); at = trace.find('\n', at) + 1) {
    if (trace.compare(at, call.size() + 1, call + "(") == 0) ++calls;
    if (trace.find('\n', at) == std::string::npos) break;
  }
  return calls;
}

bool CanTrace() {
  if (!xvfb::OnPath("strace")) return false;
  TempDir probe;
  RunIn(probe.path, {"strace", "-o", "/dev/null", "true"});
  return ReadBytes(probe.path + "replay.log").empty();
}

// New records stored into a pair whose files disagree (2 keyword and 5
// text records, or the other way round), the program killed as it enters
// each write: no stored byte is ever changed, and after the next start both
// files hold the pair as it was, or filled up to the longer file with blank
// records and followed by the finished new records (and perhaps the one
// under way), whole in both.
TEST_F(Crash, KilledAtEveryWriteOfAnAppendToADamagedPair) {
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or cannot trace here";
  const std::vector<Op> two = {{false, 1, 0, 1, 0}, {false, 1, 0, 2, 0}};
  const std::string two_script = scripts.path + "two.txt";
  WriteBytes(two_script, Script(two));
  struct Case {
    int keywords, texts;
  };
  for (const Case c : {Case{2, 5}, Case{5, 2}}) {
    SCOPED_TRACE(testing::Message() << c.keywords << " keyword and " << c.texts << " text records");
    const Files old_kw = Tagged("", 1, c.keywords), old_tx = Tagged("", 1, c.texts);
    const int longer = std::max(c.keywords, c.texts);
    auto damaged = [&](const std::string& dir) {
      WriteBytes(dir + "KTLGAS.mer", old_kw.keywords);
      WriteBytes(dir + "KTLGAT.mer", old_tx.texts);
    };
    // The pair after `stored` new records.
    auto after = [&](size_t stored) {
      Files f = {old_kw.keywords, old_tx.texts};
      if (stored == 0) return f;
      f.keywords.resize(size_t(longer) * kKeywordLength, '\0');
      f.texts.resize(size_t(longer) * kTextRecordLength, '\0');
      for (size_t i = 0; i < stored; ++i) {
        const Stored r = RecordBytes(two[i].id, 0);
        f.keywords += r.keyword;
        f.texts += r.text;
      }
      return f;
    };
    int writes = 0;
    {
      TempDir dir;
      damaged(dir.path);
      writes = CallsIn(dir.path, "pwrite64", {kReplay, two_script});
      ASSERT_EQ(Finished(dir.path), two.size()) << ReadBytes(dir.path + "replay.log");
      EXPECT_EQ(ReadBytes(dir.path + "KTLGAS.mer"), after(2).keywords);
      EXPECT_EQ(ReadBytes(dir.path + "KTLGAT.mer"), after(2).texts);
    }
    ASSERT_GE(writes, 4);
    for (int k = 1; k <= writes; ++k) {
      TempDir dir;
      damaged(dir.path);
      RunIn(dir.path, {"strace", "-o", "/dev/null", "-e", "trace=pwrite64", "-e",
                       "inject=pwrite64:signal=SIGKILL:when=" + std::to_string(k), kReplay, two_script});
      const size_t finished = Finished(dir.path);
      SCOPED_TRACE(testing::Message() << "killed at write " << k << " of " << writes << ", " << finished
                                      << " stores finished");
      ASSERT_LT(finished, two.size()) << "not killed";
      const std::string kw = ReadBytes(dir.path + "KTLGAS.mer"), tx = ReadBytes(dir.path + "KTLGAT.mer");
      EXPECT_EQ(kw.substr(0, old_kw.keywords.size()), old_kw.keywords) << "a stored keyword changed";
      EXPECT_EQ(tx.substr(0, old_tx.texts.size()), old_tx.texts) << "a stored text changed";
      RunAgain(dir.path);
      const Files done = after(finished), next = after(finished + 1);
      const Files now = {ReadBytes(dir.path + "KTLGAS.mer"), ReadBytes(dir.path + "KTLGAT.mer")};
      EXPECT_TRUE((now.keywords == done.keywords && now.texts == done.texts) ||
                  (now.keywords == next.keywords && now.texts == next.texts))
          << now.keywords.size() << " keyword bytes, " << now.texts.size() << " text bytes";
      if (HasFailure()) return;
    }
  }
}

// An own-format import into a damaged pair, killed as it enters each write:
// after the next start the pair is as it was, or filled up and followed by
// the first records of the source, whole in both files, each where the
// source put it.
TEST_F(Crash, KilledAtEveryWriteOfAnImportIntoADamagedPair) {
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or cannot trace here";
  constexpr int kSource = 500;
  TempDir source;
  const Files src = Tagged("Q", 1, kSource);
  WriteBytes(source.path + "KTLGAS.mer", src.keywords);
  WriteBytes(source.path + "KTLGAT.mer", src.texts);
  const std::string import = scripts.path + "import.txt";
  WriteBytes(import, "key n\ntype Notiz\nkey F9\nkey F10\nkey Enter\ntype " + source.path +
                         "\nkey Enter\nsnap cells done0.txt\nkey Enter\n");
  const Files old_kw = Tagged("", 1, 2), old_tx = Tagged("", 1, 5);
  auto damaged = [&](const std::string& dir) {
    WriteBytes(dir + "KTLGAS.mer", old_kw.keywords);
    WriteBytes(dir + "KTLGAT.mer", old_tx.texts);
  };
  // "" when the pair is as it was, or filled up to 5 and followed by source records 1..j.
  auto check = [&](const Files& now, bool all) -> std::string {
    if (now.keywords == old_kw.keywords && now.texts == old_tx.texts && !all) return "";
    if (now.keywords.size() % kKeywordLength || now.texts.size() % kTextRecordLength)
      return "not whole records: " + std::to_string(now.keywords.size()) + " and " + std::to_string(now.texts.size());
    const size_t records = now.keywords.size() / kKeywordLength;
    if (records != now.texts.size() / kTextRecordLength) return "the files disagree";
    if (records < 6 || records > size_t(5 + kSource)) return std::to_string(records) + " records";
    if (all && records != size_t(5 + kSource)) return "not all imported";
    Files want = {old_kw.keywords, old_tx.texts};
    want.keywords.resize(5 * kKeywordLength, '\0');
    want.texts.resize(5 * kTextRecordLength, '\0');
    const Files in = Tagged("Q", 1, int(records) - 5);
    return now.keywords == want.keywords + in.keywords && now.texts == want.texts + in.texts ? ""
                                                                                              : "records out of place";
  };
  for (const std::string call : {"pwrite64", "write"}) {
    int calls = 0;
    {
      TempDir dir;
      damaged(dir.path);
      calls = CallsIn(dir.path, call, {kReplay, import});
      ASSERT_EQ(Finished(dir.path), 1u) << ReadBytes(dir.path + "replay.log");
      EXPECT_EQ(check({ReadBytes(dir.path + "KTLGAS.mer"), ReadBytes(dir.path + "KTLGAT.mer")}, true), "");
    }
    ASSERT_GE(calls, 2) << call;
    for (int k = 1; k <= calls; ++k) {
      TempDir dir;
      damaged(dir.path);
      RunIn(dir.path, {"strace", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                       "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(k), kReplay, import});
      SCOPED_TRACE(testing::Message() << "killed at " << call << " " << k << " of " << calls);
      const std::string kw = ReadBytes(dir.path + "KTLGAS.mer"), tx = ReadBytes(dir.path + "KTLGAT.mer");
      EXPECT_EQ(kw.substr(0, old_kw.keywords.size()), old_kw.keywords) << "a stored keyword changed";
      EXPECT_EQ(tx.substr(0, old_tx.texts.size()), old_tx.texts) << "a stored text changed";
      RunAgain(dir.path);
      EXPECT_EQ(check({ReadBytes(dir.path + "KTLGAS.mer"), ReadBytes(dir.path + "KTLGAT.mer")}, false), "");
      if (HasFailure()) return;
    }
  }
}
