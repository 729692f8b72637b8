// Deleting a record: the pair closes the gap, the memo files of the category
// and of all categories follow, and the record display asks before it
// deletes with the key Del.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>

#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/run_error.h"
#include "frame/frame.h"
#include "globals.h"
#include "harness.h"
#include "mounts.h"
#include "records.h"
#include "search/search.h"
#include "search/engine.h"
#include "store/store.h"
#include "store/titles.h"
#include "text/cp437.h"
#include "ui/state.h"

namespace {

const std::vector<RecordText> kRecords = {
    MakeRecord("Eins", {"erste Seite"}),
    MakeRecord("Zwei", {"zweite Seite", "mit Quark"}),
    MakeRecord("Drei", {"dritte Seite"}),
};
const RecordText kOther = MakeRecord(Cp("Fünf"), {"andere Kategorie"});

std::string Keywords(const std::vector<RecordText>& recs) {
  std::string out;
  for (const auto& r : recs) out += FitField(r.keyword, kKeywordLength);
  return out;
}
std::string Texts(const std::vector<RecordText>& recs) {
  std::string out;
  for (const auto& r : recs)
    for (int i = 1; i <= kLines; ++i) out += FitField(r.lines[i], kLineLength);
  return out;
}

// A hit as the search makes it: record r of category c.
Hit HitOf(int c, int r, const RecordText& rec) { return Hit{TestState().TitleTable[c], r, FitField(rec.keyword, 60), c, r}; }

void WriteMemo(const std::string& path, const std::string& term, const std::vector<Hit>& hits) {
  HitList list;
  for (const Hit& h : hits) list.Add(h);
  WriteMemoFile(path, term, list);
}

// (category, record, keyword) of each hit of a memo file, and its term.
using HitRows = std::vector<std::tuple<int, int, std::string>>;
std::pair<std::string, HitRows> MemoRows(const std::string& path) {
  const Memo memo = ReadMemoFile(path);
  HitRows rows;
  for (int k = 1; k <= memo.hits.Count(); ++k) {
    const PickEntry h = memo.hits.At(k);
    EXPECT_EQ(h.target_record, h.record_no) << path;
    std::string kw(h.keyword);
    while (!kw.empty() && kw.back() == ' ') kw.pop_back();
    rows.emplace_back(h.category, h.record_no, kw);
  }
  return {memo.term, rows};
}

std::string Stem(const std::string& dir, int c) { return dir + kBuiltInStems[c]; }

class DeleteRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTestState();
    for (int c = 0; c < 16; ++c) TestState().TitleTable[c] = kBuiltInTitles[c];
    WriteCategory(dir.path, 2, kRecords);
    WriteCategory(dir.path, 5, {kOther});
    // B.tmp: the category's memo, every record; O.tmp: all categories;
    // E.tmp: another category's memo.
    WriteMemo(dir.path + "B.tmp", "SEITE", {HitOf(2, 1, kRecords[0]), HitOf(2, 2, kRecords[1]), HitOf(2, 3, kRecords[2])});
    WriteMemo(dir.path + "O.tmp", "E", {HitOf(2, 1, kRecords[0]), HitOf(5, 1, kOther), HitOf(2, 3, kRecords[2])});
    WriteMemo(dir.path + "E.tmp", "KATEGORIE", {HitOf(5, 1, kOther)});
  }
  TempDir dir;
};

