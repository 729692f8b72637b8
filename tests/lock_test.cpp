// One program per data directory: the directory lock itself, and the
// program refusing a data directory another program works in.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dos/directory.h"
#include "globals.h"
#include "harness.h"
#include "lock_probe.h"
#include "mounts.h"
#include "run_error_of.h"
#include "store/store.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;
using Result = DirectoryLock::Result;

const std::string kReplay = MERVIK_BINARY_DIR "/mervik-replay";

using Holder = DirectoryLock::Holder;

// A child process that takes the run of dir and holds it until it is
// killed, or for hold_ms; returns once the child holds it.
pid_t HoldInChild(const std::string& dir, Holder who, int hold_ms = -1) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    DirectoryLock lock;
    const char ok = lock.Take(dir, who) == Result::kTaken ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    if (hold_ms < 0) pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    _exit(0);
  }
  close(ready[1]);
  char ok = 0;
  const bool held = read(ready[0], &ok, 1) == 1 && ok == 'y';
  close(ready[0]);
  EXPECT_TRUE(held) << "the child could not take the lock";
  return pid;
}

void Reap(pid_t pid, bool kill_it = true) {
  if (kill_it) kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// One run at a time, whoever holds it; the one turned away learns whether a
// window has it (a command does not wait for a window).
TEST(DirectoryLock, OneRunAtATimeAndWhoHasIt) {
  struct Case {
    Holder held, wanted;
    Result result;
  };
  const Case cases[] = {
      {Holder::kCommand, Holder::kCommand, Result::kBusy},
      {Holder::kCommand, Holder::kWindow, Result::kBusy},
      {Holder::kWindow, Holder::kCommand, Result::kWindowHas},
      {Holder::kWindow, Holder::kWindow, Result::kWindowHas},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "held " << int(c.held) << ", wanted " << int(c.wanted));
    const pid_t holder = HoldInChild(dir.path, c.held);
    DirectoryLock lock;
    EXPECT_EQ(lock.Take(dir.path, c.wanted), c.result);
    EXPECT_FALSE(lock.Held());
    // Waiting a little does not change it while the other still holds it.
    EXPECT_EQ(lock.Take(dir.path, c.wanted, 0.2), c.result);
    Reap(holder);
    EXPECT_EQ(lock.Take(dir.path, c.wanted), Result::kTaken) << "after the holder ended";
    EXPECT_TRUE(lock.Held());
  }
  EXPECT_EQ(Names(dir.path), std::vector<std::string>{kLockFileName}) << "the lock made more than its file";
}

TEST(DirectoryLock, WaitsForTheHolderToEnd) {
  TempDir dir;
  const pid_t holder = HoldInChild(dir.path, Holder::kCommand, 300);
  DirectoryLock lock;
  EXPECT_EQ(lock.Take(dir.path, Holder::kCommand, 60), Result::kTaken);
  Reap(holder, false);
}

TEST(DirectoryLock, TwoLocksInOneProcessExcludeEachOtherAndReleaseFreesIt) {
  TempDir dir;
  DirectoryLock first, second;
  ASSERT_EQ(first.Take(dir.path + "./", Holder::kCommand), Result::kTaken);
  EXPECT_EQ(second.Take(dir.path, Holder::kCommand), Result::kBusy);
  DirectoryLock moved = std::move(first);
  EXPECT_FALSE(first.Held());
  EXPECT_EQ(second.Take(dir.path, Holder::kWindow), Result::kBusy);
  moved.Release();
  EXPECT_EQ(second.Take(dir.path, Holder::kCommand), Result::kTaken);
}

TEST(DirectoryLock, MissingDirectoryAndReadOnlyMedium) {
  TempDir dir;
  DirectoryLock lock;
  EXPECT_EQ(lock.Take(dir.path + "fehlt/", Holder::kWindow), Result::kNoLocks);
  EXPECT_FALSE(lock.Held());
  TmpfsMount mount(1 << 20);
  if (!mount.Ok()) GTEST_SKIP() << mount.Why();
  ASSERT_TRUE(mount.RemountReadOnly());
  // No lock file can be made there: the directory itself keeps a second one out.
  EXPECT_EQ(lock.Take(mount.path, Holder::kWindow), Result::kTaken);
  const pid_t other = fork();
  if (other == 0) _exit(DirectoryLock().Take(mount.path, Holder::kWindow) == Result::kBusy ? 0 : 1);
  int status = -1;
  waitpid(other, &status, 0);
  EXPECT_EQ(status, 0) << "a second program got the lock on the read-only medium";
}

