// The trash: what a delete or a change removes is kept, listed newest first,
// bounded, and put back byte for byte; the command line asks before it
// deletes on a terminal, and `check` names what is not sound without
// changing a byte.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>

#include "cli_run.h"
#include "terminal.h"
#include "store/check.h"
#include "store/store.h"
#include "store/trash.h"

namespace fs = std::filesystem;
using namespace cli_test;

namespace {

// Gives the record in the byte form that RecordBytes makes, not as text, so that a comparison also
// catches cells whose zero bytes came back as blanks.
std::string Stored(const std::string& dir, int c, long r) {
  RecordText rec;
  CategoryPair(dir, c, true).Read(r, rec);
  return RecordBytes(rec);
}

// Counts records that are whole in both files of the pair. Each size is divided without remainder
// and the smaller count wins, so a half record at an end doesn't count; if either file is missing
// the answer is 0.
long WholeRecordsOf(const std::string& dir, int c) {
  const std::string kw = dir + kBuiltInStems[c] + "S.mer", tx = dir + kBuiltInStems[c] + "T.mer";
  if (!fs::exists(kw) || !fs::exists(tx)) return 0;
  return long(std::min(fs::file_size(kw) / kKeywordLength, fs::file_size(tx) / kTextRecordLength));
}

// The tests rest on the fixture's counts: category 2 starts with two records, category 3 with one.
class TrashTest : public CliTest {};

TEST_F(TrashTest, DeleteAndChangeKeepTheRecordsBytesAndRestorePutsThemBack) {
  // Both records are read before anything is changed, because afterwards the trash is the only
  // place left that holds these bytes.
  const std::string second = Stored(data.path, 2, 2);  // zero bytes in its untouched cells
  const std::string first = Stored(data.path, 2, 1);
  DeleteRecord(data.path, 2, 2);
  RecordText changed = RecordFromBytes(first);
  changed.keyword = "Anders";
  // What goes into the trash is the record as it stood before the rewrite, so the entry must equal
  // `first` and not hold "Anders".
  CategoryPair(data.path, 2).Rewrite(1, changed);
  CategoryPair(data.path, 2).Rewrite(1, changed);  // the same bytes again: nothing is lost, nothing kept

  const auto kept = ReadTrash(data.path, std::time(nullptr));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].reason, TrashReason::kChange);  // newest first
  EXPECT_EQ(RecordBytes(kept[0].rec), first);
  EXPECT_EQ(kept[1].reason, TrashReason::kDelete);
  EXPECT_EQ((std::pair{kept[1].category, kept[1].record}), (std::pair{2, int64_t(2)}));
  EXPECT_EQ(RecordBytes(kept[1].rec), second);
  // Ids rise with each entry, so the newer change has a greater id than the delete made before it.
  EXPECT_GT(kept[0].id, kept[1].id);

  const CliRun listed = Cli(In({"trash"}));
  EXPECT_EQ(listed.status, 0);
  // The text searched for begins at the tab before the category: the columns are category, record,
  // keyword and reason, and what stands ahead of them, which varies with the clock, is not
  // compared.
  EXPECT_NE(listed.out.find("\t2\t1\tKäsekuchen\tchange\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\t2\t2\tÄpfel schälen\tdelete\n"), std::string::npos) << listed.out;
  const CliRun json = Cli(In({"trash", "--json"}));
  EXPECT_NE(json.out.find("\"record\":2,\"keyword\":\"Äpfel schälen\",\"reason\":\"delete\",\"lines\":[\"Mit dem"),
            std::string::npos)
      << json.out;

  // The export never writes over the trash.
  const std::string trash = ReadBytes(data.path + kTrashName);
  EXPECT_EQ(Cli(In({"export", data.path + kTrashName})).status, 2);
  // The status alone would not show a file that was overwritten before the refusal, so the bytes
  // are compared too.
  EXPECT_EQ(ReadBytes(data.path + kTrashName), trash);

  const CliRun back = Cli(In({"restore", std::to_string(kept[1].id)}));
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, "2\t2\tÄpfel schälen\n");
  EXPECT_EQ(Stored(data.path, 2, 2), second);
  // A restore takes its own entry out of the trash; the one left is that of the change.
  EXPECT_EQ(ReadTrash(data.path, std::time(nullptr)).size(), 1u);
  // Restored once: the id is gone, a second restore is an error and adds nothing.
  EXPECT_EQ(Cli(In({"restore", std::to_string(kept[1].id)})).status, 2);
  // Two records at first, one after the delete, two after the restore: a third would mean that the
  // refused second restore had appended one.
  EXPECT_EQ(WholeRecordsOf(data.path, 2), 2);
}

