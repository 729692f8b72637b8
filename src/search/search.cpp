// The text search: term entry, the scan of the open data directory, and
// the hand-over to the memo file and the hit lists.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/run_error.h"
#include "dos/dos.h"
#include "errors/errors.h"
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
const StateReset kHitListReset{[] {
  SearchTerm.clear();
  HitList.clear();
  HitCount = 0;
}};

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

namespace {

// The window's search: the hits into the table and, as they come, into the memo.
class TableAndMemo : public HitSink {
 public:
  TableAndMemo(HitTable& table, MemoWriter* memo) : table_(table), memo_(memo) {}
  void Prepare(HitBlock& block, size_t from) const override {
    if (memo_) memo_->Prepare(block, from);
  }
  void Take(const HitBlock& block) override {
    table_.Add(block);
    if (memo_) memo_->Take(block);
  }

 private:
  HitTable& table_;
  MemoWriter* memo_;
};

}  // namespace

HitTable CollectHits(const SearchPlan& plan, int scope, const std::string& memo_path, int* memo_error) {
  ForgetHits();
  HitTable table(DataPath, TitleTable);
  std::optional<MemoWriter> memo;
  if (!memo_path.empty()) memo.emplace(memo_path, SearchTerm, TitleTable, CategoryCount, scope);
  TableAndMemo sink(table, memo ? &*memo : nullptr);
  ScanHits(plan, scope, ScanData{DataPath, CategoryCount, TitleTable}, sink);
  HitCount = static_cast<int64_t>(table.Count());
  if (memo_error) *memo_error = 0;
  if (memo) {
    try {
      memo->Commit();
      if (table.Count() > 0) SetHidden(memo_path);
    } catch (const RunError& e) {
      if (memo_error) *memo_error = e.number;
    }
  }
  return table;
}

int TextSearch(int search_mode) {
  SearchRun run;
  bool show_memo = false, from_memo = false;
  HitTable found;
  if (search_mode == 1) {
    if (!LoadMemo()) return kEditQuit;
    show_memo = from_memo = true;
  }
  for (;;) {
    if (!show_memo) {
      from_memo = false;
      static const std::string kPrompt = Utf8ToCp437("Suchbegriff eingeben");
      const std::optional<std::string> term = InputPanel(21, kGreen, kRed, kLightGreen, kYellow, kPrompt);
      if (!term || term->empty()) return kEditQuit;
      {
        // Hidden while the search runs, until the next screen takes over.
        PointerHidden hidden;
        SearchTerm = UpperCase(*term);
        // A memo that cannot be written (a read-only or full disk) is
        // reported once, and the hits are shown all the same: an archive on
        // a read-only medium can still be searched.
        int memo_error = 0;
        found = CollectHits(SearchPlan::FromInput(*term), CurrentCategory, MemoFileName(DataPath, CurrentCategory),
                            &memo_error);
        if (memo_error) {
          ShowErrorBox(memo_error);
          KitMouseShow();   // the box returns with the pointer hidden once more
        }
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
    const ListEnd end = from_memo ? RunPickList(kind, HitList) : RunPickList(kind, found);
    if (end != ListEnd::kNewSearch) return end == ListEnd::kOpen ? kEditShowPicked : kEditQuit;
  }
}
