// The search scan over the category files of a directory.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "dos/dos.h"
#include "globals.h"
#include "search/search_core.h"
#include "store/store.h"

namespace {


void ScanCategory(const SearchPlan& plan, const ScanData& data, int c, std::vector<Hit>& hits,
                  std::vector<char>& keywords, std::vector<char>& texts, std::vector<int>& masks) {
  const std::string keyword_name = KeywordFileName(data.dir, c);
  const std::string text_name = TextFileName(data.dir, c);
  if (!FileExists(keyword_name) || !FileExists(text_name)) return;
  RecordFile keyword_file(keyword_name, kKeywordLength, true);
  RecordFile text_file(text_name, kTextRecordLength, true);
  const int64_t count = data.counts ? data.counts[c] : keyword_file.Count();
  const std::string no_title;
  const std::string& title = data.titles ? data.titles[c] : no_title;
  ForKeywordBlocks(keyword_file, count, keywords, [&](int64_t first, int64_t n, const char* block) {
    // The text is read only for the records whose keyword did not decide.
    int64_t lo = n, hi = -1;
    for (int64_t i = 0; i < n; ++i) {
      masks[i] = plan.KeywordMask(block + i * kKeywordLength);
      if (!plan.HitByKeyword(masks[i])) {
        lo = std::min(lo, i);
        hi = i;
      }
    }
    if (hi >= lo) text_file.ReadMany(first + lo, hi - lo + 1, texts.data());
    for (int64_t i = 0; i < n; ++i) {
      const bool hit = plan.HitByKeyword(masks[i]) ||
                       plan.HitWithText(masks[i], &texts[(i - lo) * kTextRecordLength]);
      if (!hit) continue;
      const int64_t r = first + i;
      hits.push_back(Hit{title, r, std::string(block + i * kKeywordLength, kKeywordLength), c, r});
    }
  });
}

}  // namespace

std::vector<Hit> ScanHits(const SearchPlan& plan, int scope, const ScanData& data) {
  std::vector<Hit> hits;
  int from = scope, to = scope;
  if (scope == kScopeAllSearch) {
    from = 1;
    to = kCategories;
  } else if (scope < 1 || scope > kCategories) {
    return hits;
  }
  std::vector<char> keywords(kBlockRecords * kKeywordLength);
  std::vector<char> texts(kBlockRecords * kTextRecordLength);
  std::vector<int> masks(kBlockRecords);
  for (int c = from; c <= to; ++c) ScanCategory(plan, data, c, hits, keywords, texts, masks);
  return hits;
}
