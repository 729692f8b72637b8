// The shells' completion: the bash function run as bash runs it (with the
// bash-completion package) on a few command lines, COMPREPLY compared; fish
// asked with complete -C; zsh typed at on a pseudo-terminal with compinit,
// what it offers read back; the lists the completions ask the program for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli_run.h"

namespace {

using namespace cli_test;

// The names of the commands a user sees, from the program's table.
std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const cli::Command& c : cli::Commands())
    if (!c.hidden) names.push_back(c.name);
  return names;
}

// Lines sorted as text, one a line.
std::string SortedLines(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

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
  std::vector<std::string> commands = CommandNames();
  const std::string all_commands = SortedLines(commands);
  commands.push_back("daten");
  const Case cases[] = {
      {"mervik se", "search\n"},
      {"mervik ", SortedLines(commands)},
      {"mervik da", "daten\n"},
      {"mervik --v", "--version\n"},
      {"mervik show -", "--help\n--json\n-d\n"},
      {"mervik add --", "--cut\n--help\n"},
      {"mervik delete -", "--help\n--yes\n-d\n-y\n"},
      {"mervik export --format ", "json\nown\ntext\n"},
      {"mervik import --format j", "json\n"},
      {"mervik list -c 1", "1\n10\n"},
      {"mervik show ", categories},
      {"mervik edit -d daten 2 ", "\n"},
      {"mervik edit --cut 2 ", "\n"},
      {"mervik help ed", "edit\n"},
      {"mervik help ", all_commands},
      {"mervik tr", "trash\n"},
      {"mervik res", "restore\n"},
      {"mervik import rez", "rezepte.txt\n"},
      {"mervik search -d d", "daten\n"},
      // -d DIR before the command
      {"mervik -d d", "daten\n"},
      {"mervik -d daten ", all_commands},
      {"mervik -d daten show -", "--help\n--json\n-d\n"},
      {"mervik -d daten show 2", "2\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Complete(c.line, cwd.path), c.reply) << c.line;
}

TEST_F(CliTest, FishCompletesWithDescriptions) {
  const std::string fish_script = MERVIK_SOURCE_DIR "/completions/mervik.fish";
  TempDir titled;
  WriteBytes(titled.path + "mertitel.dat", "Rezepte\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\nI\r\nJ\r\n");
  const std::string dir = titled.path.substr(0, titled.path.size() - 1);
  struct Case {
    std::string line, reply;
  };
  // Without -d fish asks for the default data directory's titles: none here, the built-in ones.
  const Case cases[] = {
      {"mervik exp", "export\tThe records of all categories or of category N\n"},
      {"mervik tra", "trash\tWhat deletes and changes removed, newest first\n"},
      {"mervik edit --c", "--cut\tstores what fits\n"},
      {"mervik delete --y", "--yes\tdeletes without asking\n"},
      {"mervik export --format j", "json\tJSON Lines, every byte kept\n"},
      {"mervik search -c 1", "1\tBacken & Kochen\n10\tNotizen\n"},
      {"mervik show -d " + dir + " 1", "1\tRezepte\n10\tJ\n"},
      {"mervik -d " + dir + " show 1", "1\tRezepte\n10\tJ\n"},
      {"mervik -d " + dir + " sh", "show\tRecord R of category N\n"},
      {"mervik help che", "check\tReads the data directory and changes nothing\n"},
  };
  for (const Case& c : cases) {
    const auto out = Shell("fish", "PATH=" MERVIK_BINARY_DIR ":$PATH LC_ALL=C.UTF-8 XDG_DATA_HOME=" + data.path + "none fish --no-config -c 'source " +
                                       fish_script + "; complete -C \"" + c.line + "\"' 2>&1");
    if (!out) GTEST_SKIP() << "needs fish";
    EXPECT_EQ(*out, c.reply) << c.line;
  }
}

// What zsh offers for `line` typed on a terminal and Tab: zsh runs
// interactively on a pseudo-terminal with compinit and the completion in
// its fpath. `offers` gets every word the completion added, sorted; the
// result is what the terminal showed. nullopt without zsh.
struct ZshOffer {
  std::string offers, shown;
};
std::optional<ZshOffer> ZshCompletes(const std::string& line, const std::string& cwd, const std::string& data_home) {
  if (std::system("command -v zsh >/dev/null 2>&1") != 0) return std::nullopt;
  TempDir home;
  const std::string offers = home.path + "offers";
  // Every word added, besides being offered, is written down; calls that
  // only ask (-O, -A, -D) are left alone.
  WriteBytes(home.path + ".zshrc",
             "fpath=(" MERVIK_SOURCE_DIR "/completions $fpath)\n"
             "path=(" MERVIK_BINARY_DIR " $path)\n"
             "autoload -Uz compinit && compinit -u -D\n"
             "PS1='ready> '\nLISTMAX=1000\nunsetopt beep\n"
             "compadd() {\n"
             "  if (( ${@[(I)-[OAD]]} )); then builtin compadd \"$@\"; return; fi\n"
             "  local -a added\n"
             "  builtin compadd -A added \"$@\"\n"
             "  (( $#added )) && print -rl -- $added >> " + offers + "\n"
             "  builtin compadd \"$@\"\n"
             "}\n");
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return ZshOffer{"", "no pseudo-terminal"};
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    close(slave);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    setenv("ZDOTDIR", home.path.c_str(), 1);
    setenv("HOME", home.path.c_str(), 1);
    setenv("TERM", "dumb", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    execlp("zsh", "zsh", "--no-globalrcs", "-i", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  ZshOffer z;
  // Reads until `mark` shows; a generous deadline only keeps a broken zsh from hanging the suite.
  const auto until = [&](const std::string& mark) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char block[4096];
    while (z.shown.find(mark) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 1000) < 0) return false;
      if (!(p.revents & POLLIN)) continue;
      const ssize_t n = read(master, block, sizeof block);
      if (n <= 0) return false;
      z.shown.append(block, size_t(n));
    }
    return z.shown.find(mark) != std::string::npos;
  };
  auto type = [&](const std::string& keys) { return write(master, keys.data(), keys.size()) == ssize_t(keys.size()); };
  // The completion runs before zsh reads on: once the line after it has run, it is done.
  bool done = until("ready> ") && type(line + "\t") && type("\x15print -r -- $((6*7))ende\n") && until("42ende");
  type("exit\n");
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!done) return ZshOffer{"", "zsh did not finish: " + z.shown};
  std::vector<std::string> words;
  const std::string added = std::filesystem::exists(offers) ? ReadBytes(offers) : "";
  for (size_t at = 0; at < added.size();) {
    const size_t end = added.find('\n', at);
    words.push_back(added.substr(at, end - at));
    at = end + 1;
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());  // a file is offered by two tags
  z.offers = SortedLines(words);
  return z;
}