TEST_F(TrashTest, KeepsTheNewestThousandOfNinetyDays) {
  const int64_t now = std::time(nullptr);
  TrashEntry e;
  e.category = 3;
  e.record = 1;
  // Two days past the limit, in seconds. It goes in first, so it takes id 1 and the file stays in
  // order of time.
  e.time = now - (kTrashDays + 2) * 86400;  // too old to list
  AddToTrash(data.path, e, 1);
  for (int i = 0; i < kTrashKeep + 150; ++i) {
    e.time = now - 60;
    e.rec.keyword = "Nr " + std::to_string(i);
    // The last argument is the ticket by which DropFromTrash finds an entry again; here each entry
    // gets its own.
    AddToTrash(data.path, e, uint64_t(i + 2));
  }
  auto kept = ReadTrash(data.path, now);
  ASSERT_EQ(kept.size(), size_t(kTrashKeep));
  // The keyword comes back filled with blanks to its full width: "Nr 1149" is 7 bytes, and 53
  // blanks make 60.
  EXPECT_EQ(kept.front().rec.keyword, "Nr " + std::to_string(kTrashKeep + 149) + std::string(53, ' '));
  // ReadTrash already leaves out what is over the bound, so its result is the same before and
  // after a trim. Only the file's size shows that entries really went.
  const auto size_before = fs::file_size(data.path + kTrashName);
  TrimTrash(data.path, now);
  EXPECT_LT(fs::file_size(data.path + kTrashName), size_before);
  kept = ReadTrash(data.path, now);
  EXPECT_EQ(kept.size(), size_t(kTrashKeep));
  // Ids go on after a trim.
  AddToTrash(data.path, e, 99999);
  // One old entry, kTrashKeep + 150 in the loop and this one make kTrashKeep + 152. The ticket
  // 99999 has no part in the id, nor has the number of entries left by the trim.
  EXPECT_EQ(ReadTrash(data.path, now).front().id, kTrashKeep + 152);
}

TEST_F(TrashTest, AWriteThatIsUndoneTakesItsEntryBackAndACutOffEntryIsIgnored) {
  // A second entry with the ticket of the first: dropped together; others stay.
  TrashEntry e;
  e.category = 2;
  e.record = 1;
  e.time = std::time(nullptr);
  AddToTrash(data.path, e, 7);
  AddToTrash(data.path, e, 8);
  AddToTrash(data.path, e, 9);
  DropFromTrash(data.path, 8);  // not the last: written anew
  DropFromTrash(data.path, 9);  // the last: cut off
  auto kept = ReadTrash(data.path, e.time);
  ASSERT_EQ(kept.size(), 1u);
  // The entry with ticket 7 was added first and keeps its id 1, though the file was written anew
  // around it.
  EXPECT_EQ(kept[0].id, 1);
  // An append cut off by a kill: half an entry at the end reads as nothing,
  // and the next entry takes its place.
  const std::string whole = ReadBytes(data.path + kTrashName);
  // The torn end is made of the file's own bytes, 700 from its last 1442, so it starts as real
  // contents do and is merely too short.
  WriteBytes(data.path + kTrashName, whole + whole.substr(whole.size() - 1442, 700));
  EXPECT_EQ(ReadTrash(data.path, e.time).size(), 1u);
  // The offset where the sound part ends, which is the old size of the file; -1 below stands for
  // no damage.
  EXPECT_EQ(InspectTrash(data.path).damaged_at, int64_t(whole.size()));
  AddToTrash(data.path, e, 10);
  EXPECT_EQ(ReadTrash(data.path, e.time).size(), 2u);
  EXPECT_EQ(InspectTrash(data.path).damaged_at, -1);
}

