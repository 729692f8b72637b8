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

// Scope 15: categories 1 to 10; 1..10: that category alone.
// Empties HitList, then collects the hits of `plan` (HitCount follows).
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