// A directory the user may write but not list (0733, another owner): the
// run is locked through the lock file, against the owner's runs and the
// other user's alike, and written through the locked directory.
TEST(DirectoryLock, ADirectoryThatCannotBeListedIsLockedThroughItsFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  TempDir base;
  const std::string dir = base.path + "geteilt/";
  ASSERT_EQ(mkdir(dir.c_str(), 0733), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0733), 0);
  ASSERT_EQ(chmod(base.path.c_str(), 0755), 0);
  // The other user's run, in a child that takes and then holds it; the
  // owner (this process) first holds it while the child tries.
  auto as_nobody = [&](bool expect_busy) {
    const pid_t child = fork();
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
      DirectoryLock lock;
      const Result got = lock.Take(dir, Holder::kCommand);
      if (expect_busy) _exit(got == Result::kBusy ? 0 : 20 + int(got));
      if (got != Result::kTaken) _exit(20 + int(got));
      WriteBytes(lock.Path() + "KTLGAS.mer", "x");
      _exit(0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  {
    DirectoryLock owner;
    ASSERT_EQ(owner.Take(dir, Holder::kCommand), Result::kTaken);
    EXPECT_EQ(as_nobody(true), 0) << "the other user ran beside the owner's run";
  }
  EXPECT_EQ(as_nobody(false), 0) << "the other user could not lock or write";
  EXPECT_EQ(ReadBytes(dir + "KTLGAS.mer"), "x");
  // And the other way round: the other user's run keeps the owner out.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    DirectoryLock lock;
    const char ok = lock.Take(dir, Holder::kWindow) == Result::kTaken ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    pause();
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  EXPECT_EQ(DirectoryLock().Take(dir, Holder::kCommand), Result::kWindowHas);
  Reap(child);
  close(ready[0]);
  close(ready[1]);
}

// A reader waits for a write under way, and a write waits for the readers
// under way; a reader never waits for a writer's run.
TEST(DirectoryLock, ReadersWaitForAWriteNotForARun) {
  TempDir dir;
  const std::string mark = dir.path + "mark";
  const pid_t run = HoldInChild(dir.path, Holder::kWindow);
  { ReadHold reader(dir.path); }  // beside the run: at once
  Reap(run);
  // A write under way: the reader gets its hold only after the write is done.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t writer = fork();
  if (writer == 0) {
    DirectoryLock lock;
    if (lock.Take(dir.path, Holder::kCommand) != Result::kTaken) _exit(1);
    {
      WriteHold write(dir.path + "KTLGAS.mer");
      (void)!::write(ready[1], "x", 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      WriteBytes(mark, "written");
    }
    pause();
    _exit(0);
  }
  char x;
  ASSERT_EQ(read(ready[0], &x, 1), 1);
  {
    ReadHold reader(dir.path);
    EXPECT_EQ(ReadBytes(mark), "written") << "the reader did not wait for the write";
  }
  Reap(writer);
  // A reader under way: the write waits for it. (The writer is forked
  // first: a child would share the reader's hold it inherited.)
  fs::remove(mark);
  writer = fork();
  if (writer == 0) {
    char go;
    if (read(ready[0], &go, 1) != 1) _exit(1);
    DirectoryLock lock;
    if (lock.Take(dir.path, Holder::kCommand) != Result::kTaken) _exit(1);
    WriteHold write(dir.path);
    WriteBytes(mark, "written");
    _exit(0);
  }
  {
    ReadHold reader(dir.path);
    ASSERT_EQ(::write(ready[1], "x", 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(mark)) << "the write did not wait for the reader";
  }
  Reap(writer, false);
  EXPECT_EQ(ReadBytes(mark), "written");
  close(ready[0]);
  close(ready[1]);
}

// A run writes only into the directory it locked: renamed away and replaced
// by a new one, the locked directory is still written through the lock's
// path, a write by its old name is refused, and the new directory is free.
TEST(DirectoryLock, ARunWritesOnlyIntoTheDirectoryItLocked) {
  TempDir base;
  const std::string dir = base.path + "daten/", moved = base.path + "weg/";
  fs::create_directory(dir);
  DirectoryLock lock;
  ASSERT_EQ(lock.Take(dir, Holder::kCommand), Result::kTaken);
  fs::rename(dir, moved);
  fs::create_directory(dir);
  EXPECT_EQ(DirectoryLock().Take(dir, Holder::kCommand), Result::kTaken) << "the new directory is held";
  WriteBytes(lock.Path() + "KTLGAS.mer", "x");
  EXPECT_EQ(ReadBytes(moved + "KTLGAS.mer"), "x");
  EXPECT_FALSE(fs::exists(dir + "KTLGAS.mer"));
  EXPECT_EQ(RunErrorOf([&] { WriteHold write(dir + "KTLGAS.mer"); }), 76);
  EXPECT_NO_THROW(WriteHold write(lock.Path() + "KTLGAS.mer"));
}

// ---- lock files of other users, readers without one, holds kept too long ------

constexpr uid_t kOtherUser = 65534;

int ExitStatus(pid_t pid);

// A child process running `work` as user `uid`; its result is the exit status.
pid_t AsUser(uid_t uid, const std::function<int()>& work) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(gid_t(uid)) != 0 || setuid(uid) != 0) _exit(99);
    _exit(work());
  }
  return pid;
}

