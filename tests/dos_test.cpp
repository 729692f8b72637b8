// The DOS services over Linux: error numbers, paths and drives, files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "dos/dos.h"
#include "harness.h"
#include "run_error_of.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
struct ScopedEnv {
  // A null value removes the variable for the test. The old value is copied into saved before
  // setenv runs, because the pointer from getenv may no longer be valid after the environment
  // changes.
  ScopedEnv(const char* name, const char* value) : name(name) {
    // The comma operator puts both assignments under the one if, so had turns true only when there
    // was a value to save.
    if (const char* old = std::getenv(name)) saved = old, had = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had)
      setenv(name.c_str(), saved.c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::string name, saved;
  // Tells a variable that was set to an empty text from one that was not set at all; saved is
  // empty in both cases, but only the first may be set again.
  bool had = false;
};

// Keeps the working directory of the test process.
struct ScopedCwd {
  ScopedCwd() : dir(CurrentDirectory()) {}
  // EXPECT is needed here because the ASSERT macros return from the function, which does not
  // compile in a destructor.
  ~ScopedCwd() { EXPECT_EQ(chdir(dir.c_str()), 0); }
  std::string dir;
};

// Asks the system directly, so that CurrentDirectory can be checked against something independent.
// The result has no closing slash except for the root itself; a failing getcwd gives an empty
// string.
std::string Cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// Drops the last character without looking at it, so the argument must end with a slash, as
// TempDir paths do. "/" would become an empty string.
std::string NoSlash(const std::string& dir) { return dir.substr(0, dir.size() - 1); }

// The effective user counts, since that is the identity the kernel uses for permission checks.
bool RunningAsRoot() { return geteuid() == 0; }

}  // namespace

// ---- error numbers ---------------------------------------------------------

TEST(DosErrors, ErrnoTable) {
  // directory_missing changes the result for ENOENT only: 53 when just the file is absent, 76 when
  // its directory is. ENOSPC appears with both values to show that it stays 61.
  struct Case {
    int err;
    bool directory_missing;
    int number;
  };
  const Case cases[] = {
      {ENOENT, false, 53}, {ENOENT, true, 76},   {ENOSPC, false, 61},  {EDQUOT, false, 61},
      {EROFS, false, 70},  {EACCES, false, 70},  {EPERM, false, 70},   {ENOTDIR, false, 76},
      {ENAMETOOLONG, false, 64}, {EINVAL, false, 64}, {EIO, false, 57}, {EBUSY, false, 75},
      {ETXTBSY, false, 75}, {EISDIR, false, 75}, {ENOMEM, false, 7},   {EMFILE, false, 57},
      {EXDEV, false, 57},  {ENOSPC, true, 61},
  };
  // The loop prints the system's text for the errno, because the number alone would not tell which
  // row failed.
  for (const Case& c : cases)
    EXPECT_EQ(DosErrorFromErrno(c.err, c.directory_missing), c.number) << std::strerror(c.err);
}

// The caller passes only errno and the path, so RaiseErrno has to find out by itself whether the
// parent directory exists: dir.path does, giving 53, and nodir does not, giving 76. ENOSPC gives
// 61 without regard to the directory.
TEST(DosErrors, RaiseErrnoLooksForTheDirectory) {
  TempDir dir;
  EXPECT_EQ(RunErrorOf([&] { RaiseErrno(ENOENT, dir.path + "x.txt"); }), 53);
  EXPECT_EQ(RunErrorOf([&] { RaiseErrno(ENOENT, dir.path + "nodir/x.txt"); }), 76);
  EXPECT_EQ(RunErrorOf([&] { RaiseErrno(ENOSPC, dir.path + "x.txt"); }), 61);
}

// ---- paths and drives ------------------------------------------------------

