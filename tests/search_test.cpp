// The text search's matching core, the scan over the category files and
// the memo file format.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <sys/stat.h>

#include <sched.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <fstream>
#include <optional>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/run_error.h"
#include "deadline.h"
#include "dos/dos.h"
#include "frame/frame.h"
#include "globals.h"
#include "mounts.h"
#include "run_error_of.h"
#include "harness.h"
#include "records.h"
#include "search/match.h"
#include "search/search.h"
#include "search/engine.h"
#include "store/titles.h"
#include "text/cp437.h"
#include "ui/state.h"

#if defined(__SANITIZE_ADDRESS__)
#define ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZED 1
#endif
#endif

namespace {

bool Hits(const std::string& input, const TestRecord& r) {
  const std::string k = KeywordBytes(r), t = TextBytes(r);
  return SearchPlan::FromInput(Cp(input)).Hits(k.data(), t.data());
}

struct MatchCase {
  std::string input;
  TestRecord record;
  bool hit;
};

TEST(SearchMatch, TableOfTermsAndRecords) {
  const MatchCase cases[] = {
      {"kuchen", {"Apfelkuchen", {}}, true},
      {"kuchen", {"Rezept", {{2, "Ein KUCHEN ohne Eier"}}}, true},
      {"kuchen", {"Rezept", {{1, "Marmorkuchen"}}}, true},
      {"kuchen", {"Rezept", {{1, "Kuche"}}}, false},
      {"küche", {"Rezept", {{4, "für die KÜCHE"}}}, true},
      {"KÜCHE", {"küchenschrank", {}}, true},
      {"café", {"CAFÉ AU LAIT", {}}, true},
      {"STRAßE", {"Adresse", {{1, "Lange straße 4"}}}, true},
      {"strasse", {"Adresse", {{1, "Lange Straße 4"}}}, false},
      // blanks of the input are dropped, blanks of the text are not
      {"Apfel kuchen", {"Apfelkuchen", {}}, true},
      {"Apfel kuchen", {"Rezept", {{1, "Apfel kuchen"}}}, false},
      {" kuchen ", {"Apfelkuchen", {}}, true},
      // AND search: both terms, anywhere, also in the same line
      {"Mehl+Zucker", {"Mehl", {{2, "und Zucker"}}}, true},
      {"Mehl+Zucker", {"Rezept", {{3, "Mehl, Zucker"}}}, true},
      {"Mehl+Zucker", {"Zucker", {{16, "Mehl"}}}, false},
      {"Mehl+Zucker", {"Rezept", {{1, "nur Mehl"}}}, false},
      {"Mehl+Zucker", {"Rezept", {{1, "nur Zucker"}}}, false},
      {"Mehl + Zucker", {"Rezept", {{5, "mehl"}, {6, "ZUCKER"}}}, true},
      // an empty half matches every record: Mehl+ and +Mehl are Mehl
      {"Mehl+", {"Brot", {{9, "Roggenmehl"}}}, true},
      {"Mehl+", {"Brot", {{9, "Roggen"}}}, false},
      {"+Mehl", {"Brot", {{9, "Roggenmehl"}}}, true},
      {"+Mehl", {"Brot", {{9, "Roggen"}}}, false},
      // further "+" belong to the second term
      {"a+b+c", {"A", {{1, "B+C"}}}, true},
      {"a+b+c", {"A", {{1, "B C"}}}, false},
      // shorter than 3 characters: searched as typed
      {"a+", {"Notiz", {{1, "Note A+"}}}, true},
      {"a+", {"Notiz", {{1, "Note A"}}}, false},
      {"+", {"Notiz", {{1, "1+1"}}}, true},
      {"+", {"Notiz", {{1, "1-1"}}}, false},
      // only lines 1 to 15 are searched
      {"rhabarber", {"Rezept", {{15, "Rhabarber"}}}, true},
      {"rhabarber", {"Rezept", {{16, "Rhabarber"}}}, false},
      {"rhabarber", {"Rezept", {{17, "Rhabarber"}}}, false},
      // a word never runs across the end of a line
      {"kuchen", {"Rezept", {{1, std::string(74, 'x') + "KUCH"}, {2, "EN"}}}, false},
      {"kuchen", {"Rezept", {{1, std::string(72, 'x') + "KUCHEN"}}}, true},
      // zero bytes in the stored text take part like any other character
      {"apfelkuchen", {std::string("Apfel") + '\0' + "kuchen", {}}, false},
      // blanks only: the empty term finds every record
      {"   ", {"", {}}, true},
      {"", {"", {}}, true},
      // a term as long as the keyword, and longer than a line
      {std::string(60, 'q'), {std::string(60, 'Q'), {}}, true},
  };
  for (const MatchCase& c : cases) {
    for (char fill : {'\0', ' '}) {
      TestRecord r = c.record;
      r.fill = fill;
      EXPECT_EQ(Hits(c.input, r), c.hit)
          << "input \"" << c.input << "\", keyword \"" << c.record.keyword << "\", fill "
          << int(fill);
    }
  }
}

TEST(SearchMatch, PlanSplitsAtTheFirstPlusOfTheCompactInput) {
  struct {
    const char* input;
    bool both;
    const char* first;
    const char* second;
  } cases[] = {
      {"mehl+zucker", true, "MEHL", "ZUCKER"},
      {"Mehl + Zucker", true, "MEHL", "ZUCKER"},
      {"a+b+c", true, "A", "B+C"},
      {"+ab", true, "", "AB"},
      {"ab+", true, "AB", ""},
      {"+++", true, "", "++"},
      {"a+", false, "A+", ""},
      {" a + ", false, "A+", ""},
      {"++", false, "++", ""},
      {"Grüße", false, "GRÜßE", ""},
  };
  for (const auto& c : cases) {
    SearchPlan plan = SearchPlan::FromInput(Cp(c.input));
    EXPECT_EQ(plan.both, c.both) << c.input;
    EXPECT_EQ(plan.first.Text(), Cp(c.first)) << c.input;
    if (c.both) {
      EXPECT_EQ(plan.second.Text(), Cp(c.second)) << c.input;
    }
  }
}

TEST(SearchMatch, FindAgreesWithAPlainSearchOfTheFoldedText) {
  // Many texts over a small alphabet of common and rare letters, their
  // small forms, ß, blank and byte 0, so that matches overlap, repeat and
  // sit at every offset of the 32- and 16-byte steps and of the tail, and
  // the bytes the filter probes lie anywhere in the term.
  const std::string alphabet = Cp("aAäÄbBßqQeE") + std::string(" \0", 2);
  std::mt19937 rng(7);
  auto pick = [&](size_t n) {
    std::string t;
    for (size_t i = 0; i < n; ++i) t += alphabet[rng() % alphabet.size()];
    return t;
  };
  for (int round = 0; round < 2000; ++round) {
    const std::string pattern = pick(1 + rng() % (round % 4 == 0 ? 14 : 5));
    const std::string text = pick(rng() % 300);
    const FoldedTerm term(pattern);
    const std::string folded = UpperCase(text), wanted = UpperCase(pattern);
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t from = 0; from <= text.size(); from += 1 + rng() % 7) {
      const size_t expected = folded.find(wanted, from);
      const size_t found = term.Find(s, text.size(), from);
      ASSERT_EQ(found, expected == std::string::npos ? FoldedTerm::npos : expected)
          << "round " << round << " from " << from;
    }
  }
}