TEST_F(DeleteRecordTest, FirstMiddleAndLastRecordWithTheMemosOfBothScopes) {
  const std::string other_memo = ReadBytes(dir.path + "E.tmp");
  struct {
    long record;
    std::vector<RecordText> left;
    HitRows category_memo, all_memo;
  } cases[] = {
      {1, {kRecords[1], kRecords[2]}, {{2, 1, "Zwei"}, {2, 2, "Drei"}}, {{5, 1, Cp("Fünf")}, {2, 2, "Drei"}}},
      {2, {kRecords[0], kRecords[2]}, {{2, 1, "Eins"}, {2, 2, "Drei"}},
       {{2, 1, "Eins"}, {5, 1, Cp("Fünf")}, {2, 2, "Drei"}}},
      {3, {kRecords[0], kRecords[1]}, {{2, 1, "Eins"}, {2, 2, "Zwei"}}, {{2, 1, "Eins"}, {5, 1, Cp("Fünf")}}},
  };
  const std::vector<std::string> before = {ReadBytes(Stem(dir.path, 2) + "S.mer"), ReadBytes(Stem(dir.path, 2) + "T.mer"),
                                           ReadBytes(dir.path + "B.tmp"), ReadBytes(dir.path + "O.tmp")};
  for (const auto& c : cases) {
    SCOPED_TRACE("record " + std::to_string(c.record));
    WriteBytes(Stem(dir.path, 2) + "S.mer", before[0]);
    WriteBytes(Stem(dir.path, 2) + "T.mer", before[1]);
    WriteBytes(dir.path + "B.tmp", before[2]);
    WriteBytes(dir.path + "O.tmp", before[3]);
    DeleteRecord(dir.path, 2, c.record);
    EXPECT_EQ(ReadBytes(Stem(dir.path, 2) + "S.mer"), Keywords(c.left));
    EXPECT_EQ(ReadBytes(Stem(dir.path, 2) + "T.mer"), Texts(c.left));
    EXPECT_EQ(ReadBytes(Stem(dir.path, 5) + "S.mer"), Keywords({kOther}));
    EXPECT_EQ(MemoRows(dir.path + "B.tmp"), std::make_pair(std::string("SEITE"), c.category_memo));
    EXPECT_EQ(MemoRows(dir.path + "O.tmp"), std::make_pair(std::string("E"), c.all_memo));
    // The hit count line is rewritten with the hits.
    EXPECT_EQ(ReadBytes(dir.path + "O.tmp").find("\"E\"\r\n" + std::to_string(c.all_memo.size()) + "\r\n"), 0u);
    EXPECT_EQ(ReadBytes(dir.path + "E.tmp"), other_memo);
    // Nothing is left beside the files.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name.size() < 4 || name.substr(name.size() - 4) != ".new") << name;
      EXPECT_NE(name, "KTLGB.del");
    }
  }
}

// A memo of many blocks follows a delete byte for byte as if it were written
// anew from its hits, whichever record goes.
TEST_F(DeleteRecordTest, ALargeMemoFollowsByteForByte) {
  std::vector<Hit> hits;
  for (int i = 0; i < 4000; ++i) hits.push_back(HitOf(i % 7 == 0 ? 5 : 2, 1 + i % 3, kRecords[size_t(i % 3)]));
  const std::string before_pair[] = {ReadBytes(Stem(dir.path, 2) + "S.mer"), ReadBytes(Stem(dir.path, 2) + "T.mer")};
  WriteMemo(dir.path + "O.tmp", "GROSS", hits);
  const std::string written = ReadBytes(dir.path + "O.tmp");
  // The same memo as another writer may leave it: lone LF line ends in every
  // other hit, numbers with blanks, keywords cut short; it follows the same.
  std::string foreign = "\"GROSS\"\r\n4000\r\n";
  for (size_t i = 0; i < hits.size(); ++i) {
    const Hit& h = hits[i];
    const std::string end = i % 2 ? "\n" : "\r\n";
    const std::string record = i % 5 == 0 ? " " + std::to_string(h.record_no) + " " : std::to_string(h.record_no);
    const std::string keyword = i % 3 == 0 ? h.keyword.substr(0, 30) : h.keyword;
    foreign += "\"" + h.title + "\"" + end + record + end + "\"" + keyword + "\"" + end + std::to_string(h.category) +
               end + std::to_string(h.target_record) + end;
  }
  for (const auto& [what, memo] : {std::pair<const char*, std::string>{"as written", written}, {"foreign", foreign}})
  for (long record : {1, 2, 3}) {
    SCOPED_TRACE(std::string(what) + ", record " + std::to_string(record));
    WriteBytes(Stem(dir.path, 2) + "S.mer", before_pair[0]);
    WriteBytes(Stem(dir.path, 2) + "T.mer", before_pair[1]);
    WriteBytes(dir.path + "O.tmp", memo);
    std::vector<Hit> expected;
    for (Hit h : hits) {
      if (h.category == 2 && h.record_no == record) continue;
      if (h.category == 2 && h.record_no > record) --h.record_no, --h.target_record;
      expected.push_back(h);
    }
    DeleteRecord(dir.path, 2, record);
    WriteMemo(dir.path + "expected.tmp", "GROSS", expected);
    EXPECT_EQ(ReadBytes(dir.path + "O.tmp"), ReadBytes(dir.path + "expected.tmp"));
  }
}

