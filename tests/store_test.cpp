// The category data files: layout, counts, names in capitals, and records
// that are written to both files or to neither.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "globals.h"
#include "frame/frame.h"
#include "harness.h"
#include "mounts.h"
#include "records.h"
#include "run_error_of.h"
#include "store/store.h"
#include "ui/state.h"

namespace {

// The bytes a record must occupy: every field filled up with blanks.
std::string KeywordBytes(const std::string& keyword) {
  return keyword + std::string(kKeywordLength - keyword.size(), ' ');
}
std::string PageBytes(const std::vector<std::string>& lines) {
  std::string s;
  for (int i = 0; i < kLines; ++i) {
    std::string l = i < int(lines.size()) ? lines[i] : "";
    s += l + std::string(kLineLength - l.size(), ' ');
  }
  return s;
}

class StoreTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetTestState();
  }
  // n records of category c written directly: keyword "K<i>", one text line "T<i>".
  void Fill(int c, int n, int text_n = -1) {
    std::string kw, tx;
    for (int i = 1; i <= n; ++i) kw += KeywordBytes('K' + std::to_string(i));
    for (int i = 1; i <= (text_n < 0 ? n : text_n); ++i) tx += PageBytes({'T' + std::to_string(i)});
    WriteBytes(KeywordFileName(dir.path, c), kw);
    WriteBytes(TextFileName(dir.path, c), tx);
  }
  std::string Keywords(int c) { return ReadBytes(KeywordFileName(dir.path, c)); }
  std::string Texts(int c) { return ReadBytes(TextFileName(dir.path, c)); }
  TempDir dir;
};

// Lets a test make every write beyond `bytes` of a file fail (EFBIG).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lim = old_;
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_;
  sighandler_t old_handler_;
};

TEST_F(StoreTest, AppendCreatesBothFilesWithTheFixedLayout) {
  CategoryPair pair(dir.path, 3);
  EXPECT_EQ(pair.Append(MakeRecord("Essig", {"Kalk l\x94sen", "", "mit Wasser"})), 1);
  EXPECT_EQ(pair.Append(MakeRecord(std::string(70, 'x'), {std::string(90, 'y')})), 2);
  pair.Close();
  EXPECT_EQ(Keywords(3), KeywordBytes("Essig") + std::string(60, 'x'));
  EXPECT_EQ(Texts(3), PageBytes({"Kalk l\x94sen", "", "mit Wasser"}) + PageBytes({std::string(78, 'y')}));
  EXPECT_TRUE(std::filesystem::exists(dir.path + "KTLGCS.mer"));
  EXPECT_TRUE(std::filesystem::exists(dir.path + "KTLGCT.mer"));
}

TEST_F(StoreTest, ZeroBytesOfTheScreenAreStoredAsTheyAre) {
  RecordText rec;
  rec.keyword = std::string("Tee") + std::string(57, '\0');
  for (int i = 1; i <= kLines; ++i) rec.lines[i] = std::string(kLineLength, '\0');
  rec.lines[2] = "ab" + std::string(76, '\0');
  CategoryPair pair(dir.path, 1);
  pair.Append(rec);
  pair.Close();
  EXPECT_EQ(Keywords(1), rec.keyword);
  std::string text = Texts(1);
  ASSERT_EQ(text.size(), size_t(kTextRecordLength));
  EXPECT_EQ(text.substr(78, 78), rec.lines[2]);
  EXPECT_EQ(text.find_first_not_of('\0', 156), std::string::npos);
}

TEST_F(StoreTest, ReadsRecordsAndZeroBytesBeyondTheEnd) {
  Fill(2, 3);
  CategoryPair pair(dir.path, 2, true);
  RecordText rec;
  pair.Read(2, rec);
  EXPECT_EQ(rec.keyword, KeywordBytes("K2"));
  EXPECT_EQ(rec.lines[1], "T2" + std::string(76, ' '));
  EXPECT_EQ(rec.lines[17], std::string(78, ' '));
  pair.Read(2.4f, rec);  // rounded to the nearest record
  EXPECT_EQ(rec.keyword, KeywordBytes("K2"));
  pair.Read(4, rec);
  EXPECT_EQ(rec.keyword, std::string(60, '\0'));
  for (int i = 1; i <= kLines; ++i) EXPECT_EQ(rec.lines[i], std::string(78, '\0'));
}

TEST_F(StoreTest, CountsComeFromTheFileLengths) {
  Fill(1, 10);
  Fill(4, 2);
  TestState().DataPath = dir.path;
  TestState().SetCategoryCount(5, 7);  // left from before: every entry is counted anew
  TestState().CountAllCategories();
  for (int c = 1; c <= kCategories; ++c)
    EXPECT_EQ(TestState().CategoryCount(c), c == 1 ? 10 : c == 4 ? 2 : 0) << "category " << c;

  TestState().CurrentCategory = 1;
  TestState().OpenCategoryFiles();
  EXPECT_EQ(TestState().OpenRecordCount, 10);
  TestState().CurrentRecordNo = 10;
  TestState().ReadRecord();
  EXPECT_EQ(TestState().RecordBuffer.keyword, KeywordBytes("K10"));
  TestState().CloseCategoryFiles();
  EXPECT_FALSE(TestState().OpenPair().IsOpen());
}

// Record numbers and counts beyond the 24 bits of a single-precision number
// stay exact: each record is read, shown and rewritten at its own number.
TEST_F(StoreTest, RecordNumbersOfALargeCategoryAreExact) {
  constexpr int64_t kCount = 16777217;  // 2^24 + 1
  const std::map<int64_t, TestRecord> records = {
      {kCount - 2, {"vorvorletzter", {{1, "Zeile A"}}, ' '}},
      {kCount - 1, {"vorletzter", {{1, "Zeile B"}}, ' '}},
      {kCount, {"letzter", {{17, "Zeile C"}}, ' '}}};
  if (!WriteSparseCategory(dir.path, 2, kCount, records)) GTEST_SKIP() << "no sparse files of 22 GB here";
  TestState().DataPath = dir.path;
  TestState().CountAllCategories();
  EXPECT_EQ(TestState().CategoryCount(2), kCount);
  TestState().CurrentCategory = 2;
  TestState().OpenCategoryFiles();
  EXPECT_EQ(TestState().OpenRecordCount, kCount);
  for (const auto& [n, r] : records) {
    SCOPED_TRACE(n);
    RecordText rec;
    TestState().OpenPair().Read(n, rec);
    EXPECT_EQ(rec.keyword, ToRecord(r).keyword);
    TestState().CurrentRecordNo = n;
    TestState().ReadRecord();
    EXPECT_EQ(TestState().RecordBuffer.keyword, ToRecord(r).keyword);
    EXPECT_EQ(TestState().RecordBuffer.lines[17], ToRecord(r).lines[17]);
    EXPECT_EQ(NumText(TestState().CurrentRecordNo), " " + std::to_string(n));
  }
  TestState().OpenPair().Rewrite(kCount - 1, MakeRecord("geaendert"));
  TestState().CloseCategoryFiles();
  CategoryPair pair(dir.path, 2, true);
  RecordText rec;
  pair.Read(kCount - 1, rec);
  EXPECT_EQ(rec.keyword, KeywordBytes("geaendert"));
  for (int64_t n : {kCount - 2, kCount}) {
    pair.Read(n, rec);
    EXPECT_EQ(rec.keyword, ToRecord(records.at(n)).keyword) << n;
  }
  EXPECT_EQ(pair.KeywordCount(), kCount);
  EXPECT_EQ(pair.TextCount(), kCount);
}