TEST_F(CliTest, ZshCompletesOnATerminalWithTheTitlesOfTheDirectoryNamed) {
  TempDir cwd;
  std::filesystem::create_directory(cwd.path + "daten");
  WriteBytes(cwd.path + "daten/mertitel.dat", "Rezepte\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\nI\r\nJ\r\n");
  const std::string dir = cwd.path + "daten";
  const std::string categories = "1\n10\n2\n3\n4\n5\n6\n7\n8\n9\n";
  const std::string all_commands = SortedLines(CommandNames());
  std::vector<std::string> with_daten = CommandNames();
  with_daten.push_back("daten");
  struct Case {
    std::string line, offers;
    std::string shown = "";      // what the terminal must show
    std::string not_shown = "";  // and must not
  };
  const Case cases[] = {
      // -d DIR reaches the program: DIR's titles, not the built-in ones
      {"mervik show -d " + dir + " ", categories, "1   -- Rezepte", "Backen"},
      {"mervik -d " + dir + " show ", categories, "1   -- Rezepte", "Backen"},
      {"mervik show -d ~/../../" + cwd.path.substr(1) + "daten ", categories, "Rezepte", "Backen"},
      {"mervik list -d daten -c ", categories, "Rezepte", "Backen"},
      {"mervik show ", categories, "Backen & Kochen", "Rezepte"},
      // the commands, from the program's table
      {"mervik ", SortedLines(with_daten), "trash    -- What deletes and changes removed"},
      {"mervik -d " + dir + " ", all_commands, "restore  -- "},
      {"mervik help ", all_commands},
      {"mervik delete -", "--help\n--yes\n-d\n-y\n", "deletes without asking"},
      {"mervik export --format ", "json\nown\ntext\n", "JSON Lines, every byte kept"},
      {"mervik trash --", "--help\n--json\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto z = ZshCompletes(c.line, cwd.path, cwd.path + "none");
    if (!z) GTEST_SKIP() << "needs zsh";
    EXPECT_EQ(z->offers, c.offers) << z->shown;
    if (!c.shown.empty()) {
      EXPECT_NE(z->shown.find(c.shown), std::string::npos) << z->shown;
    }
    if (!c.not_shown.empty()) {
      EXPECT_EQ(z->shown.find(c.not_shown), std::string::npos) << z->shown;
    }
  }
}

TEST_F(CliTest, TheCompletionsListsComeFromTheProgram) {
  const CliRun commands = Cli({"__complete", "commands"});
  EXPECT_EQ(commands.status, 0);
  for (const char* name : {"search\tThe text search", "edit\tChanges record R of category N in place", "titles\t"})
    EXPECT_NE(commands.out.find(name), std::string::npos) << name;
  EXPECT_EQ(commands.out.find("__complete"), std::string::npos);
  // Each option with the name of its value, as the help shows it.
  EXPECT_EQ(Cli({"__complete", "options", "export"}).out,
            "-d\tthe data directory\tDIR\n-c\tcategory N\tN\n--range\trecords A to B of category N\tA-B\n"
            "--format\ttext, own or json\tF\n--dos\tthe text export in the window's bytes\n");
  EXPECT_EQ(Cli({"__complete", "options", "delete"}).out, "-d\tthe data directory\tDIR\n-y --yes\tdeletes without asking\n");
  EXPECT_EQ(Cli({"__complete", "options", "help"}).out, "");
  // The operands, from each command's synopsis.
  struct Operands {
    const char* command;
    const char* operands;
  };
  const Operands operands[] = {{"search", "TERM\n"}, {"list", ""},          {"show", "N\nR\n"},
                               {"export", "TARGET\n"}, {"import", "SOURCE\n"}, {"add", "[KEYWORD]\n"},
                               {"delete", "N\nR\n"},  {"restore", "ID\n"},    {"help", "[COMMAND]\n"}};
  for (const Operands& o : operands) EXPECT_EQ(Cli({"__complete", "operands", o.command}).out, o.operands) << o.command;
  EXPECT_EQ(Cli({"__complete", "operands", "frob"}).status, 2);
  EXPECT_EQ(Cli({"__complete", "formats"}).out, "text\tplain text\nown\tthe category files\njson\tJSON Lines, every byte kept\n");
  WriteBytes(data.path + "mertitel.dat", "Rezepte\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\nI\r\nJ\r\n");
  EXPECT_EQ(Cli({"__complete", "-d", data.path, "categories"}).out.substr(0, 14), "1\tRezepte\n2\tB\n");
  // Without a data directory: the built-in titles.
  EXPECT_EQ(Cli({"__complete", "-d", data.path + "nirgends", "categories"}).out.substr(0, 18), "1\tBacken & Kochen\n");
  EXPECT_EQ(Cli({"__complete", "frob"}).status, 2);
}

}  // namespace