// A delete that takes only a memo's last hits cuts the memo in place (the
// same file, its head written anew); any other is written anew. Either way
// the memo holds the bytes of its hits written anew, as the table says.
TEST_F(DeleteRecordTest, AMemoLosingOnlyItsLastHitsIsCutInPlace) {
  const Hit one = HitOf(2, 1, kRecords[0]), two = HitOf(2, 2, kRecords[1]), three = HitOf(2, 3, kRecords[2]);
  const Hit other = HitOf(5, 1, kOther);
  Hit beyond = three;   // a hit past the pair's end (a memo older than the pair)
  beyond.record_no = beyond.target_record = 4;
  auto memo = [&](const std::vector<Hit>& hits) {
    WriteMemo(dir.path + "made.tmp", "E", hits);
    return ReadBytes(dir.path + "made.tmp");
  };
  std::vector<Hit> nine_ones(9, one);
  std::vector<Hit> ten = nine_ones;
  ten.push_back(three);
  std::string blank_record = memo({one, two, three});   // record " 1": not as this program writes it
  blank_record.replace(blank_record.find("\r\n1\r\n"), 5, "\r\n 1\r\n");
  const struct {
    const char* what;
    std::string bytes;
    long record;
    std::vector<Hit> after;
    bool in_place;
  } cases[] = {
      {"the last hit goes", memo({one, two, three}), 3, {one, two}, true},
      {"the last two hits go", memo({one, two, three, three}), 3, {one, two}, true},
      {"the only hit goes", memo({three}), 3, {}, true},
      {"bytes after the last hit", memo({one, two, three}) + "mehr\r\n", 3, {one, two}, true},
      {"another category follows", memo({one, three, other}), 3, {one, other}, false},
      {"a hit in the middle goes", memo({one, two, three}), 2, {one, [&] { Hit h = three; h.record_no = h.target_record = 2; return h; }()}, false},
      {"the count loses a digit", memo(ten), 3, nine_ones, false},
      {"a hit of its own writer", blank_record, 3, {one, two}, false},
      {"a hit past the end", memo({one, three, beyond}), 3, {one, [&] { Hit h = beyond; h.record_no = h.target_record = 3; return h; }()}, false},
  };
  const std::string pair[] = {ReadBytes(Stem(dir.path, 2) + "S.mer"), ReadBytes(Stem(dir.path, 2) + "T.mer")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Stem(dir.path, 2) + "S.mer", pair[0]);
    WriteBytes(Stem(dir.path, 2) + "T.mer", pair[1]);
    std::filesystem::remove(dir.path + "O.tmp");
    WriteBytes(dir.path + "O.tmp", c.bytes);
    struct stat before, after;
    ASSERT_EQ(stat((dir.path + "O.tmp").c_str(), &before), 0);
    DeleteRecord(dir.path, 2, c.record);
    EXPECT_EQ(ReadBytes(dir.path + "O.tmp"), memo(c.after));
    ASSERT_EQ(stat((dir.path + "O.tmp").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.in_place);
    EXPECT_FALSE(std::filesystem::exists(dir.path + "KTLGB.del"));
  }
}