TEST_F(StoreTest, FilesOfTheDosProgramInCapitalsAreUsedAsTheyAre) {
  WriteBytes(dir.path + "KTLGBS.MER", KeywordBytes("alt"));
  WriteBytes(dir.path + "KTLGBT.MER", PageBytes({"alte Zeile"}));
  TestState().DataPath = dir.path;
  TestState().CountAllCategories();
  EXPECT_EQ(TestState().CategoryCount(2), 1);
  CategoryPair pair(dir.path, 2);
  EXPECT_EQ(pair.Append(MakeRecord("neu", {"neue Zeile"})), 2);
  pair.Close();
  EXPECT_EQ(ReadBytes(dir.path + "KTLGBS.MER"), KeywordBytes("alt") + KeywordBytes("neu"));
  EXPECT_EQ(ReadBytes(dir.path + "KTLGBT.MER"), PageBytes({"alte Zeile"}) + PageBytes({"neue Zeile"}));
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path)) files += e.is_regular_file();
  EXPECT_EQ(files, 2);  // no second pair with other capitals
}

TEST_F(StoreTest, TheEleventhRecordGoesToNumberEleven) {
  Fill(3, 10);
  std::string kw = Keywords(3), tx = Texts(3);
  CategoryPair pair(dir.path, 3);
  EXPECT_EQ(pair.Append(MakeRecord("elf", {"Zeile"})), 11);
  EXPECT_EQ(pair.KeywordCount(), 11);
  EXPECT_EQ(pair.TextCount(), 11);
  pair.Close();
  EXPECT_EQ(Keywords(3), kw + KeywordBytes("elf"));
  EXPECT_EQ(Texts(3), tx + PageBytes({"Zeile"}));
}

TEST_F(StoreTest, RewriteChangesOnlyThatRecordOfBothFiles) {
  Fill(3, 5);
  std::string kw = Keywords(3), tx = Texts(3);
  CategoryPair pair(dir.path, 3);
  pair.Rewrite(3, MakeRecord("neu", {"anders"}));
  EXPECT_EQ(pair.KeywordCount(), 5);
  pair.Close();
  EXPECT_EQ(Keywords(3), kw.substr(0, 120) + KeywordBytes("neu") + kw.substr(180));
  EXPECT_EQ(Texts(3), tx.substr(0, 2 * 1326) + PageBytes({"anders"}) + tx.substr(3 * 1326));
}

// A record number from a file (a memo hit) is checked first: a record that
// neither file holds is not written, however far off, and the files keep
// their bytes; one that either file holds (a damaged pair) is rewritten.
TEST_F(StoreTest, RewriteBeyondTheEndOfBothFilesIs62AndWritesNothing) {
  struct Case {
    int keywords, texts;  // records in the files
    long n;
    int error;
  };
  const Case cases[] = {
      {5, 5, 6, 62},          {5, 5, 2000000000, 62}, {5, 5, 5, 0}, {0, 0, 1, 62},
      {6, 2, 6, 0},           {2, 6, 6, 0},           {6, 2, 7, 62},
      {5, 5, 4611686018427387904L, 62},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keywords << "/" << c.texts << " records, record " << c.n);
    Fill(3, c.keywords, c.texts);
    const std::string kw = Keywords(3), tx = Texts(3);
    {
      CategoryPair pair(dir.path, 3);
      EXPECT_EQ(RunErrorOf([&] { pair.Rewrite(c.n, MakeRecord("neu", {"anders"})); }), c.error);
    }
    if (c.error != 0) {
      EXPECT_EQ(Keywords(3), kw);
      EXPECT_EQ(Texts(3), tx);
    } else {
      EXPECT_EQ(Keywords(3).substr(size_t(c.n - 1) * kKeywordLength, kKeywordLength), KeywordBytes("neu"));
    }
  }
}

// The text record cannot be written (the file may not grow): the keyword
// record written just before is taken back, so both files keep 10 records.
TEST_F(StoreTest, FailedAppendLeavesNeitherFileChanged) {
  Fill(3, 10);
  std::string kw = Keywords(3), tx = Texts(3);
  int error;
  {
    CategoryPair pair(dir.path, 3);
    FileSizeLimit limit(tx.size() + 100);  // part of the text record fits
    error = RunErrorOf([&] { pair.Append(MakeRecord("elf", {"Zeile"})); });
  }
  EXPECT_NE(error, 0);
  EXPECT_EQ(Keywords(3), kw);
  EXPECT_EQ(Texts(3), tx);
}

TEST_F(StoreTest, FailedRewriteRestoresTheFirstRecord) {
  Fill(3, 6, 2);  // a damaged pair: record 5 exists only in the keyword file
  std::string kw = Keywords(3), tx = Texts(3);
  int error;
  {
    CategoryPair pair(dir.path, 3);
    FileSizeLimit limit(kw.size() + 100);
    error = RunErrorOf([&] { pair.Rewrite(5, MakeRecord("neu", {"anders"})); });
  }
  EXPECT_NE(error, 0);
  EXPECT_EQ(Keywords(3), kw);
  EXPECT_EQ(Texts(3), tx);
}

// ---- many records appended -------------------------------------------------

// Record i of an appending run: keyword "N<i>", one text line.
RecordText Numbered(int i) { return MakeRecord('N' + std::to_string(i), {"Zeile " + std::to_string(i)}); }

// bytes with record n (1-based) of `record.size()` bytes put in, zero bytes
// filling any gap, as a write at that record leaves a file.
std::string Put(std::string bytes, int64_t n, const std::string& record) {
  const size_t at = size_t(n - 1) * record.size();
  if (bytes.size() < at + record.size()) bytes.resize(at + record.size(), '\0');
  bytes.replace(at, record.size(), record);
  return bytes;
}

// The pairs a run may find: records go after the last whole record of the
// longer file, into the same record number of both files; the shorter file
// reads as zero bytes up to there, nothing stored is overwritten.
TEST_F(StoreTest, PairAppenderWritesAfterTheLastWholeRecordOfTheLongerFile) {
  struct Case {
    const char* what;
    int keywords, texts;     // records in the pair before
    int extra_bytes;         // a partial record at the end of the keyword file
    int appended;
  };
  const Case cases[] = {
      {"no files yet", 0, 0, 0, 3},
      {"sound pair, many large writes", 10, 10, 0, 700},
      {"text file shorter", 6, 2, 0, 3},
      {"text file longer", 2, 6, 0, 3},
      {"half a keyword record", 4, 4, 30, 2},
  };
  int category = 0;  // a pair of its own for each case
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int k = ++category;
    if (c.keywords || c.texts) Fill(k, c.keywords, c.texts);
    if (c.extra_bytes) WriteBytes(KeywordFileName(dir.path, k), Keywords(k) + std::string(c.extra_bytes, 'x'));
    std::string kw = Keywords(k), tx = Texts(k);
    const int64_t first =
        std::max(int64_t(kw.size()) / kKeywordLength, int64_t(tx.size()) / kTextRecordLength) + 1;
    {
      PairAppender appender(dir.path, k);
      for (int i = 1; i <= c.appended; ++i) {
        appender.Append(Numbered(i));
        kw = Put(kw, first + i - 1, KeywordBytes('N' + std::to_string(i)));
        tx = Put(tx, first + i - 1, PageBytes({"Zeile " + std::to_string(i)}));
      }
      appender.Finish();
      EXPECT_EQ(appender.Count(), int64_t(kw.size()) / kKeywordLength);
      EXPECT_EQ(appender.Lost(), 0);
    }
    EXPECT_EQ(Keywords(k), kw);
    EXPECT_EQ(Texts(k), tx);
  }
}

