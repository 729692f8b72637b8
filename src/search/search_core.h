// Inside the search module: the scan, the memo file format and the pick lists.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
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

// What a scan reads: the category pairs in `dir`, of each the records
// 1..counts[c] (null: the keyword file's whole records), and the titles
// copied into the hits (null: none).
struct ScanData {
  DataDir dir;
  const int64_t* counts = nullptr;     // [1..10]
  const std::string* titles = nullptr; // [1..10]
};
// The search scan, with no screen and no globals: the hits of `plan` in
// scope 15 (categories 1 to 10) or 1..10 (that category alone), in category
// and record order. A category without both files has no hits.
std::vector<Hit> ScanHits(const SearchPlan& plan, int scope, const ScanData& data);

// Empties HitList, then collects the hits of `plan` in the data directory
// (HitCount follows).
void CollectHits(const SearchPlan& plan, int scope);

// dir + the letter of the scope + ".tmp" (A..J for 1..10, O for 15).
std::string MemoFileName(const DataDir& dir, int scope);
// The memo file format without the screen: write the current SearchTerm,
// HitCount and HitList; read them back (a damaged file raises RunError 62).
// A memo whose hits were all deleted holds its term and the count 0. A
// delete rewrites the memo files through the follower memo.cpp registers
// with the store (DeleteFollowerRegistration).
void WriteMemoFile(const std::string& path);
// Registers that follower again (a second time changes nothing). A program
// that deletes calls it: a static library leaves out an object file that
// nothing calls, and its registration with it.
void FollowDeletesInMemos();
void ReadMemoFile(const std::string& path);

// What a pick list shows and opens: entry k (1..Count()).
struct PickEntry {
  std::string_view title;    // the hit lists' first column
  int64_t record_no;
  std::string_view keyword;  // 60 characters as read
  int category;
  int64_t target_record;
};

class PickEntries {
 public:
  virtual ~PickEntries() = default;
  virtual int Count() const = 0;
  virtual PickEntry At(int k) const = 0;
};

// The hits of a search or a memo.
class HitEntries : public PickEntries {
 public:
  explicit HitEntries(const std::vector<Hit>& hits) : hits_(hits) {}
  int Count() const override { return static_cast<int>(hits_.size()); }
  PickEntry At(int k) const override {
    const Hit& h = hits_[size_t(k - 1)];
    return {h.title, h.record_no, h.keyword, h.category, h.target_record};
  }

 private:
  const std::vector<Hit>& hits_;
};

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
  // The data directory's list, as far as the menu counts its records.
  void Read(int scope);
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

// The three pick-list screens.
enum class ListKind { kAllHits, kCategoryHits, kKeywords };
enum class ListEnd { kOpen, kLeave, kNewSearch };
// Shows `entries` and runs the list until it ends; an opened entry has set
// the globals.
ListEnd RunPickList(ListKind kind, const PickEntries& entries);
inline ListEnd RunPickList(ListKind kind, const std::vector<Hit>& hits) {
  return RunPickList(kind, HitEntries(hits));
}