// A memo of megabytes is looked through by several threads, a part each:
// a hit not as this program writes it deep inside still makes the memo be
// written anew, and the bytes are those of one pass.
TEST_F(DeleteRecordTest, ALargeMemoIsLookedThroughInPartsWithTheSameOutcome) {
  ScopedEnv threads("MERVIK_THREADS", "4");
  const Hit one = HitOf(2, 1, kRecords[0]), two = HitOf(2, 2, kRecords[1]), three = HitOf(2, 3, kRecords[2]);
  std::vector<Hit> kept;
  for (int i = 0; i < 40000; ++i) kept.push_back(i % 3 ? one : two);   // about 4 MB
  std::vector<Hit> all = kept;
  all.push_back(three);
  WriteMemo(dir.path + "expected.tmp", "E", kept);
  const std::string expected = ReadBytes(dir.path + "expected.tmp");
  WriteMemo(dir.path + "made.tmp", "E", all);
  const std::string plain = ReadBytes(dir.path + "made.tmp");
  std::string odd = plain;   // a record " 1" three megabytes in
  odd.replace(odd.find("\r\n1\r\n", size_t(3) << 20), 5, "\r\n 1\r\n");
  const std::string pair[] = {ReadBytes(Stem(dir.path, 2) + "S.mer"), ReadBytes(Stem(dir.path, 2) + "T.mer")};
  for (const auto& [what, bytes, in_place] : {std::tuple<const char*, std::string, bool>{"as written", plain, true},
                                              {"one hit of its own writer", odd, false}}) {
    SCOPED_TRACE(what);
    WriteBytes(Stem(dir.path, 2) + "S.mer", pair[0]);
    WriteBytes(Stem(dir.path, 2) + "T.mer", pair[1]);
    std::filesystem::remove(dir.path + "O.tmp");
    WriteBytes(dir.path + "O.tmp", bytes);
    struct stat before, after;
    ASSERT_EQ(stat((dir.path + "O.tmp").c_str(), &before), 0);
    DeleteRecord(dir.path, 2, 3);
    EXPECT_TRUE(ReadBytes(dir.path + "O.tmp") == expected);
    ASSERT_EQ(stat((dir.path + "O.tmp").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, in_place);
  }
}

TEST_F(DeleteRecordTest, AMemoLosingItsLastHitKeepsItsTermWithNoHits) {
  DeleteRecord(dir.path, 5, 1);
  EXPECT_EQ(ReadBytes(Stem(dir.path, 5) + "S.mer"), "");
  EXPECT_EQ(ReadBytes(Stem(dir.path, 5) + "T.mer"), "");
  EXPECT_EQ(ReadBytes(dir.path + "E.tmp"), "\"KATEGORIE\"\r\n0\r\n");
  EXPECT_EQ(MemoRows(dir.path + "E.tmp"), std::make_pair(std::string("KATEGORIE"), HitRows{}));
  // The main menu's memo shows the term with no hits.
  std::filesystem::remove(dir.path + "O.tmp");
  std::filesystem::copy_file(dir.path + "E.tmp", dir.path + "O.tmp");
  RunResult memo = RunMervik(dir.path, "key m\n");
  EXPECT_TRUE(TextDrawnAt(memo, 320, 245, 8, 14, " 0 gefunden"));
}

TEST_F(DeleteRecordTest, RecordZeroOrBeyondTheEndIsError63AndChangesNothing) {
  const std::string keywords = ReadBytes(Stem(dir.path, 2) + "S.mer"), memo = ReadBytes(dir.path + "B.tmp");
  for (long record : {0L, -1L, 4L, 1000000L}) {
    try {
      DeleteRecord(dir.path, 2, record);
      ADD_FAILURE() << record << ": no error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.number, 63) << record;
    }
  }
  EXPECT_EQ(ReadBytes(Stem(dir.path, 2) + "S.mer"), keywords);
  EXPECT_EQ(ReadBytes(dir.path + "B.tmp"), memo);
  EXPECT_FALSE(std::filesystem::exists(Stem(dir.path, 2) + ".del"));
  // A category without files: 63, and no files are made for it.
  try {
    DeleteRecord(dir.path, 3, 1);
    ADD_FAILURE() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number, 63);
  }
  EXPECT_FALSE(std::filesystem::exists(Stem(dir.path, 3) + "S.mer"));
  EXPECT_FALSE(std::filesystem::exists(Stem(dir.path, 3) + "T.mer"));
}