// Unwinding from an error elsewhere: what was appended stays, in both files.
TEST_F(StoreTest, PairAppenderWithoutFinishKeepsWhatWasAppended) {
  Fill(3, 5);
  std::string kw = Keywords(3), tx = Texts(3);
  {
    PairAppender appender(dir.path, 3);
    appender.Append(Numbered(1));
    appender.Append(Numbered(2));
  }
  EXPECT_EQ(Keywords(3), kw + KeywordBytes("N1") + KeywordBytes("N2"));
  EXPECT_EQ(Texts(3), tx + PageBytes({"Zeile 1"}) + PageBytes({"Zeile 2"}));
}

// A write that fails part-way (the file size limit stands in for a full
// disk), in a large write, in the last one of Finish, or in the record by
// record write of a damaged pair: both files keep the same whole records,
// Lost names the appended ones they lost, and the appender takes no more.
TEST_F(StoreTest, FailedPairAppenderKeepsTheRecordsBothFilesHoldWhole) {
  struct Case {
    const char* what;
    int keywords, texts;  // records in the pair before
    int appended;         // records offered
    int room;             // whole text records the limit leaves room for
  };
  const Case cases[] = {
      {"in a large write", 10, 10, 700, 260},
      {"in Finish", 10, 10, 30, 25},
      {"damaged pair", 6, 2, 5, 8},
  };
  int category = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int k = ++category;
    Fill(k, c.keywords, c.texts);
    const std::string kw = Keywords(k), tx = Texts(k);
    int accepted = 0, error = 0;
    int64_t count = 0;
    int64_t lost = 0;
    {
      PairAppender appender(dir.path, k);
      {
        FileSizeLimit limit(rlim_t(c.room) * kTextRecordLength + 500);  // and part of one more
        error = RunErrorOf([&] {
          for (int i = 1; i <= c.appended; ++i, ++accepted) appender.Append(Numbered(i));
          appender.Finish();
        });
      }
      EXPECT_EQ(RunErrorOf([&] { appender.Append(Numbered(0)); }), 52);
      count = appender.Count();
      lost = appender.Lost();
    }
    EXPECT_NE(error, 0);
    const std::string keywords = Keywords(k), texts = Texts(k);
    const int64_t records = int64_t(keywords.size()) / kKeywordLength;
    EXPECT_EQ(records, c.room);
    EXPECT_EQ(keywords.size(), size_t(records) * kKeywordLength);
    EXPECT_EQ(texts.size(), size_t(records) * kTextRecordLength);
    EXPECT_EQ(count, records);
    EXPECT_EQ(lost, accepted - (records - c.keywords));
    std::string want_kw = kw, want_tx = tx;
    for (int64_t n = c.keywords + 1; n <= records; ++n) {
      const std::string i = std::to_string(n - c.keywords);
      want_kw = Put(want_kw, n, KeywordBytes("N" + i));
      want_tx = Put(want_tx, n, PageBytes({"Zeile " + i}));
    }
    EXPECT_EQ(keywords, want_kw);
    EXPECT_EQ(texts, want_tx);
  }
}

// A run of appends to several pairs whose text files reach a size limit at
// different records (the limit stands in for a full disk): what stays is
// exactly the records appended before the first one that did not fit, in
// every pair, as single appends would have left them, and the run says
// which record that was. A failing write mid-run, in the commit's last
// write, and a damaged pair whose careful write came after the failing
// record (it goes too: the pair is as it was).
TEST_F(StoreTest, AFailedRunKeepsTheRecordsBeforeTheFirstOneNotStoredInEveryPair) {
  struct Case {
    const char* what;
    std::vector<int> before;  // records of categories 1.. before the run
    std::vector<int> cycle;   // the categories the run appends to, in turn
    int records;              // appended
    int room;                 // whole text records a file may hold
    bool damaged2 = false;    // category 2 holds 2 text records only
  };
  const Case cases[] = {
      {"one pair full, the others with room", {8, 0, 0}, {1, 2, 3}, 30, 10},
      {"in a large write mid-run", {100, 0}, {1, 2}, 400, 200},
      {"in the commit's last write", {15, 0}, {1, 2}, 40, 20},
      {"a damaged pair written after the failing record", {10, 6}, {1, 2}, 10, 10, true},
  };
  auto tag = [](const char* text, int i) {  // text + i
    std::string s = text;
    return s += std::to_string(i);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    std::string kw[kCategories + 1], tx[kCategories + 1];
    int held[kCategories + 1] = {};
    for (int k = 1; k <= int(c.before.size()); ++k) {
      if (!c.before[k - 1]) continue;
      held[k] = k == 2 && c.damaged2 ? 2 : c.before[k - 1];
      for (int i = 1; i <= c.before[k - 1]; ++i) kw[k] += KeywordBytes(tag("K", i));
      for (int i = 1; i <= held[k]; ++i) tx[k] += PageBytes({tag("T", i)});
      WriteBytes(KeywordFileName(d.path, k), kw[k]);
      WriteBytes(TextFileName(d.path, k), tx[k]);
    }
    // The model: the first record whose text file would pass the limit.
    int stop = 0, kept[kCategories + 1] = {};
    for (int j = 1; j <= c.records && !stop; ++j) {
      const int k = c.cycle[size_t(j - 1) % c.cycle.size()];
      if (held[k] + kept[k] + 1 > c.room) stop = j;
      else ++kept[k];
    }
    ASSERT_GT(stop, 0);
    int error = 0;
    std::optional<AppendRun::Stop> stopped;
    {
      AppendRun run(d.path);
      FileSizeLimit limit(rlim_t(c.room) * kTextRecordLength + 500);  // and part of one more
      error = RunErrorOf([&] {
        for (int j = 1; j <= c.records; ++j) run.Append(c.cycle[size_t(j - 1) % c.cycle.size()], Numbered(j), {j, 0});
        run.Commit();
      });
      stopped = run.Stopped();
    }
    EXPECT_NE(error, 0);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->place.record, stop);
    EXPECT_EQ(stopped->category, c.cycle[size_t(stop - 1) % c.cycle.size()]);
    for (int k = 1; k <= kCategories; ++k) EXPECT_EQ(stopped->kept[k], kept[k]) << "category " << k;
    for (int j = 1; j < stop; ++j) {
      const int k = c.cycle[size_t(j - 1) % c.cycle.size()];
      kw[k] += KeywordBytes(tag("N", j));
      tx[k] += PageBytes({tag("Zeile ", j)});
    }
    for (int k = 1; k <= kCategories; ++k) {
      SCOPED_TRACE(tag("category ", k));
      EXPECT_TRUE(ReadBytes(KeywordFileName(d.path, k)) == kw[k]) << ReadBytes(KeywordFileName(d.path, k)).size();
      EXPECT_TRUE(ReadBytes(TextFileName(d.path, k)) == tx[k]) << ReadBytes(TextFileName(d.path, k)).size();
    }
    EXPECT_FALSE(HasCutWrites(d.path)) << "a note was left";
  }
}

