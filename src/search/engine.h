// The search engine, with no screen and no globals: the scan of a
// directory's category files, the hits it finds, the memo file's format and
// the keyword table. It takes values (the directory, the counts, the
// titles) and hands what it finds to a sink or returns it.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "globals.h"
#include "search/match.h"
#include "store/store.h"

// One hit of a search: where it is and what the lists show of it.
struct Hit {
  std::string title;    // category title at the time of the search
  int64_t record_no;
  std::string keyword;  // 60 characters as read
  int category;
  int64_t target_record;
};

// Records read in one go: big enough for few system calls, small enough
// that the block is still in the cache when it is matched.
constexpr int64_t kBlockRecords = 128;

// The records 1 .. count of a keyword file, a block at a time:
// f(first record number, records in the block, their keyword bytes).
template <class F>
void ForKeywordBlocks(const RecordFile& file, int64_t count, std::vector<char>& buffer, F&& f) {
  const int64_t last = count;
  buffer.resize(kBlockRecords * kKeywordLength);
  for (int64_t first = 1; first <= last; first += kBlockRecords) {
    const int64_t n = std::min(kBlockRecords, last - first + 1);
    file.ReadMany(first, n, buffer.data());
    f(first, n, buffer.data());
  }
}

// One entry of a list of records, as a pick list shows and opens it.
struct PickEntry {
  std::string_view title;    // the hit lists' first column
  int64_t record_no;
  std::string_view keyword;  // 60 characters as read
  int category;
  int64_t target_record;
};

// Entries 1..Count() of such a list.
class PickEntries {
 public:
  virtual ~PickEntries() = default;
  virtual int Count() const = 0;
  virtual PickEntry At(int k) const = 0;
};

// What a scan reads: the category pairs in `dir`, of each the records
// 1..counts[c] (null: the keyword file's whole records), and the titles
// copied into the hits (null: none). workers: the threads that scan (0: as
// SearchWorkers says); piece_records: the records a worker takes at a time
// (0: the scan's own size; tests make it small).
struct ScanData {
  DataDir dir;
  const int64_t* counts = nullptr;     // [1..10]
  const std::string* titles = nullptr; // [1..10]
  int workers = 0;
  int64_t piece_records = 0;
};

// The CPUs this process may run on: those of its affinity mask, no more than
// the CPU quota of its control group (cgroup v2 cpu.max) allows.
int UsableCpus();
// The CPUs a cpu.max line allows ("150000 100000": 2), 0 for no limit.
int CpusOfQuota(const std::string& cpu_max);
// The threads a search scans with, the caller's included: MERVIK_THREADS
// when it is a number from 1 to 256 (1: the caller's alone), else one for
// each usable CPU.
int SearchWorkers();
// The same rule for a given variable's text (null: unset) and core count.
int SearchWorkers(const char* setting, unsigned cores);
// Runs work() on the calling thread and, at once, on up to `helpers` of the
// process's scanning threads (on the caller's alone while a scan has them);
// returns when every call has returned. Each call takes its share of the
// work itself, and throws nothing.
void OnScanThreads(int helpers, const std::function<void()>& work);

// Hits of one category found together, in record order: their record
// numbers and keywords (60 bytes each, as read).
struct HitBlock {
  int category = 0;
  std::vector<int64_t> records;
  std::string keywords;
  std::string prepared;   // what the sink's Prepare made of the block
  // While Prepare runs, of the hits it is given: their texts (1326 bytes
  // each, as the scan read them; null: not read, see HitSink::NeedsTexts),
  // which terms their keyword holds (SearchPlan::KeywordMask), and with
  // NeedsTexts the first searched line holding a term (0: none).
  std::vector<const char*> texts;
  std::vector<uint8_t> keyword_masks, first_lines;
  int Count() const { return static_cast<int>(records.size()); }
  const char* Keyword(int i) const { return keywords.data() + size_t(i) * kKeywordLength; }
};

// Where a scan's hits go.
class HitSink {
 public:
  virtual ~HitSink() = default;
  // Whether Prepare is given the text of every hit (else only of those whose
  // keyword did not decide).
  virtual bool NeedsTexts() const { return false; }
  // On any scanning thread, several at once: work on the hits from..Count()-1
  // of a block that need not wait for their turn (formatting, say), while
  // their texts are at hand (block.texts[i - from]).
  virtual void Prepare(HitBlock&, size_t /*from*/) const {}
  // One block at a time, the blocks in category and record order, on one of
  // the scanning threads (the caller's or another).
  virtual void Take(const HitBlock& block) = 0;
};

// The hits of a search or of a memo, in their order, held compactly: a
// record number each, the category by runs, a title once per run. A scan's
// list reads a keyword from its file when it is shown; a memo's list keeps
// the keywords it was read with.
class HitList : public PickEntries {
 public:
  HitList() = default;
  // A scan's list over dir's files, titled with titles[1..10] (null: none).
  HitList(DataDir dir, const std::string* titles);
  void Add(const HitBlock& block);  // a scan's hits
  void Add(const Hit& hit);         // a memo's hit, as it was stored
  int Count() const override { return static_cast<int>(records_.size()); }
  // The entry's keyword stays valid until the next call.
  PickEntry At(int k) const override;
  size_t Bytes() const;