// Where a hit is: the decision and the first searched line that holds a
// term, against a line-by-line look at every field.
TEST(SearchMatch, HitLineIsTheFirstSearchedLineHoldingATerm) {
  const char* words[] = {"mehl", "MEHL", "zucker", "zu", "Quark", "me", "hl"};
  std::mt19937 rng(11);
  for (const char* input : {"mehl", "mehl+zucker", "zucker+mehl", "quark+"}) {
    const SearchPlan plan = SearchPlan::FromInput(input);
    std::string texts, keywords;
    for (int round = 0; round < 400; ++round) {
      std::string keyword(kKeywordLength, ' '), text(kTextRecordLength, '\0');
      if (rng() % 3 == 0) keyword.replace(0, 6, words[rng() % 7]);
      for (int k = int(rng() % 4); k > 0; --k) {
        // Some words run over the end of a line, which holds no match.
        const std::string w = words[rng() % 7];
        const size_t at = size_t(rng() % kTextRecordLength);
        text.replace(at, std::min(w.size(), text.size() - at), w.substr(0, text.size() - at));
      }
      auto holds = [&](const char* field, size_t n) {
        return plan.first.In(field, n) || (plan.both && plan.second.In(field, n));
      };
      int expected_line = 0;
      for (int l = kSearchedLines; l >= 1; --l)
        if (holds(text.data() + size_t(l - 1) * kLineLength, kLineLength)) expected_line = l;
      const int mask = plan.KeywordMask(keyword.data());
      const bool hit = plan.Hits(keyword.data(), text.data());
      ASSERT_EQ(plan.HitLine(mask, text.data()), hit ? expected_line : -1) << input << ", round " << round;
      texts += text;
      keywords += keyword;
    }
    // The same records looked at in one pass over all of them.
    const int64_t n = int64_t(keywords.size() / kKeywordLength);
    std::vector<uint8_t> lines(size_t(n) + 1, 99), fields(size_t(n) + 1, 99);
    plan.first.FirstLines(texts.data(), n, kTextRecordLength, kSearchedLines, kLineLength, lines.data());
    plan.first.FirstLines(keywords.data(), n, kKeywordLength, 1, kKeywordLength, fields.data());
    for (int64_t r = 0; r < n; ++r) {
      ASSERT_EQ(lines[size_t(r)], plan.first.FirstLine(texts.data() + r * kTextRecordLength, kSearchedLines, kLineLength))
          << input << ", record " << r;
      ASSERT_EQ(fields[size_t(r)] != 0, plan.first.In(keywords.data() + r * kKeywordLength, kKeywordLength)) << r;
    }
    EXPECT_EQ(lines[size_t(n)], 99);  // nothing written beyond
  }
}

// ---- the scan over the data directory -------------------------------------

class SearchFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTestState();
    TestState().DataPath = dir_.path;
    for (int i = 0; i < 16; ++i) TestState().TitleTable[i] = Cp(kBuiltInTitles[i]);
  }

  void WriteCategory(int c, const std::vector<TestRecord>& records, bool text_file = true) {
    WriteTestCategory(dir_.path, c, records, text_file);
    TestState().SetCategoryCount(c, static_cast<int64_t>(records.size()));
  }

  std::vector<std::pair<int, int>> Found() const {
    std::vector<std::pair<int, int>> f;
    for (int k = 1; k <= hits_.Count(); ++k) f.emplace_back(hits_.At(k).category, hits_.At(k).target_record);
    return f;
  }

  // The window's search of the data directory, as TextSearch runs it.
  HitList Collect(const std::string& input, int scope) const {
    return CollectHits(SearchPlan::FromInput(input), scope, ScanData{TestState().DataPath, TestState().CategoryCounts(), TestState().TitleTable});
  }

  TempDir dir_;
  HitList hits_;
};

