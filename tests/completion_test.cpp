// The shells' completion: the bash function run as bash runs it (with the
// bash-completion package) on a few command lines, COMPREPLY compared; the
// lists the completions ask the program for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using namespace cli_test;

const std::string kBashCompletion = "/usr/share/bash-completion/bash_completion";

// The output of a shell command line (standard error with it), or nullopt
// when the shell is not installed.
std::optional<std::string> Shell(const std::string& shell, const std::string& command) {
  if (std::system(("command -v " + shell + " >/dev/null 2>&1").c_str()) != 0) return std::nullopt;
  std::FILE* p = popen(command.c_str(), "r");
  std::string out;
  char block[4096];
  for (size_t n; p && (n = std::fread(block, 1, sizeof block, p)) > 0;) out.append(block, n);
  if (p) pclose(p);
  return out;
}

// Runs the completion of `line` (the cursor at its end) in `cwd` and gives
// COMPREPLY, sorted, one a line.
std::string Complete(const std::string& line, const std::string& cwd) {
  std::string words = "(";
  int count = 0;
  for (char c : line) {
    words += c;
    count += c == ' ';
  }
  words += line.back() == ' ' ? "'')" : ")";
  TempDir dir;
  // The script goes through a file: quoting it for a shell would be the fragile part.
  WriteBytes(dir.path + "complete.sh",
             "source " + kBashCompletion + "\nsource " MERVIK_SOURCE_DIR "/completions/mervik.bash\n" +
                 "COMP_LINE='" + line + "'\nCOMP_POINT=${#COMP_LINE}\nCOMP_WORDS=" + words +
                 "\nCOMP_CWORD=" + std::to_string(count) +
                 "\n_mervik mervik\nprintf '%s\\n' \"${COMPREPLY[@]}\" | sort\n");
  return Shell("bash", "cd '" + cwd + "' && PATH=" MERVIK_BINARY_DIR ":$PATH LC_ALL=C.UTF-8 bash --norc " +
                          dir.path + "complete.sh 2>&1")
      .value_or("");
}

TEST_F(CliTest, BashCompletesCommandsOptionsFormatsAndCategories) {
  struct stat st;
  if (stat(kBashCompletion.c_str(), &st) != 0) GTEST_SKIP() << "needs the bash-completion package";
  TempDir cwd;
  WriteBytes(cwd.path + "rezepte.txt", "x");
  std::filesystem::create_directory(cwd.path + "daten");
  const std::string categories = "1\n10\n2\n3\n4\n5\n6\n7\n8\n9\n";  // sorted as text
  struct Case {
    std::string line, reply;
  };
  const Case cases[] = {
      {"mervik se", "search\n"},
      {"mervik ", "add\ndaten\ndelete\nedit\nexport\nhelp\nimport\nlist\nsearch\nshow\ntitles\n"},
      {"mervik da", "daten\n"},
      {"mervik --v", "--version\n"},
      {"mervik show -", "--help\n--json\n-d\n"},
      {"mervik add --", "--cut\n--help\n"},
      {"mervik export --format ", "json\nown\ntext\n"},
      {"mervik import --format j", "json\n"},
      {"mervik list -c 1", "1\n10\n"},
      {"mervik show ", categories},
      {"mervik edit -d daten 2 ", "\n"},
      {"mervik help ed", "edit\n"},
      {"mervik import rez", "rezepte.txt\n"},
      {"mervik search -d d", "daten\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Complete(c.line, cwd.path), c.reply) << c.line;
}

TEST_F(CliTest, FishCompletesWithDescriptionsAndZshReadsItsFunction) {
  const std::string fish_script = MERVIK_SOURCE_DIR "/completions/mervik.fish";
  struct Case {
    std::string line, reply;
  };
  // fish asks for the default data directory's titles: none here, the built-in ones.
  const Case cases[] = {
      {"mervik exp", "export\tThe records of all categories or of category N\n"},
      {"mervik edit --c", "--cut\tstore what fits\n"},
      {"mervik export --format j", "json\tJSON Lines, every byte kept\n"},
      {"mervik search -c 1", "1\tBacken & Kochen\n10\tNotizen\n"},
  };
  for (const Case& c : cases) {
    const auto out = Shell("fish", "PATH=" MERVIK_BINARY_DIR ":$PATH LC_ALL=C.UTF-8 XDG_DATA_HOME=" + data.path + "none fish --no-config -c 'source " +
                                       fish_script + "; complete -C \"" + c.line + "\"' 2>&1");
    if (!out) GTEST_SKIP() << "needs fish";
    EXPECT_EQ(*out, c.reply) << c.line;
  }
  const auto zsh = Shell("zsh", "zsh -n " MERVIK_SOURCE_DIR "/completions/_mervik 2>&1 && echo read");
  if (!zsh) GTEST_SKIP() << "needs zsh";
  EXPECT_EQ(*zsh, "read\n");
}

TEST_F(CliTest, TheCompletionsListsComeFromTheProgram) {
  const CliRun commands = Cli({"__complete", "commands"});
  EXPECT_EQ(commands.status, 0);
  for (const char* name : {"search\tThe text search", "edit\tChanges record R of category N in place", "titles\t"})
    EXPECT_NE(commands.out.find(name), std::string::npos) << name;
  EXPECT_EQ(commands.out.find("__complete"), std::string::npos);
  EXPECT_EQ(Cli({"__complete", "options", "export"}).out,
            "-d\tthe data directory\n-c\tcategory N\n--range\trecords A to B of category N\n"
            "--format\ttext, own or json\n--dos\tthe text export in the window's bytes\n");
  EXPECT_EQ(Cli({"__complete", "formats"}).out, "text\tplain text\nown\tthe category files\njson\tJSON Lines, every byte kept\n");
  WriteBytes(data.path + "mertitel.dat", "Rezepte\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\nI\r\nJ\r\n");
  EXPECT_EQ(Cli({"__complete", "-d", data.path, "categories"}).out.substr(0, 14), "1\tRezepte\n2\tB\n");
  // Without a data directory: the built-in titles.
  EXPECT_EQ(Cli({"__complete", "-d", data.path + "nirgends", "categories"}).out.substr(0, 18), "1\tBacken & Kochen\n");
  EXPECT_EQ(Cli({"__complete", "frob"}).status, 2);
}

}  // namespace