 private:
  struct Run {
    int first;     // 0-based index of the run's first hit
    int category;
    int title;     // index into titles_
  };
  DataDir dir_;
  std::vector<std::string> titles_;
  std::vector<int64_t> records_;
  std::vector<int64_t> targets_;  // empty while every target record is its record number
  std::string keywords_;          // a memo's keywords, 60 bytes each
  std::vector<Run> runs_;
  mutable RecordFile files_[kCategories + 1];
  mutable std::string keyword_;
};

// The search scan, with no screen and no globals: the hits of `plan` in
// scope 15 (categories 1 to 10) or 1..10 (that category alone), in category
// and record order, handed to `sink` as they are found. A category without
// both files has no hits. The records are read in blocks by all workers; an
// error of any of them is raised here, as a single thread would raise it.
void ScanHits(const SearchPlan& plan, int scope, const ScanData& data, HitSink& sink);
// The same, the hits collected with the titles of data.titles.
HitList ScanHits(const SearchPlan& plan, int scope, const ScanData& data);

// Writes a memo file as a search goes (the bytes WriteMemoFile writes for
// the same hits): the hits' lines wait in memory until they outgrow a small
// buffer, then go straight into the new file behind room kept for its head
// (the term and the count), sized by the count the hits so far foretell;
// Commit writes the head and puts the file in place. Only when the count
// needs another number of digits are the lines copied once more. A failing
// write stops the writing, not the search: Commit raises it.
class MemoWriter : public HitSink {
 public:
  // counts[1..10] (may be null): the records the scan of `scope` reads, for
  // foretelling the count; pending: the bytes of lines kept in memory (0:
  // the writer's own size; tests make it small).
  MemoWriter(std::string path, std::string term, const std::string* titles, const int64_t* counts = nullptr,
             int scope = kScopeAllSearch, size_t pending = 0);
  ~MemoWriter() override;
  MemoWriter(const MemoWriter&) = delete;
  MemoWriter& operator=(const MemoWriter&) = delete;
  void Prepare(HitBlock& block, size_t from) const override;
  void Take(const HitBlock& block) override;
  // With hits: the memo file replaced; without: nothing written.
  void Commit();

 private:
  void Place(int64_t scanned);
  std::string path_, term_;
  std::string titles_[kCategories + 1];
  int64_t before_[kCategories + 1] = {};  // records the scan reads before each category
  int64_t total_ = 0;                     // records of the scope, 0 unknown
  size_t pending_bytes_;
  std::string pending_;                   // lines not yet in the file
  std::unique_ptr<TextWriter> out_;       // the new memo, once placed
  size_t head_room_ = 0;
  int64_t unsynced_ = 0;                  // bytes written since the last writeback began
  long count_ = 0;
  std::exception_ptr failure_;
};

// The hits of `plan` in data.dir, titled with data.titles; with a memo
// path, the memo file of `term` is written as the hits come. A memo that
// cannot be written leaves its error number in *memo_error (0: none); the
// hits come all the same.
HitList CollectHits(const SearchPlan& plan, int scope, const ScanData& data, const std::string& term = "",
                    const std::string& memo_path = "", int* memo_error = nullptr);

// dir + the letter of the scope + ".tmp" (A..J for 1..10, O for 15).
std::string MemoFileName(const DataDir& dir, int scope);
// A memo file's contents: the term and the hits of its search.
struct Memo {
  std::string term;
  HitList hits;
};
// The memo file format: write a term and its hits; read them back (a
// damaged file raises RunError 62). A memo whose hits were all deleted
// holds its term and the count 0.
void WriteMemoFile(const std::string& path, const std::string& term, const PickEntries& hits);
Memo ReadMemoFile(const std::string& path);
// A delete rewrites the memo files through the follower the memo code
// registers with the store (DeleteFollowerRegistration). A program that
// deletes calls this (a second time changes nothing): a static library
// leaves out an object file that nothing calls, and its registration with it.
void FollowDeletesInMemos();

// The entries of the keyword list, held compactly: all keywords in one
// buffer of 60-byte fields, and per category only where its records begin
// (a category's entries are its records 1, 2, ... in order). So the list
// needs little more than the keyword bytes themselves.
class KeywordTable : public PickEntries {
 public:
  // Scope 14: categories 1 to 10; 1..10: that category alone. Reads records
  // 1..counts[c] (null: the file's whole records) of each keyword file in
  // data.dir that can be opened (a missing one is skipped). Memory that runs
  // out is error 7, with nothing kept.
  void Read(const ScanData& data, int scope);
  int Count() const override { return count_; }
  PickEntry At(int k) const override;
  // The bytes the table holds (its buffers' capacity).
  size_t Bytes() const;

 private:
  struct Run {
    int first;     // the entry of the category's record 1
    int category;
  };
  std::string keywords_;
  std::vector<Run> runs_;
  int count_ = 0;
};
