// mervik edit: a record changed in place from standard input or in the
// user's editor on a terminal (a stand-in editor on a pseudo-terminal), the
// strict fit of what comes back, and add's editor on an empty page.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli_run.h"
#include "terminal.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_test;

// Runs the program's edit command as a child process on a fresh set of data files and compares its
// exit status, its messages and the exact bytes of the category files with what is expected. The
// page to store comes either from standard input or from small shell scripts that act as the
// user's editor on a pseudo-terminal. The table-driven tests rewrite the data before each case, so
// no case depends on an earlier one. The base set-up must run first because it provides the
// directory the helpers build their paths from. Backdating the files before a run lets a later
// look at the timestamp tell an untouched file from one rewritten with the same bytes.
class CliEditTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    // An extra file in the data directory that edit has no business with; the first test checks
    // that it survives every run.
    WriteBytes(data.path + "B.tmp", "memo of category 2");
  }
  // The index goes straight into the table without a range check; callers append the ending, such
  // as "S.mer".
  std::string Stem(int c) { return data.path + kBuiltInStems[c]; }
  // Both files of category 2 dated in the past, so that any write shows.
  void Backdate() {
    // A failed assertion leaves only this helper, not the test that called it.
    for (const char* end : {"S.mer", "T.mer"}) {
      const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, (Stem(2) + end).c_str(), times, 0), 0);
    }
  }
  // Looks at the keyword file alone and compares whole seconds. A file that cannot be examined
  // counts as written, so a vanished file shows up as a change too.
  bool Written() {
    struct stat st;
    return stat((Stem(2) + "S.mer").c_str(), &st) != 0 || st.st_mtim.tv_sec != 1000000000;
  }
};

// The page of record 1 of category 2 as edit shows it.
std::string CakePage(const std::string& keyword = "Käsekuchen", const std::string& line2 = "Boden: Mürbeteig") {
  return keyword + "\nQuark, Eier, Zucker\n" + line2 + "\n" + std::string(15, '\n');
}