TEST_F(SearchFiles, HitsComeInCategoryAndRecordOrderEachOnce) {
  WriteCategory(3, {{"Kuchen", {{1, "Kuchen"}, {2, "kuchen"}}}, {"Brot", {}}, {"Torte", {{7, "Käsekuchen"}}}});
  WriteCategory(1, {{"Suppe", {}}, {"Apfelkuchen", {}}});
  WriteCategory(10, {{"Notiz", {{15, "Kuchen backen"}}}});
  hits_ = Collect("kuchen", 15);
  EXPECT_EQ(Found(), (std::vector<std::pair<int, int>>{{1, 2}, {3, 1}, {3, 3}, {10, 1}}));
  EXPECT_EQ(hits_.Count(), 4);
  // the fields of a hit: title of the time, the keyword exactly as read
  const std::string title = TestState().TitleTable[1];
  TestState().TitleTable[1] = "später";
  EXPECT_EQ(hits_.At(1).title, title);
  EXPECT_EQ(hits_.At(1).record_no, 2);
  EXPECT_EQ(hits_.At(1).keyword, KeywordBytes({"Apfelkuchen", {}}));
  EXPECT_EQ(hits_.At(3).keyword, KeywordBytes({"Torte", {}}));
}

TEST_F(SearchFiles, ScopeOfOneCategoryAndMissingFilesSkipped) {
  WriteCategory(2, {{"Kuchen", {}}});
  WriteCategory(4, {{"Kuchen", {}}}, /*text_file=*/false);  // no text file: skipped
  TestState().SetCategoryCount(5, 3);                                       // counted, but no files
  WriteCategory(6, {{"Kuchen", {}}});
  hits_ = Collect("kuchen", 15);
  EXPECT_EQ(Found(), (std::vector<std::pair<int, int>>{{2, 1}, {6, 1}}));
  hits_ = Collect("kuchen", 6);
  EXPECT_EQ(Found(), (std::vector<std::pair<int, int>>{{6, 1}}));
  hits_ = Collect("kuchen", 4);
  EXPECT_EQ(hits_.Count(), 0);
}

TEST_F(SearchFiles, RecordsAcrossReadBlocksAndTheCountAsLimit) {
  // More records than one read block; hits at the block edges, some found
  // by keyword only (their texts are not read), some by text only.
  std::vector<TestRecord> records(300, TestRecord{"Eintrag", {{1, "nichts"}}});
  const std::vector<int> by_text = {1, 128, 129, 256, 257};
  const std::vector<int> by_keyword = {2, 127, 130, 299};
  for (int r : by_text) records[r - 1].lines = {{3, "mit Zimt"}};
  for (int r : by_keyword) records[r - 1].keyword = "Zimtstern";
  records[299].lines = {{2, "Zimt"}};
  WriteCategory(7, records);
  TestState().SetCategoryCount(7, 299.5f);   // a fractional count: record 300 is not read
  hits_ = Collect("zimt", 7);
  std::vector<std::pair<int, int>> expected;
  for (int r : {1, 2, 127, 128, 129, 130, 256, 257, 299}) expected.emplace_back(7, r);
  EXPECT_EQ(Found(), expected);
  // AND: keyword decides one half, the text the other
  hits_ = Collect("zimtstern+nichts", 7);
  expected.clear();
  for (int r : {2, 127, 130, 299}) expected.emplace_back(7, r);
  EXPECT_EQ(Found(), expected);
}

// ---- the scan on several workers against a plain one ---------------------

// Records over a few words, the searched ones planted in keywords and at
// every line (16 and 17 are not searched), some categories cut short or
// without their text file, so that hits sit at the ends of read pieces.
class SearchWorkersDiffer : public SearchFiles, public ::testing::WithParamInterface<int> {
 protected:
  void Fill(std::mt19937& rng) {
    const char* words[] = {"Mehl", "mehl", "Zucker", "ZUCK", "Zimt", "Quark", "und", "Hefe", "Salz", ""};
    auto word = [&] { return std::string(words[rng() % std::size(words)]); };
    const int sizes[kCategories + 1] = {0, 700, 1, 0, 256, 257, 3, 513, 0, 90, 1100};
    for (int c = 1; c <= kCategories; ++c) {
      if (c == 3 || c == 8) continue;   // no files
      std::vector<TestRecord> records(size_t(sizes[c]));
      for (TestRecord& r : records) {
        r.keyword = word() + " " + word();
        r.fill = rng() % 2 ? ' ' : '\0';
        for (int l = 1 + int(rng() % 4); l > 0; --l) r.lines[1 + int(rng() % kLines)] = word() + " " + word() + " " + word();
      }
      WriteCategory(c, records, /*text_file=*/c != 6);
    }
    // A text file shorter than its keyword file: the missing texts read as zero bytes.
    const std::string text = TextFileName(dir_.path, 10);
    ASSERT_EQ(truncate(text.c_str(), off_t(kTextRecordLength) * 1000 + 77), 0);
  }