TEST(DosPaths, DrivesAndSeparators) {
  TempDir a;
  ScopedEnv drive_a("MERVIK_DRIVE_A", a.path.c_str());
  ScopedEnv drive_b("MERVIK_DRIVE_B", nullptr);
  // The variable is set but leads to a folder that does not exist. Such a drive must behave like
  // the unset B: and give 71.
  ScopedEnv drive_d("MERVIK_DRIVE_D", (a.path + "missing").c_str());
  WriteBytes(a.path + "daten.txt", "x");
  // Drive C: is the Linux root, so an absolute path with "C:" in front and backslashes for slashes
  // must lead back to the same file.
  std::string c_form = "C:" + a.path;  // "C:/tmp/.../"
  for (char& ch : c_form)
    if (ch == '/') ch = '\\';

  struct Case {
    std::string program, linux_path;
  };
  // Two results meet in this table: DATEN.TXT takes the spelling of the file that exists, while
  // NEU.TXT finds no match and keeps the one it was asked with. Names without a drive letter stay
  // relative.
  const std::vector<Case> cases = {
      {"A:\\DATEN.TXT", a.path + "daten.txt"},
      {"a:/daten.txt", a.path + "daten.txt"},
      {"A:daten.txt", a.path + "daten.txt"},
      {"A:\\NEU.TXT", a.path + "NEU.TXT"},
      {"A:\\", a.path},
      {c_form + "DATEN.TXT", a.path + "daten.txt"},
      {"C:\\", "/"},
      {"nothere\\Sub\\x.txt", "nothere/Sub/x.txt"},
      {"plain.txt", "plain.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolvePath(c.program), c.linux_path) << c.program;

  EXPECT_EQ(RunErrorOf([] { ResolvePath("B:\\X.TXT"); }), 71);
  EXPECT_EQ(RunErrorOf([] { ResolvePath("D:\\X.TXT"); }), 71);  // the mapped folder is missing
  // DriveRoot raises nothing: a drive that is not ready and a character that is no letter both
  // give an empty string. Small letters work like capitals.
  EXPECT_EQ(DriveRoot('C'), "/");
  EXPECT_EQ(DriveRoot('a'), a.path);
  EXPECT_EQ(DriveRoot('B'), "");
  EXPECT_EQ(DriveRoot('D'), "");
  EXPECT_EQ(DriveRoot('1'), "");
}

// Each part of a path is looked up in the real directory reached so far. An exact name wins over
// one that differs in case, and from the first part without a match the rest is taken over as
// asked.
TEST(DosPaths, CaseIsMatchedComponentByComponent) {
  TempDir t;
  ASSERT_EQ(mkdir((t.path + "Daten").c_str(), 0755), 0);
  WriteBytes(t.path + "Daten/KTLGAS.MER", "");
  // Two names that differ only in case need a file system that tells them apart. They decide the
  // "Abc" case below: "ABC" sorts before "abc" because capital B (0x42) comes before small b
  // (0x62).
  WriteBytes(t.path + "abc", "");
  WriteBytes(t.path + "ABC", "");
  WriteBytes(t.path + "m\xc3\xbcller.txt", "");  // a UTF-8 name

  struct Case {
    std::string asked, found;
  };
  // The ".." parts must stay in the result rather than be folded away. In the code page row, byte
  // 0x9a is a capital U umlaut, which has to match the small one stored as the two UTF-8 bytes c3
  // bc.
  const std::vector<Case> cases = {
      {"DATEN/ktlgas.mer", "Daten/KTLGAS.MER"},
      {"daten/KTLGAS.mer", "Daten/KTLGAS.MER"},
      {"Daten/KTLGAS.MER", "Daten/KTLGAS.MER"},
      {"DATEN/neu.txt", "Daten/neu.txt"},          // new files keep their name
      {"DATEN/Sub/neu.txt", "Daten/Sub/neu.txt"},  // from the first missing part on
      {"abc", "abc"},                              // exact wins
      {"ABC", "ABC"},
      {"Abc", "ABC"},                              // else the first in sorted order
      {"M\x9aLLER.TXT", "m\xc3\xbcller.txt"},      // code page 437 capitals
      {"daten/../DATEN/ktlgas.mer", "Daten/../Daten/KTLGAS.MER"},
      {"Daten/ktlgas.mer", "Daten/KTLGAS.MER"},    // the folder as given, the name looked up
      {"Daten/../abC", "Daten/../ABC"},
      {"Daten/neu/", "Daten/neu/"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolvePath(t.path + c.asked), t.path + c.found) << c.asked;
}

TEST(DosPaths, FilesAndDirectories) {
  TempDir t;
  ScopedEnv drive_b("MERVIK_DRIVE_B", nullptr);
  WriteBytes(t.path + "KTLGAS.MER", "x");
  ASSERT_EQ(mkdir((t.path + "sub").c_str(), 0755), 0);

  // The second spelling matches only through the lookup that ignores case, since the file on disk
  // is in capitals.
  EXPECT_TRUE(FileExists(t.path + "KTLGAS.MER"));
  EXPECT_TRUE(FileExists(t.path + "ktlgas.mer"));
  EXPECT_FALSE(FileExists(t.path + "none"));
  EXPECT_FALSE(FileExists(t.path + "nodir/none"));
  // What is there but no file, or cannot be looked at, is its error; only
  // the lenient form takes it for no file.
  EXPECT_EQ(RunErrorOf([&] { FileExists(t.path + "sub"); }), 75);
  EXPECT_EQ(RunErrorOf([] { FileExists("B:\\X"); }), 71);
  EXPECT_FALSE(FileReadable(t.path + "sub"));
  EXPECT_FALSE(FileReadable("B:\\X"));
  EXPECT_TRUE(FileReadable(t.path + "ktlgas.mer"));
  // DirExists ignores case too, but answers false for a plain file and for a drive that is not
  // ready, where FileExists would raise 71 for the drive.
  EXPECT_TRUE(DirExists(t.path + "SUB"));
  EXPECT_FALSE(DirExists(t.path + "KTLGAS.MER"));
  EXPECT_FALSE(DirExists("B:\\"));

  // Deleting what is not there is an error, unlike asking for it with FileExists, and the number
  // again tells a missing file (53) from a missing directory (76). A directory is refused with 75.
  EXPECT_EQ(RunErrorOf([&] { DeleteFile(t.path + "none"); }), 53);
  EXPECT_EQ(RunErrorOf([&] { DeleteFile(t.path + "nodir/none"); }), 76);
  EXPECT_EQ(RunErrorOf([&] { DeleteFile(t.path + "sub"); }), 75);
  // Asked for in small letters, the file in capitals is the one that goes.
  DeleteFile(t.path + "ktlgas.mer");
  EXPECT_FALSE(FileExists(t.path + "KTLGAS.MER"));
}

TEST(DosPaths, CurrentDirectoryEndsWithSlash) {
  std::string cwd = CurrentDirectory();
  ASSERT_FALSE(cwd.empty());
  EXPECT_EQ(cwd.back(), '/');
  // In the root directory the path is already "/", and adding another slash would give "//".
  EXPECT_EQ(cwd, Cwd() == "/" ? "/" : Cwd() + "/");
}

TEST(DosPaths, ListDirectory) {
  TempDir t;
  WriteBytes(t.path + "b.txt", "");
  WriteBytes(t.path + ".hid", "");
  ASSERT_EQ(mkdir((t.path + "sub").c_str(), 0755), 0);
  // The two links differ in their target: lnk leads to a directory and must be listed as one,
  // while dead leads nowhere and must still be listed, as no directory.
  ASSERT_EQ(symlink("sub", (t.path + "lnk").c_str()), 0);
  ASSERT_EQ(symlink("gone", (t.path + "dead").c_str()), 0);

  struct Want {
    std::string name;
    bool is_dir, hidden;
  };
  // The order is part of the test, since entries are compared index by index. ".hid" comes before
  // "b.txt" because the dot sorts below the letters. "." and ".." do not count as hidden although
  // they begin with a dot.
  const std::vector<Want> want = {{".", true, false},    {"..", true, false},    {".hid", false, true},
                                  {"b.txt", false, false}, {"dead", false, false}, {"lnk", true, false},
                                  {"sub", true, false}};
  std::vector<DirEntry> got = ListDirectory(t.path);
  // This must stop the test on a mismatch, because the loop below indexes got by the size of want.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].is_dir, want[i].is_dir) << want[i].name;
    EXPECT_EQ(got[i].hidden, want[i].hidden) << want[i].name;
  }
  // A missing directory and a plain file in its place give the same number, 76.
  EXPECT_EQ(RunErrorOf([&] { ListDirectory(t.path + "none"); }), 76);
  EXPECT_EQ(RunErrorOf([&] { ListDirectory(t.path + "b.txt"); }), 76);
}

// ---- record files ----------------------------------------------------------

TEST(DosRecordFile, CountReadWrite) {
  TempDir t;
  std::string path = t.path + "KTLGAS.mer";
  // Without the third argument a missing file is created, so the new file starts with length 0.
  RecordFile f(path, 60);
  ASSERT_TRUE(f.IsOpen());
  EXPECT_EQ(f.Length(), 0);
  EXPECT_EQ(f.Count(), 0);

  std::string data;
  for (int r = 0; r < 10; ++r) data += std::string(60, char('a' + r));
  // Records are numbered from 1, so record r lies at byte (r - 1) * 60: record 3 covers bytes 120
  // to 179 and holds the letter c.
  for (int r = 1; r <= 10; ++r) f.Write(r, data.data() + (r - 1) * 60);
  EXPECT_EQ(f.Length(), 600);
  EXPECT_EQ(f.Count(), 10);
  EXPECT_EQ(ReadBytes(path), data);

  char buf[60];
  f.Read(3, buf);
  EXPECT_EQ(std::string(buf, 60), std::string(60, 'c'));
  // Record 11 would start at byte 600, exactly the end of the file. Reading there is no error and
  // fills the buffer with zeros, so what the previous read left in it must be gone.
  f.Read(11, buf);
  EXPECT_EQ(std::string(buf, 60), std::string(60, '\0'));

  f.Write(3, std::string(60, 'X').data());
  f.Read(3, buf);
  EXPECT_EQ(std::string(buf, 60), std::string(60, 'X'));

  std::vector<char> many(4 * 60);
  // Record 9 starts at byte 8 * 60 = 480, so the first 120 bytes are records 9 and 10; 11 and 12
  // do not exist and come back as zeros.
  f.ReadMany(9, 4, many.data());  // two records and two beyond the end
  EXPECT_EQ(std::string(many.data(), 120), data.substr(480, 120));
  EXPECT_EQ(std::string(many.data() + 120, 120), std::string(120, '\0'));

  // Numbers below 1 are refused with 5, for reading and writing alike, whereas numbers beyond the
  // end are allowed.
  EXPECT_EQ(RunErrorOf([&] { f.Read(0, buf); }), 5);
  EXPECT_EQ(RunErrorOf([&] { f.Write(-1, buf); }), 5);

  // 570 / 60 is 9.5, so Count gives 9. Record 10 still starts at byte 540 and can be read: 30
  // bytes of j are left and the other 30 are zeros.
  f.Truncate(570);  // half a record short: a damaged file counts its whole records
  EXPECT_EQ(f.Count(), 9);
  f.Read(10, buf);
  EXPECT_EQ(std::string(buf, 60), std::string(30, 'j') + std::string(30, '\0'));
  f.Sync();
  f.Close();
  EXPECT_FALSE(f.IsOpen());
  // Use after Close raises 52 instead of reaching the old descriptor.
  EXPECT_EQ(RunErrorOf([&] { f.Read(1, buf); }), 52);
}

TEST(DosRecordFile, PartialRecordReadsZerosAfterTheData) {
  TempDir t;
  WriteBytes(t.path + "part.mer", std::string(100, 'p'));
  // With true as the third argument the file has to exist already. 100 bytes hold one whole record
  // of 60 and 40 bytes of a second, so Count is 1 while record 2 reads as 40 data bytes and 20
  // zeros.
  RecordFile f(t.path + "PART.MER", 60, true);
  EXPECT_EQ(f.Count(), 1);
  char buf[60];
  f.Read(2, buf);
  EXPECT_EQ(std::string(buf, 60), std::string(40, 'p') + std::string(20, '\0'));
}

TEST(DosRecordFile, OpenFailures) {
  TempDir t;
  ASSERT_EQ(mkdir((t.path + "sub").c_str(), 0755), 0);
  // Only the third argument makes the missing file an error here; a missing directory fails
  // without it as well, since the file could not be created there.
  EXPECT_EQ(RunErrorOf([&] { RecordFile f(t.path + "none.mer", 60, true); }), 53);
  EXPECT_EQ(RunErrorOf([&] { RecordFile f(t.path + "nodir/x.mer", 60); }), 76);
  EXPECT_EQ(RunErrorOf([&] { RecordFile f(t.path + "sub", 60); }), 75);
  EXPECT_EQ(RunErrorOf([&] { RecordFile f(t.path + "sub", 60, true); }), 75);
  // A record length of 0 is refused with 5 when the file is opened.
  EXPECT_EQ(RunErrorOf([&] { RecordFile f(t.path + "x.mer", 0); }), 5);
}

TEST(DosRecordFile, ReadOnlyFileReadsButRefusesWrites) {
  if (RunningAsRoot()) GTEST_SKIP() << "permissions do not bind root";
  TempDir t;
  std::string path = t.path + "ro.mer";
  WriteBytes(path, std::string(60, 'r'));
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  // Opening without write permission succeeds, and the refusal, 70, comes only with the first
  // write.
  RecordFile f(path, 60);  // as on a write-protected diskette
  char buf[60];
  f.Read(1, buf);
  EXPECT_EQ(std::string(buf, 60), std::string(60, 'r'));
  EXPECT_EQ(RunErrorOf([&] { f.Write(1, buf); }), 70);
  // Without write permission on the directory no new name can be made in it, so here the opening
  // itself fails.
  ASSERT_EQ(chmod(t.path.c_str(), 0555), 0);
  EXPECT_EQ(RunErrorOf([&] { RecordFile g(t.path + "new.mer", 60); }), 70);
  // The permission has to come back before t goes, because entries can only be removed from a
  // directory that may be written.
  chmod(t.path.c_str(), 0755);
}

// Both ways of moving are tried, construction and assignment to an object that has no file. Each
// time the source must report itself closed, so that only one object owns the descriptor, and the
// record length has to move along with it.
TEST(DosRecordFile, MoveKeepsTheOpenFile) {
  TempDir t;
  RecordFile a(t.path + "m.mer", 10);
  a.Write(1, "0123456789");
  RecordFile b(std::move(a));
  EXPECT_FALSE(a.IsOpen());
  ASSERT_TRUE(b.IsOpen());
  RecordFile c;
  c = std::move(b);
  EXPECT_FALSE(b.IsOpen());
  char buf[10];
  c.Read(1, buf);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  EXPECT_EQ(c.RecordLength(), 10);
}

// ---- text writing ----------------------------------------------------------

// Writes the lines through a TextWriter; without commit the writer is
// abandoned as an error would abandon it.
static void WriteLines(const std::string& path, TextWriter::Mode mode, const std::vector<std::string>& lines,
                bool commit = true) {
  // The writer is destroyed when the function returns, so with commit false its destructor decides
  // what becomes of the lines: kReplace drops them, kAppend keeps them.
  TextWriter w(path, mode);
  for (const std::string& line : lines) w.Line(line);
  if (commit) w.Commit();
}

TEST(DosTextWriter, ReplaceKeepsTheOldFileUntilCommit) {
  TempDir t;
  std::string path = t.path + "mertitel.dat";
  WriteBytes(path, "old\r\n");
  {
    // The inner block ends the writer's life without a Commit. The old text has to be there both
    // while the writer is open and after it has gone.
    TextWriter w(path, TextWriter::kReplace);
    w.Line("new");
    EXPECT_EQ(ReadBytes(path), "old\r\n");
  }
  EXPECT_EQ(ReadBytes(path), "old\r\n");
  // ListDirectory counts "." and "..", so 3 means that the data file is the only real entry.
  EXPECT_EQ(ListDirectory(t.path).size(), 3u) << "the temporary file was left behind";
  WriteLines(path, TextWriter::kReplace, {"new", "x"});
  EXPECT_EQ(ReadBytes(path), "new\r\nx\r\n");
  EXPECT_EQ(ListDirectory(t.path).size(), 3u);
}

// A large file replaced, or its cache given back, is dealt with beside
// the program (on a thread of its own) and never kept open; the cache
// given back leaves the file as it was.
TEST(DosTextWriter, ALargeFileReplacedOrForgottenIsLetGo) {
  TempDir t;
  // One declaration makes two strings: the path, and old with 3 MiB of text (3 * 1048576 bytes).
  const std::string path = t.path + "O.tmp", old(size_t(3) << 20, 'a');
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "cache given back");
    WriteBytes(path, old);
    // Device and inode number identify the file itself. After the replacement the path leads to a
    // different file, so the name could not tell whether the old one is still open.
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    if (replace) {
      WriteLines(path, TextWriter::kReplace, {"new"});
    } else {
      ForgetCache(path);
      ForgetCache(t.path + "missing.tmp");   // nothing there: nothing done
    }
    EXPECT_EQ(ReadBytes(path), replace ? "new\r\n" : old);
    // Goes through the descriptors of this process and follows each one to its file, which works
    // even after the file has lost its name. A descriptor for which stat fails is passed over.
    auto held = [&] {
      for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        struct stat st;
        if (stat(fd.path().c_str(), &st) == 0 && st.st_ino == before.st_ino && st.st_dev == before.st_dev) return true;
      }
      return false;
    };
    // The file is let go on another thread, so the descriptor may stay open for a moment after the
    // call. The loop waits for at most 10 seconds, by a clock that changes of the system time do
    // not move.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (held() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_FALSE(held()) << "a descriptor of this process still holds the file";
  }
}

