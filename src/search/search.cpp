// The text search: term entry, the scan of the open data directory, and
// the hand-over to the memo file and the hit lists.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dos/dos.h"
#include "globals.h"
#include "kit/areas.h"
#include "kit/colours.h"
#include "search/search.h"
#include "search/search_core.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/state.h"
#include "ui/ui.h"

std::string SearchTerm;
std::vector<Hit> HitList;
int64_t HitCount = 0;

namespace {



void ForgetHits() {
  std::vector<Hit>().swap(HitList);
  HitCount = 0;
}

// The hit list and the term live only while the search runs.
struct SearchRun {
  SearchRun() { ForgetHits(); SearchTerm.clear(); }
  ~SearchRun() { ForgetHits(); SearchTerm.clear(); }
};

}  // namespace

void CollectHits(const SearchPlan& plan, int scope) {
  ForgetHits();
  HitList = ScanHits(plan, scope, ScanData{DataPath, CategoryCount, TitleTable});
  HitCount = static_cast<int64_t>(HitList.size());
}

int TextSearch(int search_mode) {
  SearchRun run;
  bool show_memo = false;
  if (search_mode == 1) {
    if (!LoadMemo()) return kEditQuit;
    show_memo = true;
  }
  for (;;) {
    if (!show_memo) {
      static const std::string kPrompt = Utf8ToCp437("Suchbegriff eingeben");
      const std::optional<std::string> term = InputPanel(21, kGreen, kRed, kLightGreen, kYellow, kPrompt);
      if (!term || term->empty()) return kEditQuit;
      {
        // Hidden while the search runs, until the next screen takes over.
        PointerHidden hidden;
        SearchTerm = UpperCase(*term);
        CollectHits(SearchPlan::FromInput(*term), CurrentCategory);
        if (HitCount > 0) SaveMemo();
      }
      if (HitCount == 0) {
        DisableAreas(95, 99);
        MessageBox(200, 100, "", "         Suchbegriff", "       nicht vorhanden");
        KitMouseShow();   // the box returns with the pointer hidden
        return kEditQuit;
      }
    }
    show_memo = false;
    const ListKind kind =
        CurrentCategory == kScopeAllSearch ? ListKind::kAllHits : ListKind::kCategoryHits;
    const ListEnd end = RunPickList(kind, HitList);
    if (end != ListEnd::kNewSearch) return end == ListEnd::kOpen ? kEditShowPicked : kEditQuit;
  }
}