  // The plain search: record by record, in category and record order.
  std::vector<std::tuple<int, int, std::string>> Reference(const SearchPlan& plan, const int64_t* counts) const {
    std::vector<std::tuple<int, int, std::string>> hits;
    for (int c = 1; c <= kCategories; ++c) {
      if (!FileExists(KeywordFileName(dir_.path, c)) || !FileExists(TextFileName(dir_.path, c))) continue;
      RecordFile keywords(KeywordFileName(dir_.path, c), kKeywordLength, true);
      RecordFile texts(TextFileName(dir_.path, c), kTextRecordLength, true);
      const int64_t count = counts ? counts[c] : keywords.Length() / kKeywordLength;
      std::string k(kKeywordLength, '\0'), t(kTextRecordLength, '\0');
      for (int r = 1; r <= count; ++r) {
        keywords.Read(r, k.data());
        texts.Read(r, t.data());
        if (plan.Hits(k.data(), t.data())) hits.emplace_back(c, r, k);
      }
    }
    return hits;
  }
};

TEST_P(SearchWorkersDiffer, SameHitsInTheSameOrderAndTheSameMemo) {
  std::mt19937 rng(20261225);
  Fill(rng);
  const int64_t counts[kCategories + 1] = {0, 650, 1, 0, 256, 2000, 3, 513, 0, 90, 1100};
  const char* inputs[] = {"mehl", "zucker", "mehl+zucker", "zimt+", "+und", "quark hefe", "nirgends", " "};
  for (const char* input : inputs) {
    for (const int64_t* c : {static_cast<const int64_t*>(nullptr), counts}) {
      // The scan's own pieces, and pieces of a few records, so that the
      // workers hand on many pieces out of turn and the ring goes round.
      for (const int64_t piece : {int64_t(0), int64_t(7)}) {
        SCOPED_TRACE(std::string(input) + (c ? " with counts" : " whole files") + ", pieces " + std::to_string(piece));
        const SearchPlan plan = SearchPlan::FromInput(input);
        std::vector<std::tuple<int, int, std::string>> found;
        const HitList hits = ScanHits(plan, 15, ScanData{dir_.path, c, TestState().TitleTable, GetParam(), piece});
        for (int k = 1; k <= hits.Count(); ++k)
          found.emplace_back(hits.At(k).category, hits.At(k).record_no, std::string(hits.At(k).keyword));
        EXPECT_EQ(found, Reference(plan, c));
      }
    }
  }
  // The window's search on as many workers: the same hits, and the memo
  // written as they come holds the bytes of the memo of the whole list.
  for (int c = 1; c <= kCategories; ++c) TestState().SetCategoryCount(c, counts[c]);
  ScopedEnv threads("MERVIK_THREADS", std::to_string(GetParam()));
  for (const char* input : {"mehl", "mehl+zucker"}) {
    SCOPED_TRACE(input);
    const std::string term = UpperCase(Cp(input));
    const std::string memo = dir_.path + "O.tmp", whole = dir_.path + "whole.tmp";
    int memo_error = -1;
    hits_ = CollectHits(SearchPlan::FromInput(input), 15, ScanData{TestState().DataPath, TestState().CategoryCounts(), TestState().TitleTable}, term, memo,
                        &memo_error);
    EXPECT_EQ(memo_error, 0);
    const HitList plain = ScanHits(SearchPlan::FromInput(input), 15, ScanData{dir_.path, TestState().CategoryCounts(), TestState().TitleTable, 1});
    ASSERT_EQ(hits_.Count(), plain.Count());
    for (int k = 1; k <= hits_.Count(); ++k) {
      ASSERT_EQ(std::make_tuple(hits_.At(k).category, hits_.At(k).record_no, std::string(hits_.At(k).keyword)),
                std::make_tuple(plain.At(k).category, plain.At(k).record_no, std::string(plain.At(k).keyword)))
          << "hit " << k;
    }
    WriteMemoFile(whole, term, plain);
    EXPECT_EQ(ReadBytes(memo), ReadBytes(whole));
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, SearchWorkersDiffer, ::testing::Values(1, 2, 13),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Workers"; });

// The memo written as the hits come, begun before the count is known: the
// same bytes whether the count foretold from the first hits was right, too
// small or too large, on one worker or many.
TEST_F(SearchFiles, AMemoBegunEarlyHoldsTheBytesOfTheWholeList) {
  std::vector<TestRecord> records(300, TestRecord{"Eintrag", {{1, "Salz"}}, '\0'});
  // A few hits at the start and many at the end: the first ones foretell
  // a count of another number of digits.
  for (int r : {0, 1, 2}) records[size_t(r)].lines[2] = "Mehl";
  for (int r = 250; r < 300; ++r) records[size_t(r)].lines[3] = "MEHL";
  WriteCategory(2, records);
  std::vector<TestRecord> even(300, TestRecord{"Zwei", {}, ' '});
  for (int r = 0; r < 300; r += 2) even[size_t(r)].keyword = "Mehlspeise";
  WriteCategory(5, even);
  for (const int scope : {2, 5, 15}) {
    for (const int workers : {1, 3}) {
      for (const size_t pending : {size_t(1), size_t(500), size_t(1) << 20}) {
        SCOPED_TRACE("scope " + std::to_string(scope) + ", " + std::to_string(workers) + " workers, " +
                     std::to_string(pending) + " bytes in memory");
        const std::string term = UpperCase(Cp("mehl"));
        const std::string memo = dir_.path + "O.tmp", whole = dir_.path + "whole.tmp";
        const SearchPlan plan = SearchPlan::FromInput("mehl");
        const ScanData data{dir_.path, TestState().CategoryCounts(), TestState().TitleTable, workers, 7};
        MemoWriter writer(memo, term, TestState().TitleTable, TestState().CategoryCounts(), scope, pending);
        ScanHits(plan, scope, data, writer);
        writer.Commit();
        WriteMemoFile(whole, term, ScanHits(plan, scope, data));
        EXPECT_EQ(ReadBytes(memo), ReadBytes(whole));
        EXPECT_NE(access((dir_.path + ".O.tmp.new-" + std::to_string(getpid())).c_str(), F_OK), 0);
      }
    }
  }
}

TEST(SearchWorkerCount, SettingOrCores) {
  struct {
    const char* setting;
    unsigned cores;
    int workers;
  } cases[] = {
      {nullptr, 15, 15}, {"", 8, 8}, {"1", 15, 1}, {"4", 2, 4}, {"256", 1, 256},
      {"0", 6, 6}, {"257", 6, 6}, {"-3", 6, 6}, {"4x", 6, 6}, {"zwei", 3, 3}, {nullptr, 0, 1}, {nullptr, 1000, 256},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SearchWorkers(c.setting, c.cores), c.workers) << (c.setting ? c.setting : "unset") << ", " << c.cores;
}

TEST(SearchWorkerCount, CpuQuotaAndAffinity) {
  struct {
    const char* cpu_max;
    int cpus;
  } cases[] = {
      {"max 100000", 0}, {"200000 100000", 2}, {"150000 100000", 2}, {"50000 100000", 1}, {"100000 100000", 1},
      {"1500000 100000", 15}, {"", 0}, {"max", 0}, {"x 100000", 0}, {"100000 0", 0}, {"-5 100000", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CpusOfQuota(c.cpu_max), c.cpus) << c.cpu_max;
  // One CPU in the mask: one worker, whatever the machine has.
  std::thread([] {
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &one);
        break;
      }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(UsableCpus(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(UsableCpus() >= 1 && UsableCpus() <= CPU_COUNT(&all), true);
  }).join();
}

// A worker that stops in its first piece (descheduled, say) holds up the
// handing on, not the scanning: the others scan every other piece
// meanwhile, and the hits still come in order.
TEST_F(SearchFiles, AStalledWorkerDoesNotStopTheOthers) {
  std::vector<TestRecord> records(600, TestRecord{"Eintrag", {{2, "Mehl und Zucker"}}});
  WriteCategory(4, records);
  constexpr int64_t kPiece = 10;
  const int pieces = 60;
  struct Sink : HitSink {
    void Prepare(HitBlock& block, size_t) const override {
      std::unique_lock<std::mutex> lock(mutex);
      if (block.records.front() == 1) {
        // The first piece waits until all the others are scanned.
        all_others.wait_for(lock, std::chrono::seconds(30), [&] { return prepared == pieces - 1; });
        stalled_saw = prepared;
      } else {
        ++prepared;
        all_others.notify_all();
      }
    }
    void Take(const HitBlock& block) override {
      for (int64_t r : block.records) EXPECT_EQ(r, ++last);
    }
    int pieces = 0;
    mutable std::mutex mutex;
    mutable std::condition_variable all_others;
    mutable int prepared = 0, stalled_saw = -1;
    int64_t last = 0;
  } sink;
  sink.pieces = pieces;
  ScanHits(SearchPlan::FromInput("mehl"), 4, ScanData{dir_.path, nullptr, nullptr, 4, kPiece}, sink);
  EXPECT_EQ(sink.stalled_saw, pieces - 1);
  EXPECT_EQ(sink.last, 600);
}

// A scan begun while another has the process's scanning threads (here from
// within the other's hand-over) runs on threads of its own; both find their
// hits in order.
TEST_F(SearchFiles, AScanBesideAnotherHasThreadsOfItsOwn) {
  std::vector<TestRecord> records(3000, TestRecord{"Eintrag", {{2, "Salz"}}});
  for (size_t r = 0; r < records.size(); r += 3) records[r].lines[4] = "Mehl";
  WriteCategory(4, records);
  const auto hits = [](const HitList& list) {
    std::vector<int64_t> r;
    for (int k = 1; k <= list.Count(); ++k) r.push_back(list.At(k).record_no);
    return r;
  };
  const std::vector<int64_t> plain = hits(ScanHits(SearchPlan::FromInput("mehl"), 4, ScanData{dir_.path, nullptr, nullptr, 1}));
  ASSERT_EQ(plain.size(), 1000u);
  struct Sink : HitSink {
    explicit Sink(DataDir d) : dir(std::move(d)) {}
    void Take(const HitBlock& block) override {
      records.insert(records.end(), block.records.begin(), block.records.end());
      if (!ran)
        std::thread([&] { inner = ScanHits(SearchPlan::FromInput("mehl"), 4, ScanData{dir, nullptr, nullptr, 3, 16}); }).join();
      ran = true;
    }
    const DataDir dir;
    std::vector<int64_t> records;
    HitList inner;
    bool ran = false;
  } sink(dir_.path);
  ScanHits(SearchPlan::FromInput("mehl"), 4, ScanData{dir_.path, nullptr, nullptr, 4, 16}, sink);
  EXPECT_EQ(sink.records, plain);
  EXPECT_EQ(hits(sink.inner), plain);
}

// The scanning threads stay for the next scan and take no signals, so that
// a signal meant for the program (SIGTERM, say) interrupts its own waits.
TEST_F(SearchFiles, TheScanningThreadsStayAndTakeNoSignals) {
  WriteCategory(4, std::vector<TestRecord>(2000, TestRecord{"Eintrag", {{2, "Mehl"}}}));
  auto scanning = [] {
    std::vector<std::string> blocked;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name != "mervik-scan") continue;
      std::ifstream status(task.path() / "status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0) blocked.push_back(line.substr(line.find_first_not_of(" \t", 7)));
    }
    return blocked;
  };
  ScanHits(SearchPlan::FromInput("mehl"), 4, ScanData{dir_.path, nullptr, nullptr, 4, 16});
  const std::vector<std::string> after_one = scanning();
  ASSERT_GE(after_one.size(), 3u);
  ScanHits(SearchPlan::FromInput("mehl"), 4, ScanData{dir_.path, nullptr, nullptr, 4, 16});
  EXPECT_EQ(scanning().size(), after_one.size());   // the same threads again
  for (const std::string& mask : after_one) {
    const unsigned long long bits = std::stoull(mask, nullptr, 16);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGCHLD, SIGPIPE})
      EXPECT_TRUE(bits & (1ull << (sig - 1))) << "signal " << sig << " in " << mask;
  }
}