TEST_F(CliEditTest, ANewPageFromStandardInputChangesTheRecordInPlace) {
  const std::string refused = "mervik: nothing is stored (--cut stores what fits)\n";
  // Each copy is the full category with one field altered. Record 1 is element 0, while the lines
  // are keyed by their number on the page, so lines[2] is the second line under the keyword.
  std::vector<TestRecord> changed_line = Baking(), changed_keyword = Baking(), short_page = Baking();
  changed_line[0].lines[2] = "Boden: Hefeteig";
  changed_keyword[0].keyword = "Quarkkuchen";
  short_page[0].lines[2] = "";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string page, out, err;
    int status;
    std::vector<TestRecord> stored;  // category 2 afterwards ({}: unchanged and not written)
  };
  // Refusals name the line and column of the first thing that does not fit: 79 letters give column
  // 79, one past the limit of 78. Columns count characters, not bytes: "Boden: " takes seven, so
  // the two characters after it are reported at 8 and 9 although each is three bytes in UTF-8.
  const Case cases[] = {
      {"a line changed", {"2", "1"}, CakePage("Käsekuchen", "Boden: Hefeteig"), "2\t1\tKäsekuchen\n",
       "mervik: record 1 of category 2 changed\n", 0, changed_line},
      {"the keyword changed", {"2", "1"}, CakePage("Quarkkuchen"), "2\t1\tQuarkkuchen\n",
       "mervik: record 1 of category 2 changed\n", 0, changed_keyword},
      {"lines left out at the end, CR LF", {"2", "1"}, "Käsekuchen\r\nQuark, Eier, Zucker   \r\n", "2\t1\tKäsekuchen\n",
       "mervik: record 1 of category 2 changed\n", 0, short_page},
      {"the same text, blank lines cut", {"2", "1"}, "Käsekuchen\nQuark, Eier, Zucker\nBoden: Mürbeteig  \n", "",
       "mervik: record 1 of category 2 is unchanged\n", 0, {}},
      {"zero bytes read as blanks are the same text", {"2", "2"},
       "Äpfel schälen\nMit dem Sparschäler\n" + std::string(14, '\n') + "Geheimtipp: Zimt\n", "",
       "mervik: record 2 of category 2 is unchanged\n", 0, {}},
      {"a line too long", {"2", "1"}, CakePage("Käsekuchen", std::string(79, 'x')), "",
       "mervik: line 2, column 79: the line is longer than 78 characters\n" + refused, 2, {}},
      {"an empty keyword", {"2", "1"}, CakePage(""), "", "mervik: the keyword, column 1: the keyword is empty\n" + refused,
       2, {}},
      {"18 lines", {"2", "1"}, CakePage() + "achtzehn\n", "", "mervik: line 18, column 1: more than 17 lines\n" + refused,
       2, {}},
      {"a character the code page lacks", {"2", "1"}, CakePage("Käsekuchen", "Boden: 日本"), "",
       "mervik: line 2, column 8: the code page lacks this character (\"日\")\n"
       "mervik: line 2, column 9: the code page lacks this character (\"本\")\n" + refused, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFixture(data.path);
    // Has to follow the rewriting of the fixture, which would give the files the current time
    // again.
    Backdate();
    std::vector<std::string> args = {"edit", "-d", data.path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun run = Cli(args, c.page);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
    const std::vector<TestRecord> expected = c.stored.empty() ? Baking() : c.stored;
    EXPECT_EQ(Keywords(data.path, 2), KeywordFileBytes(expected));
    EXPECT_EQ(Texts(data.path, 2), TextFileBytes(expected));
    // An unchanged or refused page must not touch the file at all; equal bytes alone would not
    // prove that.
    EXPECT_EQ(Written(), !c.stored.empty());
    EXPECT_EQ(ReadBytes(data.path + "B.tmp"), "memo of category 2");
    // No such file may be left beside the category after a run, whether the page was stored or
    // refused.
    EXPECT_FALSE(fs::exists(Stem(2) + ".jnl"));
  }
}

// Untouched lines keep their bytes (zero bytes, symbols); the record keeps
// its number and its neighbours; --cut stores what fits.
TEST_F(CliEditTest, UntouchedLinesKeepTheirBytesAndCutStoresWhatFits) {
  CliRun run = Cli({"edit", "-d", data.path, "2", "2"},
                   "Äpfel schälen\nMit dem Sparschäler, scharf\n" + std::string(14, '\n') + "Geheimtipp: Zimt\n");
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<TestRecord> expected = Baking();
  // Record 2 was stored with zero bytes in untouched cells: the changed line
  // is blank-filled now, every other field keeps its zero bytes.
  std::string keywords = KeywordFileBytes(expected), texts = TextFileBytes(expected);
  const std::string line1 = FitField(Cp("Mit dem Sparschäler, scharf"), kLineLength);
  texts.replace(kTextRecordLength, kLineLength, line1);
  EXPECT_EQ(Keywords(data.path, 2), keywords);
  EXPECT_EQ(Texts(data.path, 2), texts);

  // The 70 letters of the keyword are cut to 60. The expected messages mention only the replaced
  // euro sign, not the cut.
  run = Cli({"edit", "-d", data.path, "--cut", "3", "1"}, std::string(70, 'K') + "\n€\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "mervik: line 1, column 1: \"€\" is stored as \"EUR\"\nmervik: record 1 of category 3 changed\n");
  EXPECT_EQ(Keywords(data.path, 3), KeywordFileBytes({{std::string(60, 'K'), {{1, "EUR"}}, ' '}}));
}

// ---- on a terminal ---------------------------------------------------------------

struct TerminalRun {
  // Stays -1 when the program could not be started, and is also -1 when a signal ended it.
  int status = -1;
  std::string out;  // standard output and error
};

// The program with a pseudo-terminal as its standard input (the editor's
// terminal), `env` given to env(1) first.
TerminalRun OnTerminal(const std::vector<std::string>& env, const std::vector<std::string>& args,
                       const std::string& out_file) {
  std::vector<std::string> argv = {MERVIK_BINARY_DIR "/mervik"};
  argv.insert(argv.end(), args.begin(), args.end());
  // Only descriptors 1 and 2 are redirected; standard input stays the terminal, which is what
  // makes the program open an editor instead of reading a page. Both descriptors come from one
  // open, so they share a file offset and neither stream overwrites the other.
  const auto [pid, master] = StartOnTerminal(env, argv, [&](int) {
    const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
  });
  if (pid < 0) return {};
  int status = 0;
  // Waiting comes before closing the master, since closing it would hang up the terminal under a
  // running program. It also ensures the output file is complete when it is read.
  waitpid(pid, &status, 0);
  close(master);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(out_file)};
}