// Category files that are links to files elsewhere: a delete writes the new
// contents where the links point, and the links stay links.
TEST_F(DeleteRecordTest, ALinkedPairIsWrittenWhereItsLinksPoint) {
  namespace fs = std::filesystem;
  const std::string keywords = ReadBytes(Stem(dir.path, 2) + "S.mer"), texts = ReadBytes(Stem(dir.path, 2) + "T.mer");
  for (const long record : {1L, 3L}) {
    SCOPED_TRACE("record " + std::to_string(record));
    TempDir elsewhere;
    for (const char* letter : {"S", "T"}) {
      fs::remove(Stem(dir.path, 2) + letter + ".mer");
      WriteBytes(elsewhere.path + letter + ".dat", letter[0] == 'S' ? keywords : texts);
      fs::create_symlink(elsewhere.path + letter + ".dat", Stem(dir.path, 2) + letter + ".mer");
    }
    DeleteRecord(dir.path, 2, record);
    std::vector<RecordText> left = kRecords;
    left.erase(left.begin() + (record - 1));
    EXPECT_TRUE(fs::is_symlink(Stem(dir.path, 2) + "S.mer"));
    EXPECT_TRUE(fs::is_symlink(Stem(dir.path, 2) + "T.mer"));
    EXPECT_EQ(ReadBytes(elsewhere.path + "S.dat"), Keywords(left));
    EXPECT_EQ(ReadBytes(elsewhere.path + "T.dat"), Texts(left));
    for (const std::string& d : {dir.path, elsewhere.path})
      for (const auto& entry : fs::directory_iterator(d)) EXPECT_NE(entry.path().extension(), ".new") << entry.path();
  }
}

// The notes of the delete layout, as a run that was cut off leaves them.
std::string Le(int64_t v) {
  std::string s;
  for (int i = 0; i < 8; ++i) s += char((uint64_t(v) >> (8 * i)) & 0xff);
  return s;
}
uint32_t Crc32(const std::string& bytes) {
  return uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}
std::string Framed(const std::string& body) {
  const uint32_t crc = Crc32(body);
  std::string out = body;
  for (int i = 0; i < 4; ++i) out += char((crc >> (8 * i)) & 0xff);
  return out;
}
// The note of a delete that cuts the last record: lengths before and after.
std::string CutNote(int64_t record, int64_t kw_before, int64_t tx_before, int64_t kw_after, int64_t tx_after) {
  const std::string head = Framed("MJD2" + Le(record) + Le(kw_before) + Le(tx_before) + Le(kw_after) + Le(tx_after) +
                                  Le(1) + Le(0));
  return head + Framed("MJR2" + Le(Crc32(head)));
}
// The text layout of earlier versions, ready when its checksum is added.
std::string OldDeleteNote(const std::string& head, bool ready) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : head) h = (h ^ c) * 1099511628211ull;
  char sum[17];
  std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(h));
  return ready ? head + "ready " + sum + "\n" : head;
}