// A piece that cannot be read fails the scan with the error a single
// thread meets, on any number of workers; the hits before it were handed on.
TEST_F(SearchFiles, AReadErrorOfAnyWorkerReachesTheCaller) {
  const TempDir& dir = dir_;
  const std::vector<TestRecord> records(2000, TestRecord{"Eintrag", {{1, "Mehl"}}});
  WriteTestCategory(dir.path, 2, records);
  WriteTestCategory(dir.path, 7, records);
  // A text file that opens but cannot be read: every read of it fails.
  WriteTestCategory(dir.path, 5, records, /*text_file=*/false);
  ASSERT_EQ(symlink("/proc/self/mem", TextFileName(dir.path, 5).c_str()), 0);
  struct Counter : HitSink {
    void Take(const HitBlock& block) override {
      for (int r : block.records) EXPECT_EQ(r, ++last[block.category]);
    }
    int last[kCategories + 1] = {};
  };
  const int single = RunErrorOf([&] {
    Counter none;
    ScanHits(SearchPlan::FromInput("mehl"), 15, ScanData{dir.path, nullptr, nullptr, 1}, none);
  });
  ASSERT_NE(single, 0);
  for (int workers : {1, 2, 13}) {
    SCOPED_TRACE(workers);
    Counter counter;
    EXPECT_EQ(RunErrorOf([&] { ScanHits(SearchPlan::FromInput("mehl"), 15, ScanData{dir.path, nullptr, nullptr, workers}, counter); }),
              single);
    EXPECT_EQ(counter.last[2], 2000);
    EXPECT_EQ(counter.last[7], 0);
  }
}