TEST_F(CliEditTest, OnATerminalTheUsersEditorChangesThePage) {
  TempDir tools;
  // A temporary folder whose name a careless command line would split.
  const std::string tmp = tools.path + "tmp dir 'x'$HOME";
  fs::create_directory(tmp);
  const std::string overflow = tools.path + "overflow";
  // Writes a keyword and a line of 79 zeros, one character more than a line may have.
  WriteBytes(overflow, "#!/bin/sh\nprintf 'K\\n%079d\\n' 0 > \"$1\"\n");
  const std::string fresh = tools.path + "fresh";
  // Exits with 9 if the page already starts with text, which would make the add run fail. Command
  // substitution strips trailing newlines, so a page starting with a blank line compares as empty
  // on both sides.
  WriteBytes(fresh, "#!/bin/sh\ntest ! -s \"$1\" -o \"$(head -c1 \"$1\")\" = \"$(printf '\\n')\" || exit 9\n"
                    "printf 'Neu im Editor\\nerste Zeile\\n' > \"$1\"\n");
  // Editors that use the data directory while the page is open: the
  // directory is not held meanwhile.
  const std::string beside = tools.path + "beside", meanwhile = tools.path + "meanwhile";
  // The page is altered only if the nested delete succeeds, so a directory still held by the outer
  // edit would make the case fail.
  WriteBytes(beside, "#!/bin/sh\n" MERVIK_BINARY_DIR "/mervik delete -y -d \"$MERVIK_DATA\" 3 1 && sed -i s/Quark/Topfen/ \"$1\"\n");
  // The nested edit has a pipe as standard input, so it takes its page from there and opens no
  // second editor. It changes the very record the outer edit has open.
  WriteBytes(meanwhile, "#!/bin/sh\nprintf 'Anders\\n' | " MERVIK_BINARY_DIR
                        "/mervik edit -d \"$MERVIK_DATA\" 2 1 && sed -i s/Quark/Topfen/ \"$1\"\n");
  // Editors that die by a signal, after the user saved and before.
  const std::string saved_and_killed = tools.path + "saved_and_killed", killed = tools.path + "killed";
  // The shell kills itself with signal 9, which is reported as exit status 128 + 9 = 137.
  WriteBytes(saved_and_killed, "#!/bin/sh\nprintf 'Gerettet\\nneue Zeile\\n' > \"$1\"\nkill -KILL $$\n");
  WriteBytes(killed, "#!/bin/sh\nkill -KILL $$\n");
  fs::permissions(saved_and_killed, fs::perms::owner_all);
  fs::permissions(killed, fs::perms::owner_all);
  fs::permissions(beside, fs::perms::owner_all);
  fs::permissions(meanwhile, fs::perms::owner_all);
  fs::permissions(overflow, fs::perms::owner_all);
  fs::permissions(fresh, fs::perms::owner_all);
  std::vector<TestRecord> topfen = Baking(), anders = Baking();
  topfen[0].lines[1] = "Topfen, Eier, Zucker";
  // The nested edit supplies a page of one line, so all text lines of the record end up blank.
  anders[0] = {"Anders", {}, ' '};
  struct Case {
    const char* what;
    std::vector<std::string> env, args;
    int status;
    // Searched for anywhere in the output, so literal parentheses and dots need a backslash.
    std::string says;              // a regular expression for the output
    std::vector<TestRecord> stored;  // category 2 afterwards
    std::string kept = "";           // what the page kept holds ("": none is kept)
  };
  // The folder name goes into a regular expression, so its special characters are escaped first:
  // $HOME becomes \$HOME. The replacement is a backslash followed by $&, the matched character.
  // The page's own name differs from run to run and is matched by a pattern.
  const std::string page_file = std::regex_replace(tmp, std::regex(R"([$'.])"), R"(\$&)") + "/mervik-page-\\w+\\.txt";
  // Removing VISUAL with -u keeps a setting in the tester's own environment from taking precedence
  // over EDITOR. The newline directly after "nothing is stored" in the case killed before saving
  // rules out a message about a kept page.
  const Case cases[] = {
      {"VISUAL before EDITOR, with arguments", {"VISUAL=sed -i -e s/Quark/Topfen/", "EDITOR=false"}, {"edit", "2", "1"}, 0,
       "mervik: record 1 of category 2 changed\n2\t1\tKäsekuchen\n", topfen},
      {"EDITOR without VISUAL", {"-u", "VISUAL", "EDITOR=sed -i -e s/Quark/Topfen/"}, {"edit", "2", "1"}, 0,
       "mervik: record 1 of category 2 changed\n2\t1\tKäsekuchen\n", topfen},
      {"an editor that leaves the page", {"-u", "VISUAL", "EDITOR=true"}, {"edit", "2", "1"}, 0,
       "mervik: record 1 of category 2 is unchanged\n", Baking()},
      {"an editor that fails after writing", {"-u", "VISUAL", "EDITOR=sed -i -e s/Quark/Topfen/ -e q5"}, {"edit", "2", "1"}, 2,
       "mervik: the editor 'sed -i -e s/Quark/Topfen/ -e q5' failed \\(exit status 5\\); nothing is stored; your text "
       "is kept in " + page_file + "\n",
       Baking(), "K\xC3\xA4sekuchen\n"},
      {"an editor killed after the user saved", {"-u", "VISUAL", "EDITOR=" + saved_and_killed}, {"edit", "2", "1"}, 2,
       "failed \\(exit status 137\\); nothing is stored; your text is kept in " + page_file + "\n", Baking(),
       "Gerettet\nneue Zeile\n"},
      {"an editor killed before saving", {"-u", "VISUAL", "EDITOR=" + killed}, {"edit", "2", "1"}, 2,
       "failed \\(exit status 137\\); nothing is stored\n$", Baking()},
      {"no such editor", {"-u", "VISUAL", "EDITOR=/nirgends/editor"}, {"edit", "2", "1"}, 2,
       "mervik: the editor '/nirgends/editor' failed \\(exit status 127\\); nothing is stored\n", Baking()},
      {"another command writes while the page is open", {"-u", "VISUAL", "EDITOR=" + beside}, {"edit", "2", "1"}, 0,
       "mervik: record 1 of category 3 \\(Haushalt\\), \"Fußboden pflegen\" deleted; \"mervik restore \\d+\" puts it "
       "back\nmervik: record 1 of category 2 changed\n",
       topfen},
      {"the record changed meanwhile", {"-u", "VISUAL", "EDITOR=" + meanwhile}, {"edit", "2", "1"}, 2,
       "mervik: record 1 of category 2 was changed meanwhile\nmervik: nothing is stored; your text is kept in " +
           page_file + "\n",
       anders, "Topfen, Eier, Zucker"},
      {"a page that does not fit is kept", {"-u", "VISUAL", "EDITOR=" + overflow}, {"edit", "2", "1"}, 2,
       page_file + ":2:79: the line is longer than 78 characters\nmervik: nothing is stored; your text is kept in " +
           page_file + "\n",
       Baking(), "K\n" + std::string(79, '0') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFixture(data.path);
    // Pages kept by the previous case would otherwise be counted against this one.
    for (const fs::directory_entry& e : fs::directory_iterator(tmp)) fs::remove(e.path());
    std::vector<std::string> env = c.env;
    // Appended after the case's own entries, because env(1) wants its -u options before the
    // assignments. The scripts find the data through MERVIK_DATA, and the fixed locale keeps the
    // messages in English.
    env.insert(env.end(), {"TMPDIR=" + tmp, "LC_ALL=C.UTF-8", "MERVIK_DATA=" + data.path});
    std::vector<std::string> args = c.args;
    // Goes behind the subcommand, giving for example: edit -d DIR 2 1.
    args.insert(args.begin() + 1, {"-d", data.path});
    const TerminalRun run = OnTerminal(env, args, tools.path + "out");
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_TRUE(std::regex_search(run.out, std::regex(c.says))) << run.out;
    EXPECT_EQ(Keywords(data.path, 2), KeywordFileBytes(c.stored));
    EXPECT_EQ(Texts(data.path, 2), TextFileBytes(c.stored));
    // Only a page that was refused, or saved by an editor that failed,
    // stays, holding what was typed.
    EXPECT_EQ(fs::is_empty(tmp), c.kept.empty());
    // An empty expectation is found in any content, so for those cases it is the check for an
    // empty folder that counts.
    for (const fs::directory_entry& e : fs::directory_iterator(tmp))
      EXPECT_NE(ReadBytes(e.path()).find(c.kept), std::string::npos) << ReadBytes(e.path());
  }
  // The editor gets the user's environment, not the language the run chose.
  const std::string language = tools.path + "language";
  // Without a colon, the shell's default applies only when the variable is unset; one set to
  // nothing would print an empty line. That lets the test tell the two apart.
  WriteBytes(language, "#!/bin/sh\necho \"${LANGUAGE-unset}\" > \"$MERVIK_DATA/seen\"\n");
  fs::permissions(language, fs::perms::owner_all);
  // The empty string stands for a user who has no LANGUAGE at all, not for one with an empty
  // value.
  for (const char* user : {"fr:de", ""}) {
    // env(1): the options to unset first, then the variables set.
    std::vector<std::string> env = {"-u", "VISUAL", "EDITOR=" + language, "LC_ALL=de_DE.UTF-8", "MERVIK_DATA=" + data.path};
    if (*user)
      env.push_back(std::string("LANGUAGE=") + user);
    else
      env.insert(env.begin(), {"-u", "LANGUAGE"});
    const TerminalRun run = OnTerminal(env, {"edit", "-d", data.path, "2", "1"}, tools.path + "out");
    // The script leaves the page alone, so the run reports an unchanged record, in German as the
    // locale asks.
    EXPECT_EQ(run.out, "mervik: Datensatz 1 der Kategorie 2 ist unverändert\n");
    EXPECT_EQ(ReadBytes(data.path + "seen"), std::string(*user ? user : "unset") + "\n");
  }
  // add opens the editor on an empty page.
  for (const fs::directory_entry& e : fs::directory_iterator(tmp)) fs::remove(e.path());
  const TerminalRun added =
      OnTerminal({"-u", "VISUAL", "EDITOR=" + fresh, "TMPDIR=" + tmp}, {"add", "-d", data.path, "-c", "4"}, tools.path + "out");
  EXPECT_EQ(added.status, 0) << added.out;
  // The captured text holds both output streams, so this also shows that nothing was written to
  // standard error.
  EXPECT_EQ(added.out, "4\t1\tNeu im Editor\n");
  EXPECT_EQ(Keywords(data.path, 4), KeywordFileBytes({{"Neu im Editor", {{1, "erste Zeile"}}, ' '}}));
  // Once the record is stored, the temporary page must be gone.
  EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace
