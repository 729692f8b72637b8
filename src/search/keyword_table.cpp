// The keyword list's entries, read from a directory's keyword files.
#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "dos/dos.h"
#include "globals.h"
#include "search/engine.h"
#include "store/store.h"

void KeywordTable::Read(const ScanData& data, int scope) {
  int from = scope, to = scope;
  if (scope == kScopeAllList) {
    from = 1;
    to = kCategories;
  } else if (scope < 1 || scope > kCategories) {
    from = 1;
    to = 0;
  }
  std::string().swap(keywords_);
  std::vector<Run>().swap(runs_);
  count_ = 0;
  // The room for all entries first, in one piece: a list too big for the
  // memory fails here, before anything is read.
  bool readable[kCategories + 1] = {};
  int64_t counts[kCategories + 1] = {};
  int64_t total = 0;
  for (int c = from; c <= to; ++c) {
    const std::string name = KeywordFileName(data.dir, c);
    readable[c] = FileExists(name);  // one that cannot be read is an error, not an empty category
    if (!readable[c]) continue;
    counts[c] = data.counts ? data.counts[c] : RecordFile(name, kKeywordLength, true).Count();
    total += std::max<int64_t>(0, counts[c]);
  }
  if (total > std::numeric_limits<int>::max()) throw RunError(kErrOutOfMemory, "keyword list: too many entries");
  try {
    keywords_.reserve(size_t(total) * kKeywordLength);
    runs_.reserve(size_t(to - from + 1));
  } catch (const std::bad_alloc&) {
    std::string().swap(keywords_);
    throw RunError(kErrOutOfMemory, "keyword list: " + std::to_string(total) + " entries");
  }
  std::vector<char> buffer;
  for (int c = from; c <= to; ++c) {
    if (!readable[c]) continue;
    RecordFile file(KeywordFileName(data.dir, c), kKeywordLength, true);
    runs_.push_back({count_ + 1, c});
    ForKeywordBlocks(file, counts[c], buffer, [&](int64_t, int64_t n, const char* block) {
      keywords_.append(block, size_t(n) * kKeywordLength);
    });
    count_ = static_cast<int>(keywords_.size() / kKeywordLength);
  }
}

PickEntry KeywordTable::At(int k) const {
  // The last run that begins at or before entry k.
  auto run = std::upper_bound(runs_.begin(), runs_.end(), k,
                              [](int entry, const Run& r) { return entry < r.first; });
  --run;
  const int record = k - run->first + 1;
  return {std::string_view(), record,
          std::string_view(keywords_).substr(size_t(k - 1) * kKeywordLength, kKeywordLength), run->category,
          record};
}

size_t KeywordTable::Bytes() const { return keywords_.capacity() + runs_.capacity() * sizeof(Run); }