// A delete note found at the opening of the pair: a ready one that fits the
// files has its work finished, one that is not ready changed nothing and
// goes with its copies, one that fits nothing (foreign, too large) is set
// aside and never applied.
TEST_F(DeleteRecordTest, ANoteOfACutOffDeleteIsFinishedRemovedOrSetAside) {
  namespace fs = std::filesystem;
  const std::string kw = Keywords(kRecords), tx = Texts(kRecords);
  const std::string kw2 = Keywords({kRecords[0], kRecords[1]}), tx2 = Texts({kRecords[0], kRecords[1]});
  const std::string old_head = "MERVIK delete 1\nrecord 3\nfile 120 KTLGBS.mer\nfile 2652 KTLGBT.mer\n";
  enum class Outcome { kOld, kNew };
  struct Case {
    const char* what;
    std::string note;
    std::string kw_now, copies;  // the keyword file as the cut left it; "": no copies beside the pair
    Outcome outcome;
    bool aside;
    int64_t sparse = 0;
  };
  const Case cases[] = {
      {"earlier layout, ready", OldDeleteNote(old_head, true), kw, "copies", Outcome::kNew, false},
      {"earlier layout, not ready", OldDeleteNote(old_head, false), kw, "copies", Outcome::kOld, false},
      {"empty", "", kw, "copies", Outcome::kOld, false},
      {"cut, keyword file cut already", CutNote(3, 180, 3978, 120, 2652), kw2, "", Outcome::kNew, false},
      {"cut, nothing cut yet", CutNote(3, 180, 3978, 120, 2652), kw, "", Outcome::kNew, false},
      {"cut of other files", CutNote(5, 300, 6630, 240, 5304), kw, "", Outcome::kOld, true},
      {"check does not match", CutNote(3, 180, 3978, 120, 2652).substr(1), kw, "", Outcome::kOld, true},
      {"not a note", "Hallo", kw, "", Outcome::kOld, true},
      {"1 GB", "MJD2", kw, "", Outcome::kOld, true, int64_t(1) << 30},
  };
  const std::string note = Stem(dir.path, 2) + ".del";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Stem(dir.path, 2) + "S.mer", c.kw_now);
    WriteBytes(Stem(dir.path, 2) + "T.mer", tx);
    if (!c.copies.empty()) {
      WriteBytes(Stem(dir.path, 2) + "S.mer.new", kw2);
      WriteBytes(Stem(dir.path, 2) + "T.mer.new", tx2);
    }
    WriteBytes(note, c.note);
    if (c.sparse) fs::resize_file(note, uintmax_t(c.sparse));
    { CategoryPair pair(dir.path, 2); }
    const bool cut = c.outcome == Outcome::kNew;
    EXPECT_EQ(ReadBytes(Stem(dir.path, 2) + "S.mer"), cut ? kw2 : c.kw_now);
    EXPECT_EQ(ReadBytes(Stem(dir.path, 2) + "T.mer"), cut ? tx2 : tx);
    EXPECT_FALSE(fs::exists(note));
    EXPECT_FALSE(fs::exists(Stem(dir.path, 2) + "S.mer.new"));
    EXPECT_FALSE(fs::exists(Stem(dir.path, 2) + "T.mer.new"));
    EXPECT_EQ(fs::exists(note + ".1"), c.aside);
    if (c.aside) {
      EXPECT_EQ(fs::file_size(note + ".1"), c.sparse ? uintmax_t(c.sparse) : c.note.size());
    }
    fs::remove(note + ".1");
  }
}

