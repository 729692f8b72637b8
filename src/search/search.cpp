// The text search: term entry, the scan over the category files, and the
// hand-over to the memo file and the hit lists.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "globals.h"
#include "kit/dos.h"
#include "kit/kit.h"
#include "search/search_core.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/ui.h"

std::string SearchTerm;
std::vector<Hit> HitList;
float HitCount = 0;

namespace {

constexpr int kAllCategories = 15;

void ForgetHits() {
  std::vector<Hit>().swap(HitList);
  HitCount = 0;
}

// The hit list and the term live only while the search runs.
struct SearchRun {
  SearchRun() { ForgetHits(); SearchTerm.clear(); }
  ~SearchRun() { ForgetHits(); SearchTerm.clear(); }
};

void ScanCategory(const SearchPlan& plan, int c, std::vector<char>& keywords,
                  std::vector<char>& texts, std::vector<int>& masks) {
  const std::string keyword_name = KeywordFileName(DataPath, c);
  const std::string text_name = TextFileName(DataPath, c);
  if (KitDosCheck(2, keyword_name) != 0 || KitDosCheck(2, text_name) != 0) return;
  RecordFile keyword_file(keyword_name, kKeywordLength, true);
  RecordFile text_file(text_name, kTextRecordLength, true);
  ForKeywordBlocks(keyword_file, CategoryCount[c], keywords,
                   [&](int64_t first, int64_t n, const char* block) {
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
      const int r = static_cast<int>(first + i);
      HitList.push_back(
          Hit{TitleTable[c], r, std::string(block + i * kKeywordLength, kKeywordLength), c, r});
    }
  });
}

}  // namespace

void CollectHits(const SearchPlan& plan, int scope) {
  ForgetHits();
  int from = scope, to = scope;
  if (scope == kAllCategories) {
    from = 1;
    to = kCategories;
  } else if (scope < 1 || scope > kCategories) {
    return;
  }
  std::vector<char> keywords(kBlockRecords * kKeywordLength);
  std::vector<char> texts(kBlockRecords * kTextRecordLength);
  std::vector<int> masks(kBlockRecords);
  for (int c = from; c <= to; ++c) ScanCategory(plan, c, keywords, texts, masks);
  HitCount = static_cast<float>(HitList.size());
}

void TextSearch() {
  SearchRun run;
  bool show_memo = false;
  if (SearchMode == 1) {
    LoadMemo();
    if (SearchMode == 0) return;
    show_memo = true;
  }
  for (;;) {
    if (!show_memo) {
      static const std::string kPrompt = Utf8ToCp437("Suchbegriff eingeben");
      InputPanel(21, 2, 4, 10, 14, kPrompt);
      if (InputText.empty() || InputWasEsc()) return;
      {
        // Hidden while the search runs, until the next screen takes over.
        PointerHidden hidden;
        SearchTerm = UpperCase(InputText);
        CollectHits(SearchPlan::FromInput(InputText), CurrentCategory);
        if (HitCount > 0) SaveMemo();
      }
      if (HitCount == 0) {
        DisableAreas(95, 99);
        MessageBox(200, 100, "", "         Suchbegriff", "       nicht vorhanden");
        KitMouseShow();   // the box returns with the pointer hidden
        return;
      }
    }
    show_memo = false;
    const ListKind kind =
        CurrentCategory == kAllCategories ? ListKind::kAllHits : ListKind::kCategoryHits;
    if (RunPickList(kind, HitList) != ListEnd::kNewSearch) return;
    SearchMode = 0;
  }
}