// ---- the keyword list's entries -------------------------------------------

// Category, record and keyword of each entry, in order.
std::vector<std::tuple<int, int, std::string>> Entries(const KeywordTable& t) {
  std::vector<std::tuple<int, int, std::string>> e;
  for (int k = 1; k <= t.Count(); ++k) {
    const PickEntry p = t.At(k);
    EXPECT_EQ(p.record_no, p.target_record);
    e.emplace_back(p.category, p.record_no, std::string(p.keyword));
  }
  return e;
}

TEST_F(SearchFiles, KeywordTableHoldsEveryRecordOfItsScopeInOrder) {
  WriteCategory(1, {{"A-Eins", {}}, {"A-Zwei", {}}});
  WriteCategory(3, {{"C-Eins", {}}});
  WriteCategory(4, {{"D-Eins", {}}, {"D-Zwei", {}}}, /*text_file=*/false);  // keywords only: listed
  TestState().SetCategoryCount(5, 3);                                                       // counted, no file: skipped
  WriteCategory(10, {{"J-Eins", {}}, {"J-Zwei", {}}, {"J-Drei", {}}});
  TestState().SetCategoryCount(10, 2.5f);  // a fractional count: record 3 is not listed
  auto k = [](const char* keyword) { return KeywordBytes({keyword, {}}); };
  struct Case {
    int scope;
    std::vector<std::tuple<int, int, std::string>> entries;
  };
  const Case cases[] = {
      {14, {{1, 1, k("A-Eins")}, {1, 2, k("A-Zwei")}, {3, 1, k("C-Eins")}, {4, 1, k("D-Eins")},
            {4, 2, k("D-Zwei")}, {10, 1, k("J-Eins")}, {10, 2, k("J-Zwei")}}},
      {4, {{4, 1, k("D-Eins")}, {4, 2, k("D-Zwei")}}},
      {5, {}},
      {2, {}},
  };
  KeywordTable table;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scope);
    table.Read(ScanData{TestState().DataPath, TestState().CategoryCounts()}, c.scope);  // read again: nothing of the last scope stays
    EXPECT_EQ(Entries(table), c.entries);
  }
}

// The heap in use (0 where the allocator does not tell, as under a sanitizer).
size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The list needs little more than the keyword bytes: 60 a record.
TEST_F(SearchFiles, KeywordTableHoldsLittleMoreThanTheKeywords) {
  constexpr int kEach = 5000;
  for (int c = 1; c <= kCategories; ++c) WriteCategory(c, std::vector<TestRecord>(kEach, TestRecord{"Wort", {}}));
  const size_t keyword_bytes = size_t(kCategories) * kEach * kKeywordLength;
  const size_t before = HeapInUse();
  KeywordTable table;
  table.Read(ScanData{TestState().DataPath, TestState().CategoryCounts()}, 14);
  const size_t after = HeapInUse();
  ASSERT_EQ(table.Count(), kCategories * kEach);
  EXPECT_GE(table.Bytes(), keyword_bytes);
  EXPECT_LE(table.Bytes(), keyword_bytes + 1024);
  if (before != 0 && after > before) {
    EXPECT_LE(after - before, keyword_bytes + keyword_bytes / 20);
  }
}

