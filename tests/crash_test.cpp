// The program killed (SIGKILL) at random moments while a replay script
// stores new records and changes stored ones: after every kill both files of
// every category hold the same number of whole records, every record is a
// whole record of the script (no half or mixed record, in script order,
// without gaps), and every store the program had finished is on disk.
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

// What the data files hold, or why they do not hold whole records.
bool ReadState(const std::string& dir, State& state, std::string& why) {
  state.assign(kUsedCategories + 1, {});
  for (int c = 1; c <= kCategories; ++c) {
    const std::string stem = dir + kBuiltInStems[c];
    const std::string kw = ReadBytes(stem + "S.mer"), tx = ReadBytes(stem + "T.mer");
    if (kw.size() % kKeywordLength || tx.size() % kTextRecordLength ||
        kw.size() / kKeywordLength != tx.size() / kTextRecordLength) {
      why = std::string(kBuiltInStems[c]) + ": keyword file " + std::to_string(kw.size()) + " bytes, text file " +
            std::to_string(tx.size()) + " bytes";
      return false;
    }
    const size_t n = kw.size() / kKeywordLength;
    if (c > kUsedCategories) {
      if (n) why = std::string(kBuiltInStems[c]) + " holds records nobody stored";
      if (n) return false;
      continue;
    }
    for (size_t r = 0; r < n; ++r)
      state[size_t(c)].push_back({kw.substr(r * kKeywordLength, kKeywordLength),
                                  tx.substr(r * kTextRecordLength, kTextRecordLength)});
  }
  return true;
}

// The first difference between the files and a state of the script.
std::string Difference(const State& disk, const State& want) {
  for (int c = 1; c <= kUsedCategories; ++c) {
    const auto &d = disk[size_t(c)], &w = want[size_t(c)];
    if (d.size() != w.size())
      return "category " + std::to_string(c) + " holds " + std::to_string(d.size()) + " records, not " +
             std::to_string(w.size());
    for (size_t r = 0; r < d.size(); ++r) {
      if (d[r].keyword != w[r].keyword || d[r].text != w[r].text)
        return "record " + std::to_string(r + 1) + " of category " + std::to_string(c) + " is \"" +
               Cp437ToUtf8(d[r].keyword.substr(0, 9)) + "\" / \"" + Cp437ToUtf8(d[r].text.substr(0, 9)) +
               "\", not \"" + Cp437ToUtf8(w[r].keyword.substr(0, 9)) + "\" / \"" + Cp437ToUtf8(w[r].text.substr(0, 9)) +
               "\"";
    }
  }
  return "";
}

bool SameState(const State& a, const State& b) { return Difference(a, b).empty(); }

// Runs the script in dir; killed after kill_ms of real time when >= 0.
// The milliseconds the run took (to its end or to the kill).
double RunReplay(const std::string& dir, const std::string& script_file, int kill_ms) {
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = xvfb::Spawn({MERVIK_BINARY_DIR "/mervik-replay", script_file}, "", dir, dir + "replay.log");
  if (kill_ms >= 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(kill_ms * 1000));
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

TEST(Crash, KilledWhileStoringLeavesOnlyWholeRecordsAndKeepsEveryFinishedOne) {
  std::mt19937 rng(20240611);
  const std::vector<Op> ops = MakeOps(rng, 60);
  TempDir scripts;
  const std::string script_file = scripts.path + "store.txt";
  WriteBytes(script_file, Script(ops));

  // A run to the end: the model of the stored bytes is the program's, and
  // its length is the range the kills are spread over.
  double full_ms = 0;
  {
    TempDir dir;
    full_ms = RunReplay(dir.path, script_file, -1);
    ASSERT_EQ(Finished(dir.path), ops.size()) << ReadBytes(dir.path + "replay.log");
    State disk;
    std::string why;
    ASSERT_TRUE(ReadState(dir.path, disk, why)) << why;
    ASSERT_EQ(Difference(disk, After(ops, ops.size())), "");
  }

  std::printf("full run %.1f ms\n", full_ms);
  std::uniform_int_distribution<int> when(0, std::max(1, int(full_ms)));
  int kills_during_work = 0;
  for (int run = 0; run < 100; ++run) {
    TempDir dir;
    const int kill_ms = when(rng);
    RunReplay(dir.path, script_file, kill_ms);
    const size_t finished = Finished(dir.path);
    kills_during_work += finished < ops.size();
    SCOPED_TRACE(testing::Message() << "run " << run << ", killed after " << kill_ms << " ms, " << finished
                                    << " of " << ops.size() << " stores finished");
    State disk;
    std::string why;
    ASSERT_TRUE(ReadState(dir.path, disk, why)) << why;
    // The finished stores, and at most the one that was under way.
    const State done = After(ops, finished), next = After(ops, finished + 1);
    EXPECT_TRUE(SameState(disk, done) || SameState(disk, next))
        << "against the finished stores: " << Difference(disk, done)
        << "\nwith the next one: " << Difference(disk, next);
  }
  // The kills must fall while the program works, or nothing was tested.
  EXPECT_GE(kills_during_work, 80) << "of 100 kills; one full run took " << full_ms << " ms";
}

}  // namespace
