// A name the program makes in the data directory (a new data file, an undo
// note, a text file replaced by renaming) is flushed to the directory right
// away, so that it survives a power loss along with the file's bytes: the
// system calls of a whole run, traced with strace, show an fsync of the
// directory after each of them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "xvfb.h"

namespace {

const std::string kReplay = MERVIK_BINARY_DIR "/mervik-replay";

enum class Made { kCreated, kRenamed };

struct Name {
  const char* name;
  Made how;
};

// A creation: an open with O_CREAT of dir + name that succeeded. A rename:
// a rename onto dir + name that succeeded.
bool Makes(const std::string& line, const std::string& path, Made how) {
  const std::string quoted = "\"" + path + "\"";
  if (line.find(quoted) == std::string::npos || line.find("= -1") != std::string::npos) return false;
  if (how == Made::kCreated) return line.find("openat(") != std::string::npos && line.find("O_CREAT") != std::string::npos;
  return line.find("rename") != std::string::npos && line.find(", " + quoted) != std::string::npos;
}

bool IsFlush(const std::string& line) {
  return line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos;
}

}  // namespace

TEST(DurableNames, EveryNewNameIsFlushedToItsDirectory) {
  if (!xvfb::OnPath("strace")) GTEST_SKIP() << "strace is not installed (apt-get install strace)";
  TempDir dir, scripts;
  // A new record in an empty category (both files and the note are made),
  // a search with a hit (the memo is replaced), the end (the last-use file).
  WriteBytes(scripts.path + "run.txt",
             "key n\ntype Neu\nkey Alt+U\nkey Enter\nkey Esc\nkey s\ntype neu\nkey Enter\nkey Esc\nkey Esc\n");
  const std::string trace = scripts.path + "trace.txt";
  const pid_t pid = xvfb::Spawn({"strace", "-f", "-y", "-o", trace, "-e",
                                 "trace=openat,rename,renameat,renameat2,fsync,fdatasync", kReplay,
                                 scripts.path + "run.txt"},
                                "", dir.path, scripts.path + "log.txt");
  const int status = xvfb::WaitExit(pid, 60000);
  if (status == -1) xvfb::Kill(pid);
  ASSERT_EQ(status, 0) << ReadBytes(scripts.path + "log.txt");
  std::vector<std::string> lines;
  {
    std::istringstream in(ReadBytes(trace));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  ASSERT_FALSE(lines.empty()) << "strace wrote nothing";
  const std::string directory = dir.path.substr(0, dir.path.size() - 1);
  const Name names[] = {{"KTLGAS.mer", Made::kCreated}, {"KTLGAT.mer", Made::kCreated}, {"KTLGA.jnl", Made::kCreated},
                        {"O.tmp", Made::kRenamed},      {"working.tmp", Made::kRenamed}};
  for (const Name& n : names) {
    SCOPED_TRACE(n.name);
    int made = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!Makes(lines[i], dir.path + n.name, n.how)) continue;
      ++made;
      size_t next = i + 1;
      while (next < lines.size() && !IsFlush(lines[next])) ++next;
      ASSERT_LT(next, lines.size()) << "nothing is flushed after\n" << lines[i];
      EXPECT_NE(lines[next].find("<" + directory + ">)"), std::string::npos)
          << "the first flush after\n" << lines[i] << "\nis not of the directory:\n" << lines[next];
    }
    EXPECT_GE(made, 1) << "the run does not make this name";
  }
}