// A category file that is a link to a file not there yet is made where the
// link points, as a missing file is made, and the link stays; a link into a
// directory that is not there is "path not found" (76), and nothing is made.
TEST_F(StoreTest, ACategoryFileThatIsALinkToNothingIsMadeWhereItPoints) {
  TempDir elsewhere;
  struct Case {
    const char* what;
    std::string keywords_to, texts_to;  // the links' targets
    int error;
    std::string made_kw, made_tx;       // where the files are made
  };
  const Case cases[] = {
      {"relative links", "sub/KW.mer", "sub/TX.mer", 0, dir.path + "sub/KW.mer", dir.path + "sub/TX.mer"},
      {"an absolute link", elsewhere.path + "KW.mer", "sub/TX2.mer", 0, elsewhere.path + "KW.mer", dir.path + "sub/TX2.mer"},
      {"into a directory that is not there", "fehlt/KW.mer", "fehlt/TX.mer", 76, "", ""},
  };
  std::filesystem::create_directory(dir.path + "sub");
  int c = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ++c;
    std::filesystem::create_symlink(k.keywords_to, KeywordFileName(dir.path, c));
    std::filesystem::create_symlink(k.texts_to, TextFileName(dir.path, c));
    const int error = RunErrorOf([&] {
      CategoryPair pair(dir.path, c);
      EXPECT_EQ(pair.Append(Numbered(c)), 1);
      pair.Close();
    });
    EXPECT_EQ(error, k.error);
    EXPECT_TRUE(std::filesystem::is_symlink(KeywordFileName(dir.path, c)));
    EXPECT_TRUE(std::filesystem::is_symlink(TextFileName(dir.path, c)));
    if (k.error) {
      EXPECT_FALSE(std::filesystem::exists(dir.path + "fehlt"));
      continue;
    }
    EXPECT_EQ(ReadBytes(k.made_kw), KeywordBytes("N" + std::to_string(c)));
    EXPECT_EQ(ReadBytes(k.made_tx), PageBytes({"Zeile " + std::to_string(c)}));
  }
}

TEST_F(StoreTest, AMissingDataDirectoryIsAnError) {
  EXPECT_EQ(RunErrorOf([&] { CategoryPair pair(dir.path + "fehlt/", 1); }), 76);
  TestState().DataPath = dir.path + "fehlt/";
  TestState().CountAllCategories();  // a missing keyword file is no error
  for (int c = 1; c <= kCategories; ++c) EXPECT_EQ(TestState().CategoryCount(c), 0);
}

}  // namespace

// ---- undo notes --------------------------------------------------------------

std::string Int8(int64_t v) {
  std::string s;
  for (int i = 0; i < 8; ++i) s += char((uint64_t(v) >> (8 * i)) & 0xff);
  return s;
}

// The slot bytes of a record: keyword then text.
std::string Slot(const std::string& keyword, const std::string& line) {
  return KeywordBytes(keyword) + PageBytes({line});
}
const std::string kNoSlot(kKeywordLength + kTextRecordLength, '\0');

// A note as the program writes it: lengths before and after, the record, the
// slot before and after (none for a run of records), the CRC-32 of it all.
std::string Note(int64_t kw_before, int64_t tx_before, int64_t kw_after, int64_t tx_after, int64_t n,
                 const std::string& old_slot = "", const std::string& new_slot = "") {
  std::string s = "MJN2" + Int8(kw_before) + Int8(tx_before) + Int8(kw_after) + Int8(tx_after) + Int8(n) +
                  old_slot + new_slot;
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(s.data()), uInt(s.size()));
  for (int i = 0; i < 4; ++i) s += char((crc >> (8 * i)) & 0xff);
  return s;
}
// A note of the older layout: lengths before, the record, the old slot.
std::string OldNote(int64_t kw_before, int64_t tx_before, int64_t n, const std::string& old_slot = "") {
  return "MJN1" + Int8(kw_before) + Int8(tx_before) + Int8(n) + old_slot;
}

class UndoNote : public StoreTest {
 protected:
  std::string NotePath() { return dir.path + "KTLGC.jnl"; }
  std::string AsidePath() { return NotePath() + ".1"; }
};