uid_t OwnerOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// Root wrote first and left its lock file, writable by root alone: the
// owner's writer replaces it (after the readers of the old one are done)
// and holds its writes on the new one, where readers look; where the old
// one cannot be replaced (a sticky shared folder) nothing is held and
// nothing may be written. A lock file root makes goes to the directory's
// owner from the start.
TEST(DirectoryLock, AnotherUsersLockFileIsReplacedOrRefusedNeverWrittenBeside) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to be a second user";
  TempDir base;
  ASSERT_EQ(chmod(base.path.c_str(), 0755), 0);
  const std::string own = base.path + "daten/", shared = base.path + "geteilt/";
  ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
  ASSERT_EQ(chown(own.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  for (const std::string& dir : {own, shared}) {
    WriteBytes(dir + kLockFileName, "");  // root's, 0644, as an earlier run left it
    ASSERT_EQ(chmod((dir + kLockFileName).c_str(), 0644), 0);
  }
  // The writer is forked before the reader takes its hold (a child would
  // share the hold it inherited), and begins when told.
  int ready[2], go[2];
  ASSERT_EQ(pipe2(ready, O_NONBLOCK), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t writer = AsUser(kOtherUser, [&] {
    char g;
    if (read(go[0], &g, 1) != 1) return 1;
    DirectoryLock lock;
    if (lock.Take(own, Holder::kCommand) != Result::kTaken) return 1;
    WriteHold write(own + "KTLGAS.mer");
    if (::write(ready[1], "y", 1) != 1) return 1;
    pause();
    return 0;
  });
  auto reader = std::make_unique<ReadHold>(own);  // under way on the old file
  ASSERT_EQ(write(go[1], "g", 1), 1);
  ASSERT_TRUE(WaitUntil([&] { return OwnerOf(own + kLockFileName) == kOtherUser; })) << "not replaced";
  char y = 0;
  EXPECT_EQ(read(ready[0], &y, 1), -1) << "the writer did not wait for the old file's reader";
  reader.reset();
  ASSERT_TRUE(WaitUntil([&] { return read(ready[0], &y, 1) == 1; })) << "the writer never held its write";
  EXPECT_TRUE(HeldAgainst(own, 2, F_RDLCK)) << "the write is not held where readers look";
  EXPECT_TRUE(HeldAgainst(own, 0, F_WRLCK)) << "the run is not held";
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);

  const pid_t refused = AsUser(kOtherUser, [&] {
    DirectoryLock lock;
    return lock.Take(shared, Holder::kCommand) == Result::kForeignLockFile && !lock.Refusal().empty() &&
                   !lock.Held()
               ? 0
               : 1;
  });
  int status = -1;
  waitpid(refused, &status, 0);
  EXPECT_EQ(status, 0) << "the lock file that cannot be replaced was not refused";
  EXPECT_EQ(OwnerOf(shared + kLockFileName), 0u);
  // The window there: a box, then it ends as beside another program, having
  // written nothing.
  if (xvfb::OnPath("setpriv")) {
    const std::string state = base.path + "state/", script = base.path + "quit.txt";
    ASSERT_EQ(mkdir(state.c_str(), 0755), 0);
    ASSERT_EQ(chown(state.c_str(), kOtherUser, kOtherUser), 0);
    WriteBytes(script, "key Enter\nkey Esc\n");
    ASSERT_EQ(chmod(script.c_str(), 0644), 0);
    ScopedEnv state_home("XDG_STATE_HOME", state);
    EXPECT_EQ(ExitStatus(xvfb::Spawn({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", kReplay, script},
                                     "", shared)),
              3);
    EXPECT_EQ(Names(shared), std::vector<std::string>{kLockFileName});
    EXPECT_NE(ReadBytes(state + "mervik/mervik.log").find("the lock file refused"), std::string::npos);
    // A command that writes: refused, naming the lock file.
    ScopedEnv english("LC_ALL", "C.UTF-8");
    const std::string said = base.path + "add.txt";
    EXPECT_EQ(ExitStatus(xvfb::Spawn({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                      MERVIK_BINARY_DIR "/bin/mervik", "add", "-d", shared, "-c", "1", "Neu"},
                                     "", "", said)),
              2);
    EXPECT_NE(ReadBytes(said).find("the lock file " + shared + kLockFileName + " belongs to another user"),
              std::string::npos)
        << ReadBytes(said);
    EXPECT_EQ(Names(shared), std::vector<std::string>{kLockFileName});
  }

  ASSERT_EQ(unlink((own + kLockFileName).c_str()), 0);
  DirectoryLock by_root;
  ASSERT_EQ(by_root.Take(own, Holder::kCommand), Result::kTaken);
  EXPECT_EQ(OwnerOf(own + kLockFileName), kOtherUser) << "root's new lock file is not the owner's";
}

// A link put where the lock file belongs is replaced by a lock file; what it
// pointed to is not touched.
TEST(DirectoryLock, ALinkInPlaceOfTheLockFileIsReplaced) {
  TempDir dir, elsewhere;
  WriteBytes(elsewhere.path + "private", "mine");
  fs::create_symlink(elsewhere.path + "private", dir.path + kLockFileName);
  DirectoryLock lock;
  ASSERT_EQ(lock.Take(dir.path, Holder::kCommand), Result::kTaken);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path + kLockFileName)));
  EXPECT_TRUE(HeldAgainst(dir.path, 0, F_WRLCK));
  EXPECT_EQ(ReadBytes(elsewhere.path + "private"), "mine");
  EXPECT_EQ(Names(dir.path), std::vector<std::string>{kLockFileName});
}