// ---- asking on a terminal ----------------------------------------------------------

struct Asked {
  // Stays -1 when the program could not be started or did not exit by itself.
  int status = -1;
  std::string shown;  // what the terminal showed
};

// `mervik delete` with a pseudo-terminal as its input and error output; the
// answer is typed once the question shows.
Asked DeleteOnTerminal(const std::vector<std::string>& env, const std::vector<std::string>& args,
                       const std::string& answer) {
  std::vector<std::string> argv = {MERVIK_BINARY_DIR "/mervik"};
  argv.insert(argv.end(), args.begin(), args.end());
  // Error output is put on the terminal as well, since the question is read from there.
  const auto [pid, master] = StartOnTerminal(env, argv, [](int slave) { dup2(slave, 2); });
  if (pid < 0) return {};
  Asked a;
  // `shown` keeps the question once it has come, so without this flag each later block would send
  // the answer again.
  bool typed = false;
  char block[512];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // Thirty seconds for each wait, not for the whole run.
    if (poll(&p, 1, 30000) <= 0) break;
    const ssize_t n = read(master, block, sizeof block);
    if (n <= 0) break;  // the program ended (EIO once the slave is closed)
    a.shown.append(block, size_t(n));
    // Searches all that was shown so far, as the question may arrive split over two reads. The
    // piece "/N] " fits both [y/N] and [j/N].
    if (!typed && a.shown.find("/N] ") != std::string::npos) {
      const std::string line = answer + "\n";
      if (write(master, line.data(), line.size()) < 0) break;
      typed = true;
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  a.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return a;
}

TEST_F(TrashTest, DeleteOnATerminalNamesTheRecordAndAsks) {
  struct Case {
    const char* language;
    std::string answer;
    bool deleted;
    const char* question;
  };
  // The letter for yes follows the language: "j" is a no in English, "y" a no in German, and an
  // empty line is a no.
  const Case cases[] = {
      {"C.UTF-8", "y", true, "delete record 1 of category 3 (Haushalt), \"Fußboden pflegen\"? [y/N] "},
      {"C.UTF-8", "", false, "[y/N] "},
      {"C.UTF-8", "j", false, "[y/N] "},
      {"de_DE.UTF-8", "j", true, "Datensatz 1 der Kategorie 3 (Haushalt), „Fußboden pflegen“ löschen? [j/N] "},
      {"de_DE.UTF-8", "y", false, "[j/N] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " answer '" + c.answer + "'");
    // Written anew for each case, or the first "y" would leave no record for the next ones.
    WriteFixture(data.path);
    // LANGUAGE is removed so that a value from the tester's own environment cannot sway the
    // language set by LC_ALL.
    const Asked a = DeleteOnTerminal({"-u", "LANGUAGE", std::string("LC_ALL=") + c.language},
                                     {"delete", "-d", data.path, "3", "1"}, c.answer);
    EXPECT_NE(a.shown.find(c.question), std::string::npos) << a.shown;
    EXPECT_EQ(a.status, c.deleted ? 0 : 1) << a.shown;
    EXPECT_EQ(WholeRecordsOf(data.path, 3), c.deleted ? 0 : 1);
  }
  // -y asks nothing; without a terminal nothing is asked either.
  WriteFixture(data.path);
  // The "n" is typed only if a question shows, and would then keep the record, so status 0 also
  // speaks against a question.
  const Asked yes = DeleteOnTerminal({}, {"delete", "-y", "-d", data.path, "3", "1"}, "n");
  EXPECT_EQ(yes.shown.find("[y/N]"), std::string::npos) << yes.shown;
  EXPECT_EQ(yes.status, 0);
  const CliRun piped = Cli(In({"delete", "2", "1"}));
  EXPECT_EQ(piped.status, 0);
  // Id 4, because the trash outlives WriteFixture: the two confirmed cases above took 1 and 2, the
  // delete with -y took 3.
  EXPECT_EQ(piped.err, "mervik: record 1 of category 2 (Haus & Garten), \"Käsekuchen\" deleted; \"mervik restore 4\" puts it back\n");
}

// ---- check --------------------------------------------------------------------------

std::map<std::string, std::string> Snapshot(const std::string& dir) {
  // Keyed by name, so that comparing two snapshots finds files added, removed or changed, in
  // whatever order the directory lists them.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename()] = ReadBytes(e.path());
  return files;
}

TEST_F(TrashTest, CheckNamesWhatIsNotSoundAndChangesNothing) {
  EXPECT_EQ(Cli(In({"check"})).status, 0);
  EXPECT_FALSE(fs::exists(data.path + ".mervik.lock")) << "a check made a lock file";
  const std::string texts = data.path + "KTLGBT.mer";
  // One whole text record and 5 bytes of the next. This gives two findings: 2 keywords against 1
  // text, and a half record at the end.
  WriteBytes(texts, ReadBytes(texts).substr(0, kTextRecordLength + 5));
  WriteBytes(data.path + "KTLGB.jnl", "note");
  WriteBytes(data.path + "KTLGC.del.1", "old");
  WriteBytes(data.path + ".KTLGCS.mer.new-999999999", "x");
  WriteBytes(data.path + "KTLGCS.sync-conflict-20270104-101010-ABC.mer", "x");
  WriteBytes(data.path + "KTLGCT (Jos conflicted copy 2027-01-04).mer", "x");
  WriteBytes(data.path + "A.tmp", "\"SATZ\"\r\n9\r\n");
  WriteBytes(data.path + "mertitel.dat", "\"Eins\"\r\n");
  WriteBytes(data.path + "KTLGCS.mer.txt.bak", "x");  // the user's own file beside: a copy all the same
  // Taken after the last file is planted and before the check runs, so any difference later is the
  // check's doing.
  const auto before = Snapshot(data.path);
  const CliRun run = Cli(In({"check"}));
  EXPECT_EQ(run.status, 1);
  // Entries without a line end are matched only as the beginning of a finding; the rest of the
  // wording is left open.
  for (const char* line : {"KTLGBS.mer: the keyword and the text file disagree (2 / 1 records)\n",
                           "KTLGBT.mer: ends in half a record (1331 bytes)\n",
                           "KTLGB.jnl: a note of a write that was cut off",
                           "KTLGC.del.1: a note set aside",
                           ".KTLGCS.mer.new-999999999: a leftover of a run that died\n",
                           "KTLGCS.sync-conflict-20270104-101010-ABC.mer: a copy a sync tool left beside KTLGCS.mer\n",
                           "KTLGCT (Jos conflicted copy 2027-01-04).mer: a copy a sync tool left beside KTLGCT.mer\n",
                           "A.tmp: does not read back", "mertitel.dat: does not parse"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  EXPECT_EQ(Snapshot(data.path), before);
  const CliRun json = Cli(In({"check", "--json"}));
  EXPECT_NE(json.out.find("{\"file\":\"KTLGB.jnl\",\"kind\":\"note\""), std::string::npos) << json.out;
  // Three outcomes are told apart by status: 0 for sound data, 1 for findings, 2 for a directory
  // that is not there.
  EXPECT_EQ(Cli({"check", "-d", data.path + "missing"}).status, 2);
}

TEST(ConflictCopy, ANameBeginningWithADataFilesStem) {
  struct Case {
    const char* name;
    const char* file;
    bool copy;
  };
  // Upper and lower case count as the same. The file's own name is no copy, nor is KTLGAST.mer,
  // where a further letter makes it another data file's name, nor A-list.txt, which has the stem
  // but another ending.
  for (const Case c : {Case{"KTLGAS (1).mer", "KTLGAS.mer", true}, Case{"ktlgas.sync-conflict-1.mer", "KTLGAS.mer", true},
                       Case{"KTLGAS.mer", "KTLGAS.mer", false}, Case{"KTLGAS.mer.new", "KTLGAS.mer", false},
                       Case{"KTLGAST.mer", "KTLGAS.mer", false}, Case{"A (conflicted copy).tmp", "A.tmp", true},
                       Case{"Adressen.txt", "A.tmp", false}, Case{"A-list.txt", "A.tmp", false},
                       Case{".mervik.lock", ".mervik.trash", false}})
    EXPECT_EQ(IsConflictCopy(c.name, c.file), c.copy) << c.name;
}

}  // namespace