// A keyword file of 6 GB (a sparse file: 100 million records) and a memory
// limit far below: "Liste" shows error 7 and the main menu goes on. In a
// child process, which gets the small limit.
TEST(SearchKeywordListMemory, MoreThanTheMemoryIsError7) {
#if defined(ADDRESS_SANITIZED)
  GTEST_SKIP() << "AddressSanitizer maps more address space than a small limit allows";
#else
  TempDir dir;
  WriteTestCategory(dir.path, 2, {{"Zwei", {}}});
  {
    const std::string big = dir.path + "KTLGAS.mer";
    WriteBytes(big, "");
    ASSERT_EQ(truncate(big.c_str(), off_t(100000000) * kKeywordLength), 0);
  }
  // The address space mapped now, for a limit just above it.
  const auto address_space = [] {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * size_t(sysconf(_SC_PAGESIZE));
  };
  // The program in a child that gets the small limit.
  auto limited = [&](const std::string& script) {
    ChildRun run = RunInChild([&] {
      rlimit limit{};
      getrlimit(RLIMIT_AS, &limit);
      limit.rlim_cur = address_space() + (512u << 20);
      setrlimit(RLIMIT_AS, &limit);
      return PackRun(RunMervik(dir.path, script));
    }, 60000);
    EXPECT_TRUE(run.finished) << run.out.substr(0, 200);
    return UnpackRun(run.out);
  };
  const RunResult box = limited("key l\n");
  EXPECT_TRUE(TextDrawnAt(box, 210, 110, 14, 1, " !!! FEHLER !!! Nr.: 7"));
  EXPECT_TRUE(TextDrawnAt(box, 210, 130, 14, 1, "OUT OF MEMORY"));
  const RunResult on = limited("key l\nkey Enter\nkey 2\n");
  EXPECT_NE(on.Row(4).find("Zwei"), std::string::npos) << "the menu did not go on";
#endif
}

// ---- memo file format --------------------------------------------------------

class SearchMemo : public SearchFiles {
 protected:
  void SetHits(int n) {
    hits.clear();
    for (int i = 1; i <= n; ++i) {
      std::string kw = Cp("Küche Nr. ") + std::to_string(i);
      kw.resize(kKeywordLength, '\0');
      hits.push_back(Hit{TestState().TitleTable[i % 10 + 1], i * 7, kw, i % 10 + 1, i * 7});
    }
  }
  std::string Path() const { return dir_.path + "memo.tmp"; }
  // term and hits into the memo file, and back.
  void Write() const {
    HitList list;
    for (const Hit& h : hits) list.Add(h);
    WriteMemoFile(Path(), term, list);
  }
  void Read() {
    const Memo memo = ReadMemoFile(Path());
    term = memo.term;
    hits.clear();
    for (int k = 1; k <= memo.hits.Count(); ++k) {
      const PickEntry e = memo.hits.At(k);
      hits.push_back(Hit{std::string(e.title), e.record_no, std::string(e.keyword), e.category, e.target_record});
    }
  }
  std::string term;
  std::vector<Hit> hits;
};

TEST_F(SearchMemo, FileNamesPerScope) {
  EXPECT_EQ(MemoFileName(dir_.path, 1), dir_.path + "A.tmp");
  EXPECT_EQ(MemoFileName(dir_.path, 3), dir_.path + "C.tmp");
  EXPECT_EQ(MemoFileName(dir_.path, 10), dir_.path + "J.tmp");
  EXPECT_EQ(MemoFileName(dir_.path, 15), dir_.path + "O.tmp");
}

TEST_F(SearchMemo, ExactLinesOfThreeHits) {
  term = Cp("MEHL+ZUCKER");
  SetHits(3);
  Write();
  std::string expected = "\"MEHL+ZUCKER\"\r\n3\r\n";
  for (const Hit& h : hits) {
    expected += "\"" + h.title + "\"\r\n" + std::to_string(h.record_no) + "\r\n\"" + h.keyword +
                "\"\r\n" + std::to_string(h.category) + "\r\n" +
                std::to_string(h.target_record) + "\r\n";
  }
  const std::string bytes = ReadBytes(Path());
  EXPECT_EQ(bytes, expected);
  size_t lines = 0;
  for (size_t p = bytes.find("\r\n"); p != std::string::npos; p = bytes.find("\r\n", p + 2)) ++lines;
  EXPECT_EQ(lines, 17u);
}