// A reader in a directory nobody has written yet holds nothing, and learns
// afterwards when a writer made the lock file meanwhile (so it reads again).
TEST(DirectoryLock, AReaderWithoutALockFileLearnsThatAWriterCame) {
  TempDir dir;
  ReadHold before(dir.path);
  EXPECT_FALSE(before.Held());
  EXPECT_FALSE(before.LockFileCame());
  DirectoryLock writer;
  ASSERT_EQ(writer.Take(dir.path, Holder::kCommand), Result::kTaken);
  EXPECT_TRUE(before.LockFileCame());
  ReadHold after(dir.path);
  EXPECT_TRUE(after.Held());
  EXPECT_FALSE(after.LockFileCame());
}

TEST(SameDirectory, BySpellingLinkAndCase) {
  TempDir dir, other;
  fs::create_directory(dir.path + "Sub");
  fs::create_directory_symlink(dir.path, other.path + "link");
  EXPECT_TRUE(SameDirectory(dir.path, dir.path + "./"));
  EXPECT_TRUE(SameDirectory(dir.path, dir.path + "Sub/.."));
  EXPECT_TRUE(SameDirectory(dir.path, other.path + "link/"));
  EXPECT_TRUE(SameDirectory(dir.path + "Sub", dir.path + "SUB/"));  // found regardless of case
  EXPECT_FALSE(SameDirectory(dir.path, other.path));
  EXPECT_FALSE(SameDirectory(dir.path, dir.path + "Sub"));
  EXPECT_FALSE(SameDirectory(dir.path + "fehlt", dir.path + "fehlt"));
}

