// What the random-operation test found, each as a small fixed case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dos/directory.h"
#include "harness.h"
#include "store/trash.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;

const std::string kMervik = MERVIK_BINARY_DIR "/mervik";
const std::string kReplay = MERVIK_BINARY_DIR "/mervik-replay";

// Runs argv in dir, its output discarded; its exit status
// (128 + signal when killed).
int RunIn(const std::string& dir, const std::vector<std::string>& argv) {
  const pid_t pid = xvfb::Spawn(argv, "", dir);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The files of a data directory, its lock file aside (made by the first
// program that writes there, and kept).
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != kLockFileName) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Pad(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

// The window started in dir and left at once: a start that holds the run,
// so it puts right what a kill cut off (a command that only reads does not).
void StartAndQuit(const std::string& dir) {
  TempDir scripts;
  WriteBytes(scripts.path + "quit.txt", "key Esc\n");
  ASSERT_EQ(RunIn(dir, {kReplay, scripts.path + "quit.txt"}), 0);
}

// What `mervik list` prints in dir.
std::string Listed(const std::string& dir) {
  std::string listed;
  int fds[2];
  if (pipe(fds) != 0) return "(no pipe)";
  const pid_t pid = xvfb::Spawn({kMervik, "list", "-d", dir}, "", "", "", fds[1]);
  close(fds[1]);
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) listed.append(buf, size_t(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return listed;
}

// A data directory with one record in category 1 (and a log beside it).
struct OneRecord {
  OneRecord() {
    WriteBytes(data.path + "KTLGAS.mer", Pad("Eins", 60));
    WriteBytes(data.path + "KTLGAT.mer", Pad("erste Zeile", 1326));
  }
  TempDir data;
  const std::vector<std::string> pair = {"KTLGAS.mer", "KTLGAT.mer"};
};

// A kill between making an undo note and its first write leaves the note
// empty: it proves that nothing was written, so the next start removes it;
// it used to be set aside as KTLGA.jnl.1 (then .2, ...) for good. A
// command that only reads leaves it to the next start.
TEST(RandomOperationsFound, AnEmptyUndoNoteIsRemovedAtTheNextStart) {
  OneRecord d;
  WriteBytes(d.data.path + "KTLGA.jnl", "");
  EXPECT_EQ(Listed(d.data.path), "1\t1\tEins\n");
  EXPECT_TRUE(fs::exists(d.data.path + "KTLGA.jnl"));
  StartAndQuit(d.data.path);
  for (const std::string& name : Names(d.data.path)) EXPECT_EQ(name.find(".jnl"), std::string::npos) << name;
  EXPECT_EQ(ReadBytes(d.data.path + "KTLGAS.mer"), Pad("Eins", 60));
}

// A kill while a memo or the title file is replaced leaves the hidden
// new copy (".A.tmp.new-PID"); the next start removes it, since that
// program is gone.
TEST(RandomOperationsFound, AHiddenNewCopyOfAnEndedRunIsRemovedAtTheNextStart) {
  OneRecord d;
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  for (const char* name : {".A.tmp.new-", ".mertitel.dat.new-"})
    WriteBytes(d.data.path + name + std::to_string(gone), "\"halb");
  TempDir scripts;
  WriteBytes(scripts.path + "quit.txt", "key Esc\n");
  EXPECT_EQ(RunIn(d.data.path, {kReplay, scripts.path + "quit.txt"}), 0);
  for (const std::string& name : Names(d.data.path)) EXPECT_EQ(name.find(".new-"), std::string::npos) << name;
}

// A plain-text import of records for categories 2, 1, 2, killed as it
// enters each write, flush, rename, truncation and removal in turn: a reader
// after it sees none of the records or all of them, and changes nothing; the
// next start that writes leaves just what the reader saw, and no note.
// The records of several categories used to reach the disk category by
// category, so a later record could stay while an earlier one was lost.
TEST(RandomOperationsFound, AnImportKilledHalfWayKeepsAllOrNoneOfItsRecords) {
  if (!xvfb::OnPath("strace")) GTEST_SKIP() << "strace is not installed (apt-get install strace)";
  TempDir source;
  const std::string text = source.path + "quelle.txt";
  WriteBytes(text, " 2\r\nB eins\r\nx\r\nEOF\r\n 1\r\nA eins\r\ny\r\nEOF\r\n 2\r\nB zwei\r\nz\r\nEOF\r\n");
  // The lines `mervik list` prints (category order): none of the records, or all.
  const std::vector<std::string> after = {"", "1\t1\tA eins\n2\t1\tB eins\n2\t2\tB zwei\n"};
  int kills = 0;
  for (const char* call : {"write", "pwrite64", "fsync", "rename", "ftruncate", "unlink"}) {
    for (int k = 1; k <= 40; ++k) {
      TempDir data;
      const int status = RunIn(data.path, {"strace", "-o", "/dev/null", "-e", std::string("trace=") + call, "-e",
                                           std::string("inject=") + call + ":signal=SIGKILL:when=" + std::to_string(k),
                                           kMervik, "import", "-d", data.path, text});
      if (status != 128 + SIGKILL) break;  // fewer than k such calls: the import ran to its end
      ++kills;
      const std::string keywords = ReadBytes(data.path + "KTLGBS.mer");
      const std::string listed = Listed(data.path);
      EXPECT_NE(std::find(after.begin(), after.end(), listed), after.end())
          << "killed at " << call << " " << k << ", then listed:\n"
          << listed;
      EXPECT_EQ(ReadBytes(data.path + "KTLGBS.mer"), keywords) << "the reader changed a file";
      StartAndQuit(data.path);
      EXPECT_EQ(Listed(data.path), listed) << "killed at " << call << " " << k;
      // The start put the import right: no note of it is left.
      for (const char* note : {".mervik.run", "KTLGA.jnl", "KTLGB.jnl"})
        EXPECT_FALSE(fs::exists(data.path + note)) << note << " after a kill at " << call << " " << k;
    }
  }
  EXPECT_GE(kills, 6) << "the kills must fall inside the import";
}

// A plain-text export onto a file the data directory owns, in any letter
// case, is refused (error 55 on the command line) and changes nothing: the
// category files, the titles, the memo files, the last-use file and the notes.
TEST(RandomOperationsFound, AnExportOntoAFileOfTheDataDirectoryIsRefused) {
  OneRecord d;
  WriteBytes(d.data.path + "KTLGBS.mer", Pad("Zwei", 60));
  WriteBytes(d.data.path + "KTLGBT.mer", Pad("zweite Zeile", 1326));
  WriteBytes(d.data.path + "mertitel.dat", "Eins\r\nZwei\r\n");
  WriteBytes(d.data.path + "A.tmp", "\"EINS\"\r\n0\r\n");
  const std::vector<std::string> before = Names(d.data.path);
  for (const char* target :
       {"ktlgbs.mer", "KTLGBT.MER", "mertitel.dat", "A.tmp", "o.tmp", "working.tmp", "KtlGa.JnL", "ktlga.del"}) {
    SCOPED_TRACE(target);
    std::vector<std::string> files;
    for (const std::string& name : before) files.push_back(ReadBytes(d.data.path + name));
    EXPECT_EQ(RunIn(d.data.path, {kMervik, "export", "-d", d.data.path, "-c", "1", "--dos", d.data.path + target}), 2);
    EXPECT_EQ(Names(d.data.path), before);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(ReadBytes(d.data.path + before[i]), files[i]) << before[i];
  }
}

// The command line's delete makes the memo files follow, as the window's
// does: the hits of the deleted record go, the later records of its
// category move down by one, other categories' hits stay.
TEST(RandomOperationsFound, TheCommandLinesDeleteMakesTheMemoFilesFollow) {
  OneRecord d;
  WriteBytes(d.data.path + "KTLGAS.mer", Pad("Eins", 60) + Pad("Zwei", 60) + Pad("Drei", 60));
  WriteBytes(d.data.path + "KTLGAT.mer", Pad("a", 1326) + Pad("b", 1326) + Pad("c", 1326));
  WriteBytes(d.data.path + "KTLGBS.mer", Pad("Vier", 60));
  WriteBytes(d.data.path + "KTLGBT.mer", Pad("d", 1326));
  auto hit = [](const char* title, int r, const char* keyword, int c) {
    return '"' + std::string(title) + "\"\r\n" + std::to_string(r) + "\r\n\"" + Pad(keyword, 60) + "\"\r\n" +
           std::to_string(c) + "\r\n" + std::to_string(r) + "\r\n";
  };
  const std::string a1 = hit("Backen & Kochen", 1, "Eins", 1), a3 = hit("Backen & Kochen", 3, "Drei", 1),
                    b1 = hit("Haus & Garten", 1, "Vier", 2);
  WriteBytes(d.data.path + "A.tmp", "\"E\"\r\n3\r\n" + a1 + hit("Backen & Kochen", 2, "Zwei", 1) + a3);
  WriteBytes(d.data.path + "O.tmp", "\"E\"\r\n3\r\n" + a1 + a3 + b1);
  EXPECT_EQ(RunIn(d.data.path, {kMervik, "delete", "-d", d.data.path, "1", "2"}), 0);
  EXPECT_EQ(ReadBytes(d.data.path + "A.tmp"), "\"E\"\r\n2\r\n" + a1 + hit("Backen & Kochen", 2, "Drei", 1));
  EXPECT_EQ(ReadBytes(d.data.path + "O.tmp"), "\"E\"\r\n3\r\n" + a1 + hit("Backen & Kochen", 2, "Drei", 1) + b1);
}

// An own-format export that replaces its target ("kill & write"), killed as
// it enters each removal: the target keeps a pair, old or new, or none; a
// text file alone would take the next export's records after its old ones.
TEST(RandomOperationsFound, AnOwnFormatTargetKilledWhileReplacedKeepsNoLoneTextFile) {
  if (!xvfb::OnPath("strace")) GTEST_SKIP() << "strace is not installed (apt-get install strace)";
  const std::string child = MERVIK_BINARY_DIR "/tests/random_operations_child";
  const std::string old_keywords = Pad("Alt 1", 60) + Pad("Alt 2", 60), old_texts = Pad("alt", 1326) + Pad("alt", 1326);
  // Between the two files' cuts, after them, and in the append that follows.
  const struct {
    const char* call;
    int at;
    bool then_add;  // the next run there is an export adding to the pair, else a start
  } kills[] = {{"ftruncate", 1, false}, {"ftruncate", 1, true}, {"ftruncate", 2, false},
               {"unlink", 1, false},    {"unlink", 1, true},    {"unlink", 2, false}};
  for (const auto& kill : kills) {
    SCOPED_TRACE(testing::Message() << "killed at " << kill.call << " " << kill.at << (kill.then_add ? ", then added to" : ""));
    OneRecord d;
    TempDir target;
    WriteBytes(target.path + "KTLGAS.mer", old_keywords);
    WriteBytes(target.path + "KTLGAT.mer", old_texts);
    // Record 1 of category 1, one record, own format, answer 2 (replace).
    EXPECT_EQ(RunIn(d.data.path, {"strace", "-o", "/dev/null", "-e", std::string("trace=") + kill.call, "-e",
                                  std::string("inject=") + kill.call + ":signal=SIGKILL:when=" + std::to_string(kill.at),
                                  child, "export", d.data.path, "1", "1", "1", "0", "2", target.path, "", "2"}),
              128 + SIGKILL);
    if (kill.then_add) {
      // Answer 1 (add): appended after the pair the kill left, once set right.
      ASSERT_EQ(RunIn(d.data.path, {child, "export", d.data.path, "1", "1", "1", "0", "2", target.path, "", "1"}), 0);
      const std::string keywords = ReadBytes(target.path + "KTLGAS.mer"), texts = ReadBytes(target.path + "KTLGAT.mer");
      ASSERT_EQ(keywords.size() % 60, 0u);
      EXPECT_EQ(keywords.size() / 60, texts.size() / 1326) << "the files hold different records";
      for (size_t at = 0; at < keywords.size(); at += 60)
        EXPECT_NE(keywords.substr(at, 60), std::string(60, ' ')) << "a blank keyword at record " << at / 60 + 1;
      EXPECT_EQ(keywords.substr(keywords.size() - 60), Pad("Eins", 60));
      continue;
    }
    StartAndQuit(target.path);  // a start there finishes what the kill cut off
    ASSERT_TRUE(fs::exists(target.path + "KTLGAS.mer")) << "the keyword file is gone";
    ASSERT_TRUE(fs::exists(target.path + "KTLGAT.mer")) << "the text file is gone";
    const std::string keywords = ReadBytes(target.path + "KTLGAS.mer"), texts = ReadBytes(target.path + "KTLGAT.mer");
    const bool old_pair = keywords == old_keywords && texts == old_texts;
    const bool new_pair = keywords == Pad("Eins", 60) && texts == Pad("erste Zeile", 1326);
    EXPECT_TRUE(old_pair || new_pair || (keywords.empty() && texts.empty()))
        << "neither the old pair nor the new one: " << keywords.size() << " and " << texts.size() << " bytes";
    EXPECT_FALSE(fs::exists(target.path + "KTLGA.del")) << "the note of the cut is left";
  }
}

// Starts argv in dir with standard input from `input` ("" for none), its
// output discarded.
pid_t StartWith(const std::vector<std::string>& argv, const std::string& dir, const std::string& input) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(dir.c_str()) != 0) _exit(126);
  const int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY), out = open("/dev/null", O_WRONLY);
  dup2(in, 0), dup2(out, 1), dup2(out, 2);
  std::vector<char*> c_argv;
  for (const std::string& a : argv) c_argv.push_back(const_cast<char*>(a.c_str()));
  c_argv.push_back(nullptr);
  execvp(c_argv[0], c_argv.data());
  _exit(127);
}

int ExitOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Runs `mervik ARGS` in dir (standard input from `input`, "" for none) and
// stops it with strace as it enters its k-th `call`; `at_stop` runs while
// it stands still, then it goes on to its end. False when it made fewer
// such calls; `status` is its exit status either way.
bool RunStoppedAt(const std::string& dir, const std::vector<std::string>& args, const std::string& input,
                  const std::string& call, int k, const std::function<void()>& at_stop, int& status) {
  TempDir work;
  const std::string trace = work.path + "trace.txt";
  // LeakSanitizer traces the program at its end, which strace already does.
  std::vector<std::string> argv = {"env",  "ASAN_OPTIONS=" + xvfb::AsanOptionsWith("detect_leaks=0"),
                                   "strace", "-o", trace, "-e", "trace=" + call,
                                   "-e", "inject=" + call + ":signal=SIGSTOP:when=" + std::to_string(k), kMervik};
  argv.insert(argv.end(), args.begin(), args.end());
  WriteBytes(trace, "");
  const pid_t pid = StartWith(argv, dir, input);
  bool stopped = false;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (!stopped && ReadBytes(trace).find("--- stopped by SIGSTOP ---") != std::string::npos) {
      stopped = true;
      at_stop();
      // The tracer's one child is the program.
      pid_t tracee = 0;
      std::istringstream(ReadBytes("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children")) >>
          tracee;
      if (tracee > 0) kill(tracee, SIGCONT);
    }
    usleep(1000);
  }
  status = ExitOf(status);
  return stopped;
}