// Notes that do not belong to the files are set aside under another name and
// never applied: the pair stays byte for byte as it is.
TEST_F(UndoNote, ANoteThatDoesNotFitIsSetAsideAndTheFilesStayAsTheyAre) {
  const std::string append11 = Note(600, 13260, 660, 14586, 11, kNoSlot, Slot("K11", "T11"));
  std::string bad_check = append11;
  bad_check[100] ^= 1;
  struct Case {
    const char* what;
    std::string note;
    int64_t sparse_size = 0;  // a note of this many bytes, its head only written
  };
  const Case cases[] = {
      {"one record, lengths of a smaller category", Note(60, 1326, 60, 1326, 1, Slot("A", "a"), Slot("B", "b"))},
      {"older layout, lengths of a smaller category", OldNote(60, 1326, 1, Slot("A", "a"))},
      {"older layout, lengths 0 and 1", OldNote(0, 1, 1)},
      {"rewrite of record 1 with neither version in the files", Note(600, 13260, 600, 13260, 1, Slot("alt", "a"), Slot("neu", "n"))},
      {"run of records that ended short of the files", Note(120, 2652, 180, 3978, 3)},
      {"run of records starting inside a record", Note(90, 2652, 90 + 60 * 4096, 2652 + 1326 * 4096, 3)},
      {"cut off", append11.substr(0, append11.size() / 2)},
      {"check does not match", bad_check},
      {"record number 2^62", Note(600, 13260, 600, 13260, int64_t(1) << 62, kNoSlot, kNoSlot)},
      {"older layout, record number 2^62", OldNote(600, 13260, int64_t(1) << 62, kNoSlot)},
      {"record number 0", Note(600, 13260, 600, 13260, 0, kNoSlot, kNoSlot)},
      {"negative length", Note(-60, 13260, 600, 13260, 1, kNoSlot, kNoSlot)},
      {"not a note", "Hallo"},
      {"rewrite whose text is no cut between its two versions", Note(600, 13260, 600, 13260, 10, Slot("K10", "T1Y"), Slot("K10", "T1Z"))},
      // The first layout has no check: its lengths may fit by chance.
      {"older layout, record 3 written over with the note's bytes", OldNote(600, 13260, 3, Slot("fremd", "x"))},
      {"older layout, an append that both files hold whole", OldNote(540, 11934, 10, kNoSlot)},
      {"4 GB", OldNote(600, 13260, 11), int64_t(4) << 30},
      {"30 GB", OldNote(600, 13260, 11), int64_t(30) << 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(3, 10);
    const std::string kw = Keywords(3), tx = Texts(3);
    WriteBytes(NotePath(), c.note);
    if (c.sparse_size) std::filesystem::resize_file(NotePath(), uintmax_t(c.sparse_size));
    {
      CategoryPair pair(dir.path, 3);
      EXPECT_EQ(pair.KeywordCount(), 10);
    }
    EXPECT_EQ(Keywords(3), kw);
    EXPECT_EQ(Texts(3), tx);
    EXPECT_FALSE(std::filesystem::exists(NotePath()));
    ASSERT_TRUE(std::filesystem::exists(AsidePath()));
    if (c.sparse_size)
      EXPECT_EQ(std::filesystem::file_size(AsidePath()), uintmax_t(c.sparse_size));
    else
      EXPECT_EQ(ReadBytes(AsidePath()), c.note);
    std::filesystem::remove(AsidePath());
  }
}

// A note whose write changed nothing (an empty one, made and never written;
// one of a write that had not begun) is removed, not set aside: the files
// stay as they are and nothing is left beside them.
TEST_F(UndoNote, ANoteThatChangedNothingIsRemoved) {
  Fill(3, 10);
  const std::string kw = Keywords(3), tx = Texts(3);
  const std::string slot3 = kw.substr(2 * kKeywordLength, kKeywordLength) + tx.substr(2 * kTextRecordLength, kTextRecordLength);
  struct Case {
    const char* what;
    std::string note;
  };
  const Case cases[] = {
      {"empty", ""},
      {"append not begun", Note(600, 13260, 660, 14586, 11, kNoSlot, Slot("K11", "T11"))},
      {"rewrite not begun", Note(600, 13260, 600, 13260, 3, slot3, Slot("neu", "n"))},
      {"older layout, rewrite not begun", OldNote(600, 13260, 3, slot3)},
      {"older layout, append not begun", OldNote(600, 13260, 11, kNoSlot)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(NotePath(), c.note);
    { CategoryPair pair(dir.path, 3); }
    EXPECT_EQ(Keywords(3), kw);
    EXPECT_EQ(Texts(3), tx);
    EXPECT_FALSE(std::filesystem::exists(NotePath()));
    EXPECT_FALSE(std::filesystem::exists(AsidePath()));
  }
}

// Notes set aside before are never replaced: the next one takes the first
// free name, past 99 as well.
TEST_F(UndoNote, ANoteSetAsideNeverReplacesAnEarlierOne) {
  Fill(3, 10);
  for (int i = 1; i <= 100; ++i) WriteBytes(NotePath() + "." + std::to_string(i), "alt " + std::to_string(i));
  WriteBytes(NotePath(), "Hallo");
  { CategoryPair pair(dir.path, 3); }
  for (int i = 1; i <= 100; ++i) EXPECT_EQ(ReadBytes(NotePath() + "." + std::to_string(i)), "alt " + std::to_string(i));
  EXPECT_EQ(ReadBytes(NotePath() + ".101"), "Hallo");
  EXPECT_FALSE(std::filesystem::exists(NotePath()));
}

// A write that cannot put its note on a full disk fails with 61 and leaves
// no note behind (an empty one would be found at every start).
TEST_F(UndoNote, AFullDiskLeavesNoEmptyNote) {
  TmpfsMount disk(256 * 1024);
  if (!disk.Ok()) GTEST_SKIP() << disk.Why();
  for (const char* name : {"KTLGCS.mer", "KTLGCT.mer"}) WriteBytes(disk.path + name, "");
  ASSERT_TRUE(disk.Fill(0)) << disk.FreeBlocks();
  CategoryPair pair(disk.path, 3);
  EXPECT_EQ(RunErrorOf([&] { pair.Append(MakeRecord("neu", {"Zeile"})); }), 61);
  pair.Close();
  EXPECT_FALSE(std::filesystem::exists(disk.path + "KTLGC.jnl"));
  EXPECT_EQ(ReadBytes(disk.path + "KTLGCS.mer"), "");
}

// Notes that fit the files are applied: the write they tell of is undone,
// or kept when it reached both files whole.
TEST_F(UndoNote, ANoteThatFitsIsAppliedToItsFiles) {
  const std::string k11 = KeywordBytes("K11"), t11 = PageBytes({"T11"});
  const std::string neu = Slot("neu", "n");
  struct Case {
    const char* what;
    int keywords, texts;            // the pair before the write
    std::string note;
    std::string kw_tail, tx_tail;   // what the write had added to each file
    int rewritten;                  // the keyword of this record holds "neu" (0: none)
    int want_keywords, want_texts;  // records of the pair afterwards (the ones it had, then appended)
  };
  const Case cases[] = {
      {"append cut off after the keyword", 10, 10, Note(600, 13260, 660, 14586, 11, kNoSlot, k11 + t11), k11, "", 0,
       10, 10},
      {"append that reached both files", 10, 10, Note(600, 13260, 660, 14586, 11, kNoSlot, k11 + t11), k11, t11, 0,
       11, 11},
      {"rewrite cut off after the keyword", 10, 10, Note(600, 13260, 600, 13260, 3, Slot("K3", "T3"), neu), "", "", 3,
       10, 10},
      {"older layout, append cut off", 10, 10, OldNote(600, 13260, 11, kNoSlot), k11, "", 0, 10, 10},
      {"run of records cut off", 10, 10, Note(600, 13260, 600 + 60 * 4096, 13260 + 1326 * 4096, 11),
       k11 + k11 + k11, t11 + t11, 0, 12, 12},
      {"older layout, run cut off", 10, 10, OldNote(600, 13260, 11), k11 + k11, t11, 0, 11, 11},
      {"older layout, run cut off, as its writer named it", 10, 10, OldNote(600, 13260, 0), k11 + k11, t11, 0, 11, 11},
      {"append cut off inside the text record (between two pages)", 10, 10,
       Note(600, 13260, 660, 14586, 11, kNoSlot, k11 + t11), k11, t11.substr(0, 354), 0, 10, 10},
      {"append cut off inside the keyword record", 10, 10, Note(600, 13260, 660, 14586, 11, kNoSlot, k11 + t11),
       k11.substr(0, 2), "", 0, 10, 10},
      {"padded append cut off", 2, 5, Note(120, 6630, 360, 7956, 6, kNoSlot, k11 + t11),
       std::string(3 * 60, '\0') + k11, "", 0, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(3, c.keywords, c.texts);
    const std::string kw = Keywords(3), tx = Texts(3);
    std::string kw_now = kw + c.kw_tail, tx_now = tx + c.tx_tail;
    if (c.rewritten) kw_now = Put(kw_now, c.rewritten, KeywordBytes("neu"));
    WriteBytes(KeywordFileName(dir.path, 3), kw_now);
    WriteBytes(TextFileName(dir.path, 3), tx_now);
    WriteBytes(NotePath(), c.note);
    { CategoryPair pair(dir.path, 3); }
    EXPECT_EQ(Keywords(3), c.rewritten ? kw : kw_now.substr(0, size_t(c.want_keywords) * kKeywordLength));
    EXPECT_EQ(Texts(3), tx_now.substr(0, size_t(c.want_texts) * kTextRecordLength));
    EXPECT_FALSE(std::filesystem::exists(NotePath()));
    EXPECT_FALSE(std::filesystem::exists(AsidePath()));
  }
}

// A power cut keeps each sector of a slot as it was or as written, and may
// keep a file's new length without the bytes it covers (they read as the
// zero bytes they were): such a write is taken back as a killed one is. A
// sector that is neither, or a length the write cannot leave, is no cut of
// the note's write: the note is set aside and the files stay.
TEST_F(UndoNote, AWriteTornByAPowerCutIsTakenBack) {
  const std::string new_kw = KeywordBytes("neu"), new_text(kTextRecordLength, 'N');
  // Bytes [from, to) of the text file written with the new slot of record n.
  auto written = [&](std::string tx, int64_t n, size_t from, size_t to) {
    const size_t start = size_t(n - 1) * kTextRecordLength;
    if (tx.size() < to) tx.resize(to, '\0');
    tx.replace(from, to - from, new_text.substr(from - start, to - from));
    return tx;
  };
  struct Case {
    const char* what;
    int records;  // in the pair before the write
    int64_t n;    // the record written (records + 1: an append)
    std::function<std::string(const std::string&)> texts;  // the text file the cut left, from the old one
    bool keyword_written;
    bool taken_back;  // else set aside
  };
  const Case cases[] = {
      {"append: the text file's new length reached the disk, its bytes did not", 10, 11,
       [](const std::string& tx) { return tx + std::string(kTextRecordLength, '\0'); }, true, true},
      {"append: the text file grown to the end of a page of zero bytes", 9, 10,
       [](const std::string& tx) { return tx + std::string(12288 - tx.size(), '\0'); }, true, true},
      {"append: the keyword alone, the text file grown by a written first sector", 10, 11,
       [&](const std::string& tx) { return written(tx, 11, tx.size(), 13312); }, true, true},
      {"rewrite: only the second sector of the text written", 10, 3,
       [&](const std::string& tx) { return written(tx, 3, 3072, 3584); }, true, true},
      {"rewrite: the first and last sectors written, the middle one not", 10, 3,
       [&](const std::string& tx) { return written(written(tx, 3, 2652, 3072), 3, 3584, 3978); }, false, true},
      {"rewrite: half a sector written", 10, 3, [&](const std::string& tx) { return written(tx, 3, 3072, 3300); },
       true, false},
      {"append: the text file longer than the write leaves it", 10, 11,
       [](const std::string& tx) { return tx + std::string(kTextRecordLength + 10, '\0'); }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(3, c.records);
    const std::string kw = Keywords(3), tx = Texts(3);
    const int64_t kw_before = int64_t(kw.size()), tx_before = int64_t(tx.size());
    const bool append = c.n > c.records;
    const std::string old_slot =
        append ? kNoSlot
               : kw.substr(size_t(c.n - 1) * kKeywordLength, kKeywordLength) +
                     tx.substr(size_t(c.n - 1) * kTextRecordLength, kTextRecordLength);
    const std::string note = Note(kw_before, tx_before, append ? kw_before + kKeywordLength : kw_before,
                                  append ? tx_before + kTextRecordLength : tx_before, c.n, old_slot, new_kw + new_text);
    const std::string kw_now = c.keyword_written ? Put(kw, c.n, new_kw) : kw, tx_now = c.texts(tx);
    WriteBytes(KeywordFileName(dir.path, 3), kw_now);
    WriteBytes(TextFileName(dir.path, 3), tx_now);
    WriteBytes(NotePath(), note);
    { CategoryPair pair(dir.path, 3); }
    EXPECT_EQ(Keywords(3), c.taken_back ? kw : kw_now);
    EXPECT_EQ(Texts(3), c.taken_back ? tx : tx_now);
    EXPECT_FALSE(std::filesystem::exists(NotePath()));
    EXPECT_EQ(std::filesystem::exists(AsidePath()), !c.taken_back);
    std::filesystem::remove(AsidePath());
  }
}

// On a read-only medium a note cannot be applied nor set aside: the pair is
// read as it is, and the note stays for a medium that can be written.
TEST_F(UndoNote, ANoteOnAReadOnlyMediumDoesNotStopReading) {
  TmpfsMount mount(1 << 20);
  if (!mount.Ok()) GTEST_SKIP() << mount.Why();
  const std::string note = Note(600, 13260, 660, 14586, 11, kNoSlot, Slot("K11", "T11"));
  std::string kw, tx;
  for (int i = 1; i <= 10; ++i) kw += KeywordBytes('K' + std::to_string(i)), tx += PageBytes({'T' + std::to_string(i)});
  kw += KeywordBytes("K11");  // the append cut off after the keyword
  WriteBytes(KeywordFileName(mount.path, 3), kw);
  WriteBytes(TextFileName(mount.path, 3), tx);
  WriteBytes(mount.path + "KTLGC.jnl", note);
  ASSERT_TRUE(mount.RemountReadOnly());
  RecordText rec;
  EXPECT_EQ(RunErrorOf([&] {
              CategoryPair pair(mount.path, 3);
              pair.Read(4, rec);
            }),
            0);
  EXPECT_EQ(rec.keyword, KeywordBytes("K4"));
  TestState().DataPath = mount.path;
  EXPECT_EQ(RunErrorOf([] { TestState().CountAllCategories(); }), 0);
  EXPECT_EQ(TestState().CategoryCount(3), 11);
  EXPECT_EQ(ReadBytes(mount.path + "KTLGC.jnl"), note);
  EXPECT_EQ(ReadBytes(KeywordFileName(mount.path, 3)), kw);
  // The program browses the category: its first record, no error box.
  RunResult run = RunMervik(mount.path, "key 3\n");
  EXPECT_TRUE(run.ScreenHas("K1")) << run.Row(4);
  EXPECT_FALSE(run.ScreenHas("FEHLER"));
  EXPECT_EQ(ReadBytes(mount.path + "KTLGC.jnl"), note);
}

// ---- new records on a damaged pair -------------------------------------------

// A pair whose files disagree (copied in by hand, cut off by another
// program): a new record goes after the last whole record of the longer
// file, the shorter one is filled up with blank records, nothing stored
// changes, and both files agree afterwards.
TEST_F(StoreTest, AppendOnADamagedPairOverwritesNothing) {
  struct Case {
    int keywords, texts;
  };
  for (const Case c : {Case{2, 5}, Case{5, 2}}) {
    SCOPED_TRACE(testing::Message() << c.keywords << " keyword and " << c.texts << " text records");
    Fill(3, c.keywords, c.texts);
    const std::string kw = Keywords(3), tx = Texts(3);
    const int longer = std::max(c.keywords, c.texts);
    {
      CategoryPair pair(dir.path, 3);
      EXPECT_EQ(pair.Append(MakeRecord("neu", {"Zeile"})), longer + 1);
      EXPECT_EQ(pair.KeywordCount(), longer + 1);
      EXPECT_EQ(pair.TextCount(), longer + 1);
      EXPECT_EQ(pair.Append(MakeRecord("noch", {"eine"})), longer + 2);
    }
    EXPECT_EQ(Keywords(3), kw + std::string(size_t(longer - c.keywords) * kKeywordLength, '\0') + KeywordBytes("neu") +
                               KeywordBytes("noch"));
    EXPECT_EQ(Texts(3), tx + std::string(size_t(longer - c.texts) * kTextRecordLength, '\0') + PageBytes({"Zeile"}) +
                            PageBytes({"eine"}));
    EXPECT_FALSE(std::filesystem::exists(dir.path + "KTLGC.jnl"));
  }
}

// A long run of records cut off by the end of its process (what stdio still
// held is lost): its note, renewed as the run grows, still fits the files,
// and the next opening keeps the records both files hold whole.
TEST_F(UndoNote, ALongRunCutOffIsCutBackToWholeRecords) {
  Fill(3, 10);
  const std::string kw = Keywords(3), tx = Texts(3);
  constexpr int kRun = 10000;
  const pid_t child = fork();
  if (child == 0) {
    PairAppender run(dir.path, 3);
    for (int i = 1; i <= kRun; ++i) run.Append(Numbered(i));
    _exit(0);  // no Finish, no destructor
  }
  int status = -1;
  waitpid(child, &status, 0);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(std::filesystem::exists(NotePath()));
  ASSERT_GT(Keywords(3).size(), kw.size() + 4096 * kKeywordLength) << "the run did not outgrow its first note";
  { CategoryPair pair(dir.path, 3); }
  EXPECT_FALSE(std::filesystem::exists(NotePath()));
  EXPECT_FALSE(std::filesystem::exists(AsidePath()));
  const std::string keywords = Keywords(3), texts = Texts(3);
  const size_t records = keywords.size() / kKeywordLength;
  ASSERT_EQ(keywords.size(), records * kKeywordLength);
  ASSERT_EQ(texts.size(), records * kTextRecordLength);
  ASSERT_GT(records, 10u);
  std::string want_kw = kw, want_tx = tx;
  for (size_t i = 1; i + 10 <= records; ++i) {
    want_kw += KeywordBytes('N' + std::to_string(i));
    want_tx += PageBytes({"Zeile " + std::to_string(i)});
  }
  EXPECT_TRUE(keywords == want_kw);
  EXPECT_TRUE(texts == want_tx);
}

// The appends of a run to two categories, cut off by the end of the process
// after both reached the disk: while the run's note is there, the next
// opening takes every append back; once it is gone (the commit was the last
// thing done), every append stays. Either way no note is left.
TEST_F(UndoNote, ARunOfAppendsToSeveralPairsStaysOrGoesAsOne) {
  for (const bool committed : {false, true}) {
    SCOPED_TRACE(committed ? "the run's note removed" : "the run's note there");
    Fill(1, 2);
    Fill(3, 10);
    const std::string kw1 = Keywords(1), kw3 = Keywords(3), tx1 = Texts(1), tx3 = Texts(3);
    const pid_t child = fork();
    if (child == 0) {
      AppendRun run(dir.path);
      for (int i = 1; i <= 5; ++i) run.Append(i % 2 ? 1 : 3, Numbered(i));
      run.Flush();
      _exit(0);  // no commit, no destructor
    }
    int status = -1;
    waitpid(child, &status, 0);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(std::filesystem::exists(dir.path + kRunNoteName));
    ASSERT_EQ(Keywords(1).size(), kw1.size() + 3 * kKeywordLength);
    if (committed) std::filesystem::remove(dir.path + kRunNoteName);
    ASSERT_TRUE(HasCutWrites(dir.path));
    UndoCutWrites(dir.path);
    EXPECT_FALSE(HasCutWrites(dir.path));
    for (const char* left : {".mervik.run", "KTLGA.jnl", "KTLGC.jnl", "KTLGA.jnl.1", "KTLGC.jnl.1"})
      EXPECT_FALSE(std::filesystem::exists(dir.path + left)) << left;
    if (committed) {
      EXPECT_TRUE(Keywords(1) == kw1 + KeywordBytes("N1") + KeywordBytes("N3") + KeywordBytes("N5"));
      EXPECT_TRUE(Texts(3) == tx3 + PageBytes({"Zeile 2"}) + PageBytes({"Zeile 4"}));
    } else {
      EXPECT_TRUE(Keywords(1) == kw1 && Texts(1) == tx1 && Keywords(3) == kw3 && Texts(3) == tx3);
    }
  }
}

// A new run first takes back a run left open; a pair's note of a run whose
// own note is gone (it committed) leaves the files as they are; a run's note
// with no pair's note beside it (the process ended before its first record)
// goes at the next start.
TEST_F(UndoNote, ARunsNoteAloneGoesAndANoteOfACommittedRunChangesNothing) {
  Fill(1, 2);
  const std::string kw1 = Keywords(1);
  const pid_t child = fork();
  if (child == 0) {
    AppendRun run(dir.path);
    run.Append(1, Numbered(1));
    run.Flush();
    _exit(0);
  }
  int status = -1;
  waitpid(child, &status, 0);
  ASSERT_EQ(status, 0);
  const std::string note = ReadBytes(dir.path + "KTLGA.jnl");
  const std::string grown_kw = Keywords(1), grown_tx = Texts(1);
  {
    AppendRun other(dir.path);
    other.Append(2, Numbered(9));
  }  // rolled back the first run (its note was there), then committed its own
  EXPECT_TRUE(Keywords(1) == kw1);
  EXPECT_EQ(Keywords(2), KeywordBytes("N9"));
  // The first run's pair note again, with no run's note: read as committed.
  WriteBytes(dir.path + "KTLGA.jnl", note);
  WriteBytes(KeywordFileName(dir.path, 1), grown_kw);
  WriteBytes(TextFileName(dir.path, 1), grown_tx);
  UndoCutWrites(dir.path);
  EXPECT_TRUE(Keywords(1) == grown_kw);
  EXPECT_FALSE(std::filesystem::exists(dir.path + "KTLGA.jnl"));
  WriteBytes(dir.path + kRunNoteName, "");
  ASSERT_TRUE(HasCutWrites(dir.path));
  UndoCutWrites(dir.path);
  EXPECT_FALSE(std::filesystem::exists(dir.path + kRunNoteName));
}

// ---- notes that do not belong to the files they lie beside -------------------

namespace {

// The files of a directory (no subdirectories), name -> bytes.
std::map<std::string, std::string> FilesOf(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().filename().string()] = ReadBytes(e.path().string());
  return files;
}

// Runs `work` in a child process that then ends at once (what `work` left
// open stays so, as a kill leaves it); its exit status.
int EndedThere(const std::function<void()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    work();
    _exit(0);
  }
  int status = -1;
  waitpid(child, &status, 0);
  return status;
}

void PutFiles(const std::string& dir, const std::map<std::string, std::string>& files, bool notes_only) {
  if (notes_only) {
    // The sync tool delivers the notes a while after the files it synced.
    const auto earlier = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(2);
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".mer") std::filesystem::last_write_time(e.path(), earlier);
  }
  for (const auto& [name, bytes] : files)
    if (!notes_only || name.ends_with(".jnl") || name == kRunNoteName) WriteBytes(dir + name, bytes);
}

}  // namespace

// An import into categories 1 and 3, and a copy of the directory taken in
// the middle of it. A sync tool that puts the copy's notes back over the
// committed import's files: a reader counts every record and changes
// nothing, and the next opening sets the notes aside and keeps the import
// whole. The copy's files with its notes (a kill at that moment) still take
// the whole import back; with one of the run's records changed since, the
// notes no longer prove them and are set aside.
TEST_F(UndoNote, NotesCopiedBackFromTheMiddleOfAnImportNeverCutIt) {
  const struct Moment {
    const char* what;
    int records, copied_after;
    bool blocks_written;  // some of the run's records were in the files when copied
  } moments[] = {
      {"a small import, copied before its records reached the files", 150, 150, false},
      {"a large import, copied after two blocks reached the files", 3000, 2600, true},
  };
  enum class Put { kNotesOverTheImport, kFilesAndNotes, kFilesChangedAndNotes };
  for (const Moment& m : moments) {
    for (const Put put : {Put::kNotesOverTheImport, Put::kFilesAndNotes, Put::kFilesChangedAndNotes}) {
      if (put == Put::kFilesChangedAndNotes && !m.blocks_written) continue;
      SCOPED_TRACE(testing::Message() << m.what << ", put back: " << int(put));
      std::filesystem::remove_all(dir.path);
      std::filesystem::create_directory(dir.path);
      Fill(1, 2);
      Fill(3, 3);
      const auto before = FilesOf(dir.path);
      std::map<std::string, std::string> copy;
      {
        AppendRun run(dir.path);
        for (int i = 1; i <= m.records; ++i) {
          run.Append(i % 3 ? 3 : 1, Numbered(i));
          if (i == m.copied_after) copy = FilesOf(dir.path);
        }
        run.Commit();
      }
      ASSERT_TRUE(copy.count(kRunNoteName) && copy.count("KTLGC.jnl"));
      const auto committed = FilesOf(dir.path);
      ASSERT_EQ(committed.at("KTLGCS.mer").size(), size_t(3 + m.records - m.records / 3) * kKeywordLength);
      if (put == Put::kFilesChangedAndNotes) {
        ASSERT_GT(copy.at("KTLGCS.mer").size(), 1000u * kKeywordLength) << "two blocks had not reached the files";
        copy.at("KTLGCS.mer")[5 * kKeywordLength] ^= 1;
      }
      PutFiles(dir.path, copy, put == Put::kNotesOverTheImport);
      const auto put_back = FilesOf(dir.path);
      const bool takes_back = put == Put::kFilesAndNotes;
      // Kept: what the files put back hold whole in both (all of it over the
      // committed import).
      auto kept = [&](int c, bool keywords) {
        const std::string stem = std::string(kBuiltInStems[c]);
        const std::string& kw = put_back.at(stem + "S.mer");
        const std::string& tx = put_back.at(stem + "T.mer");
        const size_t whole = std::min(kw.size() / kKeywordLength, tx.size() / kTextRecordLength);
        return keywords ? kw.substr(0, whole * kKeywordLength) : tx.substr(0, whole * kTextRecordLength);
      };
      int64_t counts[kCategories + 1];
      ReaderCounts(dir.path, counts);
      for (int c : {1, 3}) {
        const std::string stem = kBuiltInStems[c];
        EXPECT_EQ(counts[c], int64_t((takes_back ? before.at(stem + "S.mer") : kept(c, true)).size() / kKeywordLength))
            << c;
      }
      EXPECT_TRUE(FilesOf(dir.path) == put_back) << "the reader changed a file";
      UndoCutWrites(dir.path);  // the next program that writes
      const auto now = FilesOf(dir.path);
      EXPECT_FALSE(now.count(kRunNoteName) || now.count("KTLGA.jnl") || now.count("KTLGC.jnl"));
      for (int c : {1, 3}) {
        const std::string stem = kBuiltInStems[c];
        // The changed pair's note does not fit it: those files are not touched.
        const bool as_put = put == Put::kFilesChangedAndNotes && c == 3;
        for (const char* end : {"S.mer", "T.mer"}) {
          const std::string want = takes_back ? before.at(stem + end)
                                   : as_put   ? put_back.at(stem + end)
                                              : kept(c, end[0] == 'S');
          EXPECT_TRUE(now.at(stem + end) == want) << stem + end;
        }
      }
      // The run's note, kept aside, says why nothing was taken back.
      EXPECT_EQ(now.count(std::string(kRunNoteName) + ".1"), takes_back ? 0u : 1u);
    }
  }
}

// A run's note of the older layout proves nothing: over an open run it
// takes back no whole record (a torn one at the end goes) and is set aside
// with the run's note.
TEST_F(UndoNote, AnOlderRunNoteOfAnOpenRunKeepsTheWholeRecords) {
  Fill(3, 5);
  const std::string kw = Keywords(3), tx = Texts(3);
  WriteBytes(KeywordFileName(dir.path, 3), kw + KeywordBytes("neu"));
  WriteBytes(TextFileName(dir.path, 3), tx + PageBytes({"neu"}).substr(0, 700));
  std::string note = "MJN2" + Int8(2 * kKeywordLength) + Int8(2 * kTextRecordLength) +
                     Int8(2 * kKeywordLength + 4096 * kKeywordLength) +
                     Int8(2 * kTextRecordLength + 4096 * kTextRecordLength) + Int8(3) + Int8(77);
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(note.data()), uInt(note.size()));
  for (int i = 0; i < 4; ++i) note += char((crc >> (8 * i)) & 0xff);
  WriteBytes(NotePath(), note);
  std::string run = "MRN1" + Int8(77);
  const uLong run_crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(run.data()), uInt(run.size()));
  for (int i = 0; i < 4; ++i) run += char((run_crc >> (8 * i)) & 0xff);
  WriteBytes(dir.path + kRunNoteName, run);
  int64_t counts[kCategories + 1];
  ReaderCounts(dir.path, counts);
  EXPECT_EQ(counts[3], 5);
  UndoCutWrites(dir.path);
  EXPECT_TRUE(Keywords(3) == kw);
  EXPECT_TRUE(Texts(3) == tx);
  EXPECT_EQ(ReadBytes(AsidePath()), note);
  EXPECT_EQ(ReadBytes(dir.path + kRunNoteName + ".1"), run);
}