// A run that appends to another directory (import, export) holds it as the
// program holds its data directory: a directory another program works in is
// refused with 75 before any of its files is opened; runs of one program
// into one directory share the hold.
TEST(DirectoryLock, RunsIntoAnotherDirectoryHoldIt) {
  TempDir data, target;
  DirectoryLock program;
  ASSERT_EQ(program.Take(data.path, Holder::kWindow), Result::kTaken);
  RecordText rec;
  rec.keyword = "Satz";
  {
    PairAppender into_data(data.path + "./", 1, data.path), first(target.path, 1), second(target.path + "./", 2);
    EXPECT_EQ(DirectoryLock().Take(target.path, Holder::kCommand), Result::kBusy) << "the runs do not hold it";
    EXPECT_FALSE(fs::exists(target.path + kLockFileName)) << "a run into it made a lock file";
    first.Append(rec);
    second.Append(rec);
    into_data.Append(rec);
  }
  EXPECT_EQ(DirectoryLock().Take(target.path, Holder::kCommand), Result::kTaken) << "not released";
  EXPECT_EQ(ReadBytes(KeywordFileName(target.path, 2)).size(), size_t(kKeywordLength));
  EXPECT_EQ(ReadBytes(KeywordFileName(data.path, 1)).size(), size_t(kKeywordLength));

  TempDir busy;
  const pid_t other = HoldInChild(busy.path, Holder::kRunInto);
  EXPECT_EQ(RunErrorOf([&] { PairAppender run(busy.path, 1); }), 75);
  EXPECT_TRUE(fs::is_empty(busy.path)) << "a file of the run was made";
  Reap(other);
}

// ---- the program on a directory another program holds -------------------------

const char* const kInUse[] = {"Das Datenverzeichnis wird", "bereits von einem anderen", "MERVIK benutzt."};

int ExitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DataDirectoryInUse, ASecondProgramSaysSoAndTouchesNoFile) {
  TempDir dir, scripts;
  WriteBytes(scripts.path + "quit.txt", "key Enter\nkey Esc\n");
  WriteBytes(dir.path + "KTLGAS.mer", std::string(60, 'a'));
  WriteBytes(dir.path + "KTLGA.jnl", "Hallo");  // would be set aside by an opening
  DirectoryLock other;
  ASSERT_EQ(other.Take(dir.path, Holder::kWindow), Result::kTaken);
  const auto before = fs::last_write_time(dir.path);
  {
    // The box, in the program itself; the script ends while it waits.
    RunResult run = RunMervik(dir.path, "");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(TextDrawnAt(run, 210, 160 + 20 * i, 14, 1, kInUse[i])) << kInUse[i];
    EXPECT_TRUE(run.program_ended);
  }
  // The replay runner: the box confirmed, or the script used up while it waits.
  for (const std::string& script : {scripts.path + "quit.txt", scripts.path + "leer.txt"}) {
    WriteBytes(scripts.path + "leer.txt", "");
    EXPECT_EQ(ExitStatus(xvfb::Spawn({kReplay, script}, "", dir.path)), 3) << script;
  }
  EXPECT_EQ(Names(dir.path), (std::vector<std::string>{kLockFileName, "KTLGA.jnl", "KTLGAS.mer"}));
  EXPECT_EQ(ReadBytes(dir.path + "KTLGA.jnl"), "Hallo");
  EXPECT_EQ(fs::last_write_time(dir.path), before);
  other.Release();
  EXPECT_EQ(ExitStatus(xvfb::Spawn({kReplay, scripts.path + "quit.txt"}, "", dir.path)), 0) << "once it is free";
}

// 20,000 records of an own-format source, category 1: keyword "Q<i>", text "Text <i>".
void WriteSource(const std::string& dir, int records) {
  std::string kw, tx;
  for (int i = 1; i <= records; ++i) {
    std::string k = 'Q' + std::to_string(i), t = "Text " + std::to_string(i);
    kw += k + std::string(size_t(kKeywordLength) - k.size(), ' ');
    tx += t + std::string(size_t(kTextRecordLength) - t.size(), ' ');
  }
  WriteBytes(dir + "KTLGAS.mer", kw);
  WriteBytes(dir + "KTLGAT.mer", tx);
}