// A program that dies while it writes the new copy (the window's memo
// of a long search, say) leaves the old file and nothing else.
TEST(DosTextWriter, AReplaceCutShortByADeathLeavesNothingBehind) {
  TempDir t;
  const std::string path = t.path + "O.tmp";
  WriteBytes(path, "old\r\n");
  // The writer has to die without its destructor, which cannot be done in the test process itself,
  // so a child does the writing and the parent looks at the directory afterwards.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TextWriter w(path, TextWriter::kReplace);
    w.Raw(std::string(1 << 20, 'x'));
    // Hands the text on before the process ends; what was still in a buffer of the program would
    // be lost with it, and the test would not cover a half-written copy.
    w.Flush();
    _exit(0);  // no destructor runs, as after a kill
  }
  int status = 0;
  // The directory may be looked at only once the child has ended.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(ReadBytes(path), "old\r\n");
  EXPECT_EQ(ListDirectory(t.path).size(), 3u) << "a new copy was left behind";
}

TEST(DosTextWriter, ReplaceFindsTheCapitalNameAndKeepsLinks) {
  TempDir t;
  WriteBytes(t.path + "WORKING.TMP", "old");
  ASSERT_EQ(symlink("WORKING.TMP", (t.path + "link.tmp").c_str()), 0);
  // The small-letter name must replace the existing file in capitals rather than add a second file
  // beside it.
  WriteLines(t.path + "working.tmp", TextWriter::kReplace, {"\"a\""});
  EXPECT_EQ(ReadBytes(t.path + "WORKING.TMP"), "\"a\"\r\n");
  WriteLines(t.path + "link.tmp", TextWriter::kReplace, {"b"});
  struct stat st;
  // lstat looks at the link itself, where stat would follow it. Renaming a new copy onto the
  // link's name would have turned the link into a plain file and left the old text in WORKING.TMP.
  ASSERT_EQ(lstat((t.path + "link.tmp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadBytes(t.path + "WORKING.TMP"), "b\r\n");
}

// A replaced file is a new file under the old name, so its permissions have to be carried over on
// purpose. 0600 is used because a file made with common defaults would be readable by others.
TEST(DosTextWriter, ReplaceKeepsThePermissions) {
  TempDir t;
  std::string path = t.path + "mertitel.dat";
  WriteBytes(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  WriteLines(path, TextWriter::kReplace, {"new"});
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask removes the file type, which st_mode holds beside the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DosTextWriter, CreateAndAppend) {
  TempDir t;
  std::string path = t.path + "export.txt";
  WriteBytes(path, "something long\r\n");
  // kCreate empties an existing file first: nothing of the longer old text may remain after the
  // short new line.
  WriteLines(path, TextWriter::kCreate, {" 1"});
  EXPECT_EQ(ReadBytes(path), " 1\r\n");
  WriteLines(path, TextWriter::kAppend, {"EOF"}, false);  // closed without Commit: kept
  EXPECT_EQ(ReadBytes(path), " 1\r\nEOF\r\n");
  // kAppend creates the file when there is none yet.
  WriteLines(t.path + "fresh.txt", TextWriter::kAppend, {"x"});
  EXPECT_EQ(ReadBytes(t.path + "fresh.txt"), "x\r\n");
  WriteLines(t.path + "EXPORT.TXT", TextWriter::kAppend, {"y"});  // the existing name is found
  EXPECT_EQ(ReadBytes(path), " 1\r\nEOF\r\ny\r\n");
}

TEST(DosTextWriter, FailuresAreRaised) {
  TempDir t;
  ASSERT_EQ(mkdir((t.path + "sub").c_str(), 0755), 0);
  // The three modes open their files in different ways, but a missing directory and a directory in
  // place of the file must give the same numbers in each.
  for (auto mode : {TextWriter::kReplace, TextWriter::kCreate, TextWriter::kAppend}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(RunErrorOf([&] { TextWriter w(t.path + "nodir/x.txt", mode); }), 76);
    EXPECT_EQ(RunErrorOf([&] { TextWriter w(t.path + "sub", mode); }), 75);
  }
  // Every write to this device fails as if the disk were full, which gives 61. The whole life of
  // the writer is inside the lambda, so it does not matter whether Line or Commit raises the
  // error.
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(RunErrorOf([] {
                TextWriter w("/dev/full", TextWriter::kCreate);
                w.Line("x");
                w.Commit();
              }),
              61);
  }
}

// ---- kit queries -----------------------------------------------------------

// Drive A: is a temporary folder, Q: is not ready; the working directory
// is put back afterwards.
class DosKit : public testing::Test {
 protected:
  // The order of the members matters. drive_a reads t.path, so t must be built first; destruction
  // runs backwards, so the working directory is put back before the temporary folder goes.
  TempDir t;
  ScopedCwd keep;
  ScopedEnv drive_a{"MERVIK_DRIVE_A", t.path.c_str()};
  ScopedEnv drive_q{"MERVIK_DRIVE_Q", nullptr};
};

TEST_F(DosKit, DosCheck) {
  WriteBytes(t.path + "WORKING.TMP", "x");
  ASSERT_EQ(mkdir((t.path + "sub").c_str(), 0755), 0);

  // KitDosCheck returns the error number, with 0 for success, instead of raising it. Function 2
  // checks for a file and gives the same numbers that FileExists and DeleteFile raise.
  EXPECT_EQ(KitDosCheck(2, t.path + "working.tmp"), 0);
  EXPECT_EQ(KitDosCheck(2, "A:\\WORKING.TMP"), 0);
  EXPECT_EQ(KitDosCheck(2, t.path + "none"), 53);
  EXPECT_EQ(KitDosCheck(2, t.path + "nodir/none"), 76);
  EXPECT_EQ(KitDosCheck(2, t.path + "sub"), 75);
  EXPECT_EQ(KitDosCheck(2, "Q:\\X"), 71);

  // Function 3 really changes the working directory on success. After a failure the process must
  // still be where it was, which the second look at Cwd proves.
  EXPECT_EQ(KitDosCheck(3, t.path + "SUB"), 0);
  EXPECT_EQ(Cwd(), t.path + "sub");
  EXPECT_EQ(KitDosCheck(3, t.path + "none"), 76);
  EXPECT_EQ(KitDosCheck(3, t.path + "WORKING.TMP"), 76);
  EXPECT_EQ(Cwd(), t.path + "sub");

  // Function 4 goes to the root of a drive. The letter may stand alone, in small form, or be
  // followed by a colon and a backslash.
  EXPECT_EQ(KitDosCheck(4, "A:"), 0);
  EXPECT_EQ(Cwd(), NoSlash(t.path));
  EXPECT_EQ(KitDosCheck(4, "q"), 71);
  EXPECT_EQ(KitDosCheck(4, "C:\\"), 0);
  EXPECT_EQ(Cwd(), "/");
  EXPECT_EQ(KitDosCheck(1, ""), 5);
}

TEST_F(DosKit, DiskFreeAndMemory) {
  // An empty argument asks about the current directory, so the test moves into the folder behind
  // A: first and both questions concern the same file system.
  ASSERT_EQ(chdir(t.path.c_str()), 0);
  struct statvfs vfs;
  ASSERT_EQ(statvfs(t.path.c_str(), &vfs), 0);
  // The block count is widened before the multiplication so that large disks do not overflow. For
  // example, 1000000 blocks of 4096 bytes give 4000000 KB.
  long size_kb = long(uint64_t(vfs.f_blocks) * vfs.f_frsize / 1024);
  long here = KitDiskFree("");
  EXPECT_GE(here, 0);
  EXPECT_LE(here, size_kb);
  // The same file system through the drive letter (other work may change it a little).
  EXPECT_NEAR(double(KitDiskFree("A:")), double(here), 1024.0 * 64);
  EXPECT_NEAR(double(KitDiskFree("a")), double(here), 1024.0 * 64);
  EXPECT_EQ(RunErrorOf([] { KitDiskFree("Q:"); }), 71);
  EXPECT_GT(KitFreeMemory(), 0);
}

// ---- links of other users ----------------------------------------------------

// Only what is truly not there is no file: a missing name, a missing
// directory, a dangling link of the user's own (a writer makes the file
// where it points). Another user's dangling link and a file that may not
// be read are their errors, naming the file.
TEST(DosLinks, OnlyWhatIsNotThereIsNoFile) {
  TempDir t;
  ASSERT_EQ(symlink("nirgends", (t.path + "own").c_str()), 0);
  EXPECT_FALSE(FileExists(t.path + "own"));
  // Makes a chain of two links, chain to KTLGAS.mer to nirgends, so that the lookup has to go past
  // the first link to find that nothing is there.
  ASSERT_EQ(symlink("KTLGAS.mer", (t.path + "chain").c_str()), 0);
  ASSERT_EQ(symlink("nirgends", (t.path + "KTLGAS.mer").c_str()), 0);
  EXPECT_FALSE(FileExists(t.path + "chain"));
  WriteBytes(t.path + "locked", "x");
  ASSERT_EQ(chmod((t.path + "locked").c_str(), 0), 0);
  if (RunningAsRoot()) {
    // lchown changes the link and not its target. Now the second link of the chain belongs to
    // someone else, while the first is still root's own.
    ASSERT_EQ(lchown((t.path + "KTLGAS.mer").c_str(), 65534, 65534), 0);
    // RunErrorOf gives only the number, but the text has to be checked too: it must name
    // KTLGAS.mer, the link that was refused, although the program asked for chain.
    try {
      FileExists(t.path + "chain");
      ADD_FAILURE() << "another user's dangling link taken for no file";
    } catch (const RunError& e) {
      EXPECT_EQ(e.number, kErrAccessDenied);
      EXPECT_NE(e.detail.find(t.path + "KTLGAS.mer"), std::string::npos) << e.detail;
    }
    EXPECT_TRUE(FileExists(t.path + "locked"));  // root reads it
  } else {
    EXPECT_EQ(RunErrorOf([&] { FileExists(t.path + "locked"); }), kErrWriteProtected);
    EXPECT_FALSE(FileReadable(t.path + "locked"));
    std::printf("(not root: another user's dangling link not tried)\n");
  }
}

TEST(DosLinks, OnlyTheUsersOwnLinksAndRootsAreFollowed) {
  // A link is followed when its owner is the user or root. Being root gives no extra right: a link
  // of user 1000 is not followed for user 0.
  struct Case {
    unsigned owner, user;
    bool follow;
  } cases[] = {
      {1000, 1000, true}, {0, 1000, true}, {0, 0, true}, {1001, 1000, false}, {1000, 0, false}, {65534, 1000, false},
  };
  for (const Case& c : cases) EXPECT_EQ(MayFollowLink(c.owner, c.user), c.follow) << c.owner << " " << c.user;
}

// A link another user planted in place of a data file is neither read nor
// written through, by any kind of open, also at the end of a chain of the
// user's own links; the refusal is 75 and names the link.
TEST(DosLinks, AnotherUsersLinkIsRefusedWithItsName) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to give a link another owner";
  TempDir t;
  const std::string secret = t.path + "privat", foreign = t.path + "KTLGCS.mer", chained = t.path + "working.tmp";
  WriteBytes(secret, "geheim");
  ASSERT_EQ(symlink("privat", foreign.c_str()), 0);
  ASSERT_EQ(lchown(foreign.c_str(), 65534, 65534), 0);
  ASSERT_EQ(symlink("KTLGCS.mer", chained.c_str()), 0);  // root's own, leading to the foreign one
  for (const std::string& link : {foreign, chained}) {
    SCOPED_TRACE(link);
    // Each way of opening is wrapped in a function, so that nothing is opened until the loop below
    // calls it inside its try block, once for the foreign link and once for the chain.
    const std::vector<std::function<void()>> opens = {
        [&] { RecordFile(link, 60); },
        [&] { RecordFile(link, 60, true); },
        [&] { TextReader r(link); },
        [&] { TextWriter(link, TextWriter::kReplace).Commit(); },
        [&] { TextWriter(link, TextWriter::kAppend).Commit(); },
        [&] { TextWriter(link, TextWriter::kCreate).Commit(); },
        [&] { FileExists(link); },  // not taken for a file that is not there
    };
    for (const auto& open_it : opens) {
      try {
        open_it();
        ADD_FAILURE() << "followed";
      } catch (const RunError& e) {
        EXPECT_EQ(e.number, kErrAccessDenied);
        EXPECT_NE(e.detail.find(foreign), std::string::npos) << e.detail;
      }
    }
    // The lenient query answers false and KitDosCheck returns the number, so neither lets the
    // refusal out as an exception.
    EXPECT_FALSE(FileReadable(link));
    EXPECT_EQ(KitDosCheck(2, link), kErrAccessDenied);
  }
  // The writers with kReplace and kCreate would have emptied or replaced the text, had they got
  // through the link. The link itself must also still be one, not a file renamed over it.
  EXPECT_EQ(ReadBytes(secret), "geheim");
  struct stat st;
  ASSERT_EQ(lstat(foreign.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The same link as the user's own is followed.
  ASSERT_EQ(lchown(foreign.c_str(), 0, 0), 0);
  // The record length is 6 because "geheim" has six letters: it is record 1, and record 2 starts
  // right behind it at byte 6.
  RecordFile f(chained, 6);
  f.Write(2, "zweite");
  EXPECT_EQ(ReadBytes(secret), "geheimzweite");
}