// A power cut in the middle of an import: the files may hold less than the
// blocks the run's note says it had written (they reach the disk at the
// commit). From an earlier boot of this machine that is taken back whole;
// in the same boot no kill leaves it, so the note proves nothing and no
// whole record goes.
TEST_F(UndoNote, FilesShorterThanTheNoteSaysAreTakenBackOnlyAfterARestart) {
  for (const bool restarted : {true, false}) {
    SCOPED_TRACE(restarted ? "written before the machine started" : "written in this boot");
    std::filesystem::remove_all(dir.path);
    std::filesystem::create_directory(dir.path);
    Fill(3, 3);
    const std::string kw = Keywords(3), tx = Texts(3);
    ASSERT_EQ(EndedThere([&] {
                auto& run = *new AppendRun(dir.path);  // never committed
                for (int i = 1; i <= 2000; ++i) run.Append(3, Numbered(i));
              }),
              0);
    ASSERT_GT(Keywords(3).size(), 1000u * kKeywordLength) << "no two blocks reached the files";
    // What reached the disk before the cut: 100 of the run's records.
    std::filesystem::resize_file(KeywordFileName(dir.path, 3), kw.size() + 100 * kKeywordLength);
    std::filesystem::resize_file(TextFileName(dir.path, 3), tx.size() + 100 * kTextRecordLength);
    if (restarted) {
      std::string note = ReadBytes(NotePath());
      ASSERT_EQ(note.size(), 104u);
      note[4 + 11 * 8] ^= 1;  // another boot's id
      note.resize(100);
      const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(note.data()), uInt(note.size()));
      for (int i = 0; i < 4; ++i) note += char((crc >> (8 * i)) & 0xff);
      WriteBytes(NotePath(), note);
    }
    int64_t counts[kCategories + 1];
    ReaderCounts(dir.path, counts);
    EXPECT_EQ(counts[3], restarted ? 3 : 103);
    UndoCutWrites(dir.path);
    EXPECT_EQ(Keywords(3).size() / kKeywordLength, restarted ? 3u : 103u);
    EXPECT_EQ(Texts(3).size() / kTextRecordLength, restarted ? 3u : 103u);
    EXPECT_EQ(std::filesystem::exists(dir.path + kRunNoteName + ".1"), !restarted);
    EXPECT_FALSE(std::filesystem::exists(dir.path + kRunNoteName));
  }
}

// A kill between making a pair's note and writing it leaves it empty: that
// pair wrote nothing, and the run's other pairs are taken back as usual.
TEST_F(UndoNote, AnEmptyNoteOfARunsPairCastsNoDoubtOnTheRun) {
  Fill(1, 2);
  Fill(3, 3);
  const std::string kw1 = Keywords(1), tx1 = Texts(1);
  ASSERT_EQ(EndedThere([&] {
              auto& run = *new AppendRun(dir.path);  // never committed
              for (int i = 1; i <= 3; ++i) run.Append(1, Numbered(i));
              run.Flush();
            }),
            0);
  ASSERT_GT(Keywords(1).size(), kw1.size());
  WriteBytes(dir.path + "KTLGC.jnl", "");  // the next pair's note, made and not yet written
  UndoCutWrites(dir.path);
  EXPECT_TRUE(Keywords(1) == kw1 && Texts(1) == tx1);
  for (const char* left : {".mervik.run", ".mervik.run.1", "KTLGA.jnl", "KTLGA.jnl.1", "KTLGC.jnl", "KTLGC.jnl.1"})
    EXPECT_FALSE(std::filesystem::exists(dir.path + left)) << left;
}