// A second start (it only starts and quits) while the first program imports
// 20,000 records: the second is turned away, and every imported record is
// whole and where its source put it.
TEST(DataDirectoryInUse, ASecondStartDuringAnImportLeavesTheImportWhole) {
  TempDir source, scripts;
  WriteSource(source.path, 20000);
  // New data, the editor's import, own format from the source, the closing box.
  WriteBytes(scripts.path + "import.txt", "key n\ntype Notiz\nkey F9\nkey F10\nkey Enter\ntype " + source.path +
                                              "\nkey Enter\nkey Enter\n");
  WriteBytes(scripts.path + "quit.txt", "key Enter\nkey Esc\n");
  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, 5) << "the import never was under way when looked at";
    TempDir data;
    const pid_t first = xvfb::Spawn({kReplay, scripts.path + "import.txt"}, "", data.path, scripts.path + "first.log");
    // The run's undo note is there while the records are written; the
    // first program is stopped there, so the second start meets it mid-way.
    bool under_way = false;
    for (int i = 0; i < 200000 && !under_way; ++i) {
      int status = 0;
      if (waitpid(first, &status, WNOHANG) == first) break;
      under_way = fs::exists(data.path + "KTLGA.jnl");
      if (under_way) kill(first, SIGSTOP);
      else std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (!under_way) {
      Reap(first);
      continue;
    }
    const int second = ExitStatus(xvfb::Spawn({kReplay, scripts.path + "quit.txt"}, "", data.path));
    kill(first, SIGCONT);
    EXPECT_EQ(ExitStatus(first), 0) << ReadBytes(scripts.path + "first.log");
    EXPECT_EQ(second, 3);
    EXPECT_TRUE(ReadBytes(data.path + "KTLGAS.mer") == ReadBytes(source.path + "KTLGAS.mer"));
    EXPECT_TRUE(ReadBytes(data.path + "KTLGAT.mer") == ReadBytes(source.path + "KTLGAT.mer"));
    EXPECT_FALSE(fs::exists(data.path + "KTLGA.jnl"));
    break;
  }
}

// Four programs storing records into one directory at once: each one is
// either turned away and stores nothing, or stores all its records; every
// pair stays whole, each keyword with its own text.
TEST(DataDirectoryInUse, ProgramsStoringAtOnceKeepEveryRecord) {
  constexpr int kPrograms = 4, kRecords = 12;
  TempDir data, scripts;
  for (int p = 0; p < kPrograms; ++p) {
    std::string s;
    for (int r = 0; r < kRecords; ++r) {
      const std::string tag = std::to_string(p) + std::to_string(100 + r);
      s += "key n\ntype K" + tag + "\nkey Tab\ntype T" + tag + "\nkey Alt+U\nkey Enter\nkey Esc\n";
    }
    WriteBytes(scripts.path + std::to_string(p) + ".txt", s + "key Esc\n");
  }
  std::vector<pid_t> pids;
  for (int p = 0; p < kPrograms; ++p)
    pids.push_back(xvfb::Spawn({kReplay, scripts.path + std::to_string(p) + ".txt"}, "", data.path));
  std::vector<int> status;
  for (pid_t pid : pids) status.push_back(ExitStatus(pid));
  const std::string kw = ReadBytes(data.path + "KTLGAS.mer"), tx = ReadBytes(data.path + "KTLGAT.mer");
  ASSERT_EQ(kw.size() % kKeywordLength, 0u);
  ASSERT_EQ(tx.size() % kTextRecordLength, 0u);
  ASSERT_EQ(kw.size() / kKeywordLength, tx.size() / kTextRecordLength);
  std::map<int, std::vector<int>> stored;  // program -> its records in file order
  for (size_t n = 0; n < kw.size() / kKeywordLength; ++n) {
    const std::string k = kw.substr(n * kKeywordLength, 5), t = tx.substr(n * kTextRecordLength, 5);
    ASSERT_EQ(k[0], 'K');
    ASSERT_EQ("T" + k.substr(1), t) << "record " << n + 1;
    stored[k[1] - '0'].push_back(std::stoi(k.substr(2)) - 100);
  }
  int let_in = 0;
  for (int p = 0; p < kPrograms; ++p) {
    SCOPED_TRACE(testing::Message() << "program " << p << ", exit status " << status[size_t(p)]);
    ASSERT_TRUE(status[size_t(p)] == 0 || status[size_t(p)] == 3);
    std::vector<int> want;
    if (status[size_t(p)] == 0) {
      ++let_in;
      for (int r = 0; r < kRecords; ++r) want.push_back(r);
    }
    EXPECT_EQ(stored[p], want);
  }
  EXPECT_GE(let_in, 1);
}

}  // namespace