TEST_F(SearchMemo, RoundTripKeepsQuotesAndBlanksOutLineBreaks) {
  term = Cp("\"ZITAT\" ÄÖÜ");
  SetHits(2);
  hits[0].keyword.replace(0, 12, "say \"hi\" now");
  hits[1].keyword.replace(0, 7, "a\rb\nc\x1a" "d");
  hits[1].title = Cp("Haus \"& Garten\"");
  hits[1].record_no = hits[1].target_record = 4311744513;  // 2^32 + 2^24 + 1: beyond 32 bits
  const std::vector<Hit> written = hits;
  Write();
  EXPECT_EQ(ReadBytes(Path()).find("a\rb"), std::string::npos);
  hits.clear();
  term.clear();
  Read();
  EXPECT_EQ(term, Cp("\"ZITAT\" ÄÖÜ"));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].keyword, written[0].keyword);
  std::string blanked = written[1].keyword;
  blanked.replace(0, 7, "a b c d");
  EXPECT_EQ(hits[1].keyword, blanked);
  EXPECT_EQ(hits[1].title, written[1].title);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(hits[i].record_no, written[i].record_no);
    EXPECT_EQ(hits[i].category, written[i].category);
    EXPECT_EQ(hits[i].target_record, written[i].target_record);
  }
}

TEST_F(SearchMemo, DamagedFilesRaise62) {
  term = "TERM";
  SetHits(2);
  Write();
  const std::string good = ReadBytes(Path());
  std::vector<std::pair<std::string, std::string>> damaged;
  // every shortening at a line end, and in the middle of the last line
  for (size_t p = good.find("\r\n"); p + 2 < good.size(); p = good.find("\r\n", p + 2))
    damaged.emplace_back("cut after byte " + std::to_string(p + 2), good.substr(0, p + 2));
  damaged.emplace_back("empty", "");
  auto with_line = [&](int n, const std::string& value) {
    std::string s;
    size_t start = 0;
    for (int i = 1; i < n; ++i) start = good.find("\r\n", start) + 2;
    size_t end = good.find("\r\n", start);
    return good.substr(0, start) + value + good.substr(end);
  };
  damaged.emplace_back("count far beyond the file", with_line(2, "1000000000"));
  damaged.emplace_back("count negative", with_line(2, "-2"));
  damaged.emplace_back("count not a number", with_line(2, "zwei"));
  damaged.emplace_back("record number not a number", with_line(4, "x7"));
  damaged.emplace_back("category zero", with_line(6, "0"));
  damaged.emplace_back("category eleven", with_line(6, "11"));
  damaged.emplace_back("category fraction", with_line(6, "2.5"));
  damaged.emplace_back("target record zero", with_line(7, "0"));
  // Beyond 2^53 a record number read as a real is no longer exact.
  damaged.emplace_back("target record too big", with_line(7, "9007199254740993"));
  for (const auto& [what, bytes] : damaged) {
    WriteBytes(Path(), bytes);
    try {
      Read();
      ADD_FAILURE() << what << ": no error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.number, 62) << what;
    }
  }
  // the undamaged file still reads
  WriteBytes(Path(), good);
  Read();
  EXPECT_EQ(hits.size(), 2u);
  // A count of zero is no damage: a memo whose hits were all deleted keeps its term.
  WriteBytes(Path(), "\"TERM\"\r\n0\r\n");
  Read();
  EXPECT_EQ(term, "TERM");
  EXPECT_TRUE(hits.empty());
}

// A memo of many blocks, read with every kind of line end, a line end cut
// by the end of a block, and byte 26 ending the file early.
TEST_F(SearchMemo, LongMemoReadsAcrossBlocksWithEveryLineEnd) {
  SetHits(3000);
  const std::vector<Hit> written = hits;
  term = "T";
  Write();
  const std::string plain = ReadBytes(Path());
  ASSERT_GT(plain.size(), size_t(3) << 16);
  // A term as long as puts a CR as the last byte of the first block.
  const size_t cr = plain.rfind('\r', 65535);
  term = std::string(1 + 65535 - cr, 'T');
  Write();
  const std::string bytes = ReadBytes(Path());
  ASSERT_EQ(bytes.substr(65535, 2), "\r\n");
  struct Case {
    const char* what;
    std::string (*ends)(size_t line);
  } cases[] = {
      {"CR LF", [](size_t) { return std::string("\r\n"); }},
      {"LF", [](size_t) { return std::string("\n"); }},
      {"CR", [](size_t) { return std::string("\r"); }},
      {"mixed", [](size_t line) { return std::string(line % 3 == 0 ? "\r\n" : line % 3 == 1 ? "\n" : "\r"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file;
    size_t line = 0;
    for (size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2)
      file += bytes.substr(at, end - at) + c.ends(line++);
    WriteBytes(Path(), file);
    hits.clear();
    Read();
    EXPECT_EQ(term, std::string(1 + 65535 - cr, 'T'));
    ASSERT_EQ(hits.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
      ASSERT_EQ(hits[i].record_no, written[i].record_no) << i;
      ASSERT_EQ(hits[i].keyword, written[i].keyword) << i;
      ASSERT_EQ(hits[i].title, written[i].title) << i;
    }
  }
  // Byte 26 inside the hits ends the file there: the memo is damaged.
  WriteBytes(Path(), bytes.substr(0, 200000) + '\x1a' + bytes.substr(200000));
  EXPECT_EQ(RunErrorOf([&] { Read(); }), 62);
}

TEST_F(SearchMemo, ForeignButReadableLines) {
  // A line without quotes is taken whole, a missing closing quote runs to the
  // end; lone LF line ends and blanks around numbers are read too.
  WriteBytes(Path(), "TERM\n1\n\"Titel\n 12 \n\"kurz\"\n3\n12\n");
  Read();
  EXPECT_EQ(term, "TERM");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].title, "Titel");
  EXPECT_EQ(hits[0].record_no, 12);
  EXPECT_EQ(hits[0].keyword, FitField("kurz", kKeywordLength));
  EXPECT_EQ(hits[0].category, 3);
}

}  // namespace