// Deleting the last record cuts both files in place (the same files, no
// copy), so it needs room for its note and its trash entry only and works on
// a disk too full for a copy of the pair; any other record still needs that
// room. Without room for the trash entry nothing is deleted.
TEST(DeleteOnAFullDisk, TheLastRecordIsCutInPlaceWhereACopyFindsNoRoom) {
  struct Case {
    long record;
    long free_pages;
    int error;
  };
  for (const Case c : {Case{6, 2, 0}, Case{6, 1, 61}, Case{1, 2, 61}}) {
    SCOPED_TRACE("record " + std::to_string(c.record) + ", " + std::to_string(c.free_pages) + " pages free");
    TmpfsMount disk(512 * 1024);
    if (!disk.Ok()) GTEST_SKIP() << disk.Why();
    std::vector<RecordText> six;
    for (int i = 1; i <= 6; ++i) six.push_back(MakeRecord("Satz " + std::to_string(i), {"Text " + std::to_string(i)}));
    WriteCategory(disk.path, 2, six);
    const std::string keywords = disk.path + "KTLGBS.mer";
    struct stat before;
    ASSERT_EQ(stat(keywords.c_str(), &before), 0);
    ASSERT_TRUE(disk.Fill(c.free_pages)) << disk.FreeBlocks();
    int error = 0;
    try {
      DeleteRecord(disk.path, 2, c.record);
    } catch (const RunError& e) {
      error = e.number;
    }
    EXPECT_EQ(error, c.error);
    std::vector<RecordText> left = six;
    if (!c.error) left.erase(left.begin() + (c.record - 1));
    EXPECT_EQ(ReadBytes(keywords), Keywords(left));
    EXPECT_EQ(ReadBytes(disk.path + "KTLGBT.mer"), Texts(left));
    struct stat after;
    ASSERT_EQ(stat(keywords.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the keyword file was replaced, not cut";
    EXPECT_FALSE(std::filesystem::exists(disk.path + "KTLGB.del"));
    EXPECT_EQ(std::filesystem::exists(disk.path + ".mervik.trash"), c.error == 0);
  }
}

// Every file of a delete written on a disk with too little room for it:
// error 61, the old files as they were, nothing left beside them; with room
// again the same delete goes through.
TEST(DeleteOnAFullDisk, Error61KeepsTheOldFilesAndLeavesNothingBehind) {
  for (long free_pages : {0L, 1L, 2L, 3L, 4L}) {
    SCOPED_TRACE(std::to_string(free_pages) + " pages free");
    TmpfsMount disk(512 * 1024);
    if (!disk.Ok()) GTEST_SKIP() << disk.Why();
    std::vector<RecordText> many;
    for (int i = 1; i <= 6; ++i) many.push_back(MakeRecord("Satz " + std::to_string(i), {"Text " + std::to_string(i)}));
    WriteCategory(disk.path, 2, many);
    WriteMemo(disk.path + "B.tmp", "SATZ", {HitOf(2, 1, many[0]), HitOf(2, 4, many[3])});
    const std::vector<std::string> names = {"KTLGBS.mer", "KTLGBT.mer", "B.tmp"};
    std::vector<std::string> before;
    for (const auto& n : names) before.push_back(ReadBytes(disk.path + n));
    ASSERT_TRUE(disk.Fill(free_pages)) << disk.FreeBlocks();
    try {
      DeleteRecord(disk.path, 2, 1);
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.number, 61);
    }
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(ReadBytes(disk.path + names[i]), before[i]) << names[i];
    for (const auto& entry : std::filesystem::directory_iterator(disk.path))
      EXPECT_TRUE(entry.path().filename() == "fill.bin" || std::find(names.begin(), names.end(), entry.path().filename()) != names.end())
          << entry.path();
    std::filesystem::remove(disk.path + "fill.bin");
    DeleteRecord(disk.path, 2, 1);
    EXPECT_EQ(ReadBytes(disk.path + "KTLGBS.mer"), Keywords({many.begin() + 1, many.end()}));
    EXPECT_EQ(MemoRows(disk.path + "B.tmp").second, (HitRows{{2, 3, "Satz 4"}}));
  }
}

TEST_F(DeleteRecordTest, ADamagedPairClosesTheGapInEachFile) {
  // The text file lacks the last record and half of another one.
  std::string texts = Texts(kRecords);
  texts.resize(kTextRecordLength + kTextRecordLength / 2);
  WriteBytes(Stem(dir.path, 2) + "T.mer", texts);
  DeleteRecord(dir.path, 2, 1);
  EXPECT_EQ(ReadBytes(Stem(dir.path, 2) + "S.mer"), Keywords({kRecords[1], kRecords[2]}));
  EXPECT_EQ(ReadBytes(Stem(dir.path, 2) + "T.mer"), texts.substr(kTextRecordLength));
}

// ---- the record display's Del -----------------------------------------------

// A button's caption, centred as KitDrawButton centres it, in colour 0.
bool ButtonShows(const RunResult& r, int x1, int y1, int x2, int y2, const std::string& caption) {
  return TextDrawnAt(r, x1 + ((x2 - x1 + 1) - 8 * int(caption.size())) / 2, y1 + ((y2 - y1 + 1) - 8) / 2, 8, 0,
                     caption);
}
bool CountersShow(const RunResult& r, int total, int current) {
  return ButtonShows(r, 5, 2, 90, 16, "Ges.:" + NumText(total)) && ButtonShows(r, 5, 17, 90, 31, "Akt.:" + NumText(current));
}
bool MenuShown(const RunResult& r) {
  return ButtonShows(r, 120, 240, 200, 260, "QUIT") && r.Row(4).find("Stichwort") == std::string::npos;
}

TEST_F(DeleteRecordTest, DelAsksAndOneDeletesTheShownRecord) {
  const std::string keywords = ReadBytes(Stem(dir.path, 2) + "S.mer");
  // Asked with the number and the keyword; Esc and 2 keep the record. The
  // box's buttons ESC, 1, 2 are chosen with the arrows and Enter.
  RunResult asked = RunMervik(dir.path, "key 2\nkey Right\nkey Del\n");
  EXPECT_TRUE(TextDrawnAt(asked, 210, 110, 14, 1, Cp("Datensatz 2 löschen?")));
  EXPECT_TRUE(TextDrawnAt(asked, 210, 130, 14, 1, "Zwei"));
  for (const char* keep : {"Esc", "Enter", "Right Right Enter", "Left Enter"}) {
    RunResult kept = RunMervik(dir.path, std::string("key 2\nkey Right\nkey Del\nkey ") + keep + "\n");
    EXPECT_EQ(ReadBytes(Stem(dir.path, 2) + "S.mer"), keywords) << keep;
    EXPECT_EQ(kept.Row(4).substr(15, 4), "Zwei") << keep;
    EXPECT_FALSE(kept.ScreenHas(Cp437ToUtf8(Cp("löschen?")))) << keep;
  }
  // 1 deletes: the record that took its place is shown, the counters follow.
  RunResult deleted = RunMervik(dir.path, "key 2\nkey Right\nkey Del\nkey Right Enter\n");
  EXPECT_EQ(ReadBytes(Stem(dir.path, 2) + "S.mer"), Keywords({kRecords[0], kRecords[2]}));
  EXPECT_EQ(deleted.Row(4).substr(15, 4), "Drei");
  EXPECT_TRUE(CountersShow(deleted, 2, 2));
  EXPECT_EQ(MemoRows(dir.path + "B.tmp").second, (HitRows{{2, 1, "Eins"}, {2, 2, "Drei"}}));
  // The last record deleted: the one before it is shown.
  RunResult last = RunMervik(dir.path, "key 2\nkey End\nkey Del\nkey Right Enter\n");
  EXPECT_EQ(ReadBytes(Stem(dir.path, 2) + "S.mer"), Keywords({kRecords[0]}));
  EXPECT_EQ(last.Row(4).substr(15, 4), "Eins");
  EXPECT_TRUE(CountersShow(last, 1, 1));
  // The only record deleted: back in the main menu, its count 0.
  // With the mouse: a click on the button "1" (200 + 100 .. 200 + 160).
  RunResult empty = RunMervik(dir.path, "key Esc\nkey 2\nkey Del\nclick 330 185\n", true);
  EXPECT_EQ(ReadBytes(Stem(dir.path, 2) + "S.mer"), "");
  EXPECT_TRUE(MenuShown(empty));
  EXPECT_TRUE(TextDrawnAt(empty, 530 + (51 - 16) / 2, 93 + (14 - 8) / 2, 8, 15, " 0")) << "category 2's count";
  EXPECT_TRUE(TextDrawnAt(empty, 60 + (51 - 16) / 2, 153 + (14 - 8) / 2, 8, 15, " 1")) << "category 5's count";
  EXPECT_TRUE(TextDrawnAt(empty, 320 + (313 - 8 * 19) / 2, 310 + (16 - 8) / 2, 8, 0, Cp("Gesamtdatensätze: 1")));
}

// A delete that fails in the window: the error box, then the display goes
// on with the same record, its files as they were.
TEST(DeleteInTheWindow, AFullDiskShowsError61AndTheRecordStays) {
  TmpfsMount disk(512 * 1024);
  if (!disk.Ok()) GTEST_SKIP() << disk.Why();
  WriteCategory(disk.path, 2, kRecords);
  const std::string keywords = ReadBytes(disk.path + "KTLGBS.mer");
  ASSERT_TRUE(disk.Fill(0));
  const std::string del = "key 2\nkey Right\nkey Del\nkey Right Enter\n";
  RunResult box = RunMervik(disk.path, del);
  EXPECT_TRUE(TextDrawnAt(box, 210, 110, 14, 1, " !!! FEHLER !!! Nr.:" + NumText(61)));
  RunResult after = RunMervik(disk.path, del + "key Enter\n");
  EXPECT_EQ(after.Row(4).substr(15, 4), "Zwei");
  EXPECT_TRUE(CountersShow(after, 3, 2));
  EXPECT_EQ(ReadBytes(disk.path + "KTLGBS.mer"), keywords);
  // The display still works: the next record.
  RunResult next = RunMervik(disk.path, del + "key Enter\nkey Right\n");
  EXPECT_EQ(next.Row(4).substr(15, 4), "Drei");
}

}  // namespace
