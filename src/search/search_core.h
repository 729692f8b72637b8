// Inside the search module: the scan, the memo file format and the pick lists.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "globals.h"
#include "kit/dos.h"
#include "search/match.h"
#include "search/search.h"

// Records read in one go: big enough for few system calls, small enough
// that the block is still in the cache when it is matched.
constexpr int64_t kBlockRecords = 128;

// The records 1 .. floor(count) of a keyword file, a block at a time:
// f(first record number, records in the block, their keyword bytes).
template <class F>
void ForKeywordBlocks(const RecordFile& file, float count, std::vector<char>& buffer, F&& f) {
  const int64_t last = static_cast<int64_t>(std::floor(count));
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
  std::string dir;
  const float* counts = nullptr;       // [1..10]
  const std::string* titles = nullptr; // [1..10]
};
// The search scan, with no screen and no globals: the hits of `plan` in
// scope 15 (categories 1 to 10) or 1..10 (that category alone), in category
// and record order. A category without both files has no hits.
std::vector<Hit> ScanHits(const SearchPlan& plan, int scope, const ScanData& data);

// The keyword list's entries without a screen: the keywords of scope 14
// (categories 1 to 10) or 1..10, each with its category and record, in
// category and record order. A category without keyword file has none.
std::vector<Hit> KeywordEntries(const ScanData& data, int scope);

// Empties HitList, then collects the hits of `plan` in the data directory
// (HitCount follows).
void CollectHits(const SearchPlan& plan, int scope);

// DataPath + the letter of the scope + ".tmp" (A..J for 1..10, O for 15).
std::string MemoFileName(int scope);
// The memo file format without the screen: write the current SearchTerm,
// HitCount and HitList; read them back (a damaged file raises RunError 62).
void WriteMemoFile(const std::string& path);
void ReadMemoFile(const std::string& path);

// The three pick-list screens.
enum class ListKind { kAllHits, kCategoryHits, kKeywords };
enum class ListEnd { kOpen, kLeave, kNewSearch };
// Shows `entries` (keyword list entries carry keyword, category and record)
// and runs the list until it ends; an opened entry has set the globals.
ListEnd RunPickList(ListKind kind, const std::vector<Hit>& entries);