bool IsNoteName(const std::string& name) {
  return name == ".mervik.run" ||
         (name.size() == 9 && name.starts_with("KTLG") && (name.ends_with(".jnl") || name.ends_with(".del")));
}

// Every file of a directory but its lock file, by name.
std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : Names(dir))
    if (fs::is_regular_file(dir + name)) files[name] = ReadBytes(dir + name);
  return files;
}

struct CopiedNote {
  std::string name, bytes;
  timespec times[2];
};

// A sync tool brings back notes it saw in the middle of a delete, a change
// or a restore, after that write stood (and after a later one): neither a
// reader nor the next start that writes (the window's start, a command that
// writes) takes anything back, records or trash entries. A note of a delete
// that had not begun to change the pair used to drop the delete's entry from
// the trash, and a note of a cut whose record a restore had put back cut it
// again. The program is stopped at each flush and removal in turn.
TEST(RandomOperationsFound, NotesCopiedBackAfterTheirWriteTakeNothingBack) {
  if (!xvfb::OnPath("strace")) GTEST_SKIP() << "strace is not installed (apt-get install strace)";
  const std::string keywords = Pad("Eins", 60) + Pad("Zwei", 60) + Pad("Drei", 60);
  const std::string texts = Pad("erste", 1326) + Pad("zweite", 1326) + Pad("dritte", 1326);
  TempDir pages;
  WriteBytes(pages.path + "changed.txt", "Zwo\nzweite\n");
  WriteBytes(pages.path + "back.txt", "Zwei\nzweite\n");
  struct Step {
    std::vector<std::string> args;  // after the command's name, "-d DIR" put in
    std::string page;               // its standard input
  };
  struct Case {
    const char* what;
    std::vector<Step> before;
    Step stopped;
    std::vector<Step> after;
  };
  const Step del_middle{{"delete", "1", "2"}, ""}, del_last{{"delete", "1", "3"}, ""};
  const Step change{{"edit", "1", "2"}, pages.path + "changed.txt"};
  const Step restore{{"restore", "1"}, ""}, add{{"add", "-c", "1", "Neu"}, ""};
  const Case cases[] = {
      {"a delete of a middle record", {}, del_middle, {}},
      {"a delete of the last record", {}, del_last, {}},
      {"a change", {}, change, {}},
      {"a restore", {del_last}, restore, {}},
      {"a delete, then an add to the same length", {}, del_middle, {add}},
      {"a delete of the last record, then its restore", {}, del_last, {restore}},
      {"a restore, then a delete of what it put back", {del_last}, restore, {del_last}},
      {"a change, then the change back", {}, change, {{{"edit", "1", "2"}, pages.path + "back.txt"}}},
  };
  auto args_of = [](const std::string& dir, const Step& step) {
    std::vector<std::string> args = {step.args[0], "-d", dir};
    args.insert(args.end(), step.args.begin() + 1, step.args.end());
    return args;
  };
  auto run = [&](const std::string& dir, const Step& step) {
    std::vector<std::string> argv = args_of(dir, step);
    argv.insert(argv.begin(), kMervik);
    int status = 0;
    waitpid(StartWith(argv, dir, step.page), &status, 0);
    return ExitOf(status);
  };
  int copied = 0;
  for (const Case& c : cases) {
    for (const char* call : {"fsync", "unlink"}) {
      for (int k = 1; k <= 40; ++k) {
        SCOPED_TRACE(testing::Message() << c.what << ", stopped at " << call << " " << k);
        TempDir data;
        WriteBytes(data.path + "KTLGAS.mer", keywords);
        WriteBytes(data.path + "KTLGAT.mer", texts);
        for (const Step& s : c.before) ASSERT_EQ(run(data.path, s), 0);
        std::vector<CopiedNote> notes;
        const Step& s = c.stopped;
        int status = -1;
        const bool stopped = RunStoppedAt(data.path, args_of(data.path, s), s.page, call, k, [&] {
          for (const auto& [name, bytes] : Files(data.path)) {
            struct stat st {};
            if (IsNoteName(name) && stat((data.path + name).c_str(), &st) == 0)
              notes.push_back({name, bytes, {st.st_atim, st.st_mtim}});
          }
        }, status);
        ASSERT_EQ(status, 0);
        if (!stopped) break;
        for (const Step& later : c.after) ASSERT_EQ(run(data.path, later), 0);
        if (notes.empty()) continue;
        ++copied;
        const std::map<std::string, std::string> stood = Files(data.path);
        for (const CopiedNote& n : notes) {
          WriteBytes(data.path + n.name, n.bytes);
          utimensat(AT_FDCWD, (data.path + n.name).c_str(), n.times, 0);
        }
        const std::map<std::string, std::string> with_notes = Files(data.path);
        EXPECT_EQ(RunIn(data.path, {kMervik, "titles", "-d", data.path}), 0);
        EXPECT_EQ(Files(data.path), with_notes) << "a reader changed a file";
        TempDir second;
        for (const auto& [name, bytes] : with_notes) WriteBytes(second.path + name, bytes);
        for (const CopiedNote& n : notes) utimensat(AT_FDCWD, (second.path + n.name).c_str(), n.times, 0);

        // The window's start, and a command that writes to the category.
        StartAndQuit(data.path);
        ASSERT_EQ(run(second.path, add), 0);
        for (const std::string& dir : {data.path, second.path}) {
          const bool added = dir == second.path;
          SCOPED_TRACE(added ? "after an add" : "after the window's start");
          const std::map<std::string, std::string> now = Files(dir);
          for (const char* name : {"KTLGAS.mer", "KTLGAT.mer", kTrashName}) {
            const std::string got = now.count(name) ? now.at(name) : "(none)";
            const std::string want = stood.count(name) ? stood.at(name) : "(none)";
            if (added && name != std::string(kTrashName))
              EXPECT_EQ(got.substr(0, want.size()), want) << name;
            else
              EXPECT_EQ(got, want) << name;
          }
          for (const CopiedNote& n : notes) EXPECT_FALSE(fs::exists(dir + n.name)) << n.name << " is left";
        }
      }
    }
  }
  EXPECT_GE(copied, int(std::size(cases)) * 2) << "the stops must fall while the notes are there";
}

// working.tmp as a later run writes it: the date it started, its start
// and its end; a first run leaves the first two empty.
bool LaterRunsLastUse(const std::string& bytes) {
  static const std::regex later(
      "\"[01][0-9]-[0-3][0-9]-[0-9]{4}\"\r\n\"[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\"\r\n\"[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"
      "\"\r\n");
  return std::regex_match(bytes, later);
}

// The window's search with the k-th open failing (a full disk), for every
// open of a file of the data directory the search makes, then a new start:
// the memo files are together as before the search or as after it (never
// one new and the other old, never one removed), and the last-use file of
// a later run stays one, also where its own open for reading failed.
TEST(RandomOperationsFound, AWindowSearchStoppedByAFailingOpenLeavesTheMemosAsBeforeOrAfter) {
  if (!xvfb::OnPath("strace")) GTEST_SKIP() << "strace is not installed (apt-get install strace)";
  TempDir base;
  const std::string seed = base.path + "seed/";
  fs::create_directory(seed);
  WriteBytes(seed + "KTLGAS.mer", Pad("Eier Kuchen", 60) + Pad("Mehl Brot", 60));
  WriteBytes(seed + "KTLGAT.mer", Pad("Rose", 1326) + Pad("Roggen", 1326));
  WriteBytes(seed + "KTLGBS.mer", Pad("Eiersalat", 60) + Pad("Mehlspeise", 60));
  WriteBytes(seed + "KTLGBT.mer", Pad("Gurke", 1326) + Pad("Zucker", 1326));
  const std::string quit = "key Esc\nkey Esc\nkey Esc\nkey Esc\nkey Esc\n";
  for (const char* earlier : {"key s\ntype mehl\nkey Enter\n", "key 1\nkey w\ntype mehl\nkey Enter\n"}) {
    WriteBytes(base.path + "earlier.txt", earlier + quit);
    ASSERT_EQ(RunIn(seed, {kReplay, base.path + "earlier.txt"}), 0);
  }
  // working.tmp is now a later run's.
  ASSERT_TRUE(LaterRunsLastUse(ReadBytes(seed + "working.tmp")));
  const std::vector<std::string> memos = {"A.tmp", "O.tmp"};
  auto memo_files = [&](const std::string& dir) {
    std::map<std::string, std::string> m;
    for (const std::string& name : memos) m[name] = fs::exists(dir + name) ? ReadBytes(dir + name) : "(none)";
    return m;
  };
  const auto before = memo_files(seed);
  ASSERT_NE(before.at("A.tmp"), "(none)");
  ASSERT_NE(before.at("O.tmp"), "(none)");
  auto copy = [&](const std::string& to) {
    fs::remove_all(to);
    fs::copy(seed, to);
  };
  struct Case {
    const char* what;
    std::string script;
    const char* written;  // the memo the search replaces
  };
  const Case cases[] = {{"category 1", "key 1\nkey w\ntype eier\nkey Enter\n" + quit, "A.tmp"},
                        {"all categories", "key s\ntype eier\nkey Enter\n" + quit, "O.tmp"}};
  int failed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(base.path + "search.txt", c.script);
    // The search undisturbed, its opens of the data directory's files counted.
    const std::string clean = base.path + "clean/";
    copy(clean);
    const std::string trace = base.path + "trace.txt";
    ASSERT_EQ(RunIn(clean, {"strace", "-o", trace, "-e", "trace=openat", kReplay, base.path + "search.txt"}), 0);
    const auto after = memo_files(clean);
    ASSERT_NE(after.at(c.written), before.at(c.written)) << "the search wrote no new memo";
    std::vector<int> ours;  // the numbers of the opens of files in the data directory
    std::istringstream lines(ReadBytes(trace));
    int k = 0;
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("openat(")) {
        ++k;
        if (line.find("\"" + clean) != std::string::npos) ours.push_back(k);
      }
    ASSERT_FALSE(ours.empty());
    for (int at : ours) {
      SCOPED_TRACE("open " + std::to_string(at) + " fails");
      const std::string data = base.path + "data/";
      copy(data);
      RunIn(data, {"strace", "-o", "/dev/null", "-e", "trace=openat", "-e",
                   "inject=openat:error=ENOSPC:when=" + std::to_string(at), kReplay, base.path + "search.txt"});
      ++failed;
      // The run ended as asked, and wrote its end (the next start would mend a first run's).
      EXPECT_TRUE(LaterRunsLastUse(ReadBytes(data + "working.tmp"))) << ReadBytes(data + "working.tmp");
      StartAndQuit(data);
      const auto now = memo_files(data);
      EXPECT_TRUE(now == before || now == after)
          << "A.tmp " << (now.at("A.tmp") == before.at("A.tmp") ? "as before" : now.at("A.tmp") == after.at("A.tmp") ? "as after" : "neither")
          << ", O.tmp " << (now.at("O.tmp") == before.at("O.tmp") ? "as before" : now.at("O.tmp") == after.at("O.tmp") ? "as after" : "neither");
      for (const auto& e : fs::directory_iterator(data))
        EXPECT_FALSE(e.path().filename().string().find(".tmp.") != std::string::npos) << e.path() << " is left";
    }
  }
  EXPECT_GE(failed, 4);
}

}  // namespace
