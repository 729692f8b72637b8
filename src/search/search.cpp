// The text search: term entry, the scan of the open data directory with its
// memo, and the hand-over to the hit lists.
#include <optional>
#include <string>

#include "errors/errors.h"
#include "globals.h"
#include "kit/areas.h"
#include "kit/colours.h"
#include "search/engine.h"
#include "search/search.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/state.h"
#include "ui/ui.h"

namespace {

// The term as typed, and its hits: they live while the search runs.
struct Found {
  std::string term;  // upper-cased, blanks kept
  HitList hits;
};

// Asks for a term and searches the scope; none when the entry was left
// empty or nothing was found (after its box).
std::optional<Found> Search(ScreenState& s, int scope) {
  static const std::string kPrompt = Utf8ToCp437("Suchbegriff eingeben");
  const std::optional<std::string> term = InputPanel(21, kGreen, kRed, kLightGreen, kYellow, kPrompt);
  if (!term || term->empty()) return std::nullopt;
  Found found;
  {
    // Hidden while the search runs, until the next screen takes over.
    PointerHidden hidden;
    found.term = UpperCase(*term);
    // A memo that cannot be written (a read-only or full disk) is reported
    // once, and the hits are shown all the same: an archive on a read-only
    // medium can still be searched.
    int memo_error = 0;
    found.hits = CollectHits(SearchPlan::FromInput(*term), scope, ScanData{s.DataPath, s.CategoryCounts(), s.TitleTable},
                             found.term, MemoFileName(s.DataPath, scope), &memo_error);
    if (memo_error) {
      ShowErrorBox(memo_error);
      KitMouseShow();   // the box returns with the pointer hidden once more
    }
  }
  if (found.hits.Count() == 0) {
    DisableAreas(95, 99);
    MessageBox(200, 100, "", "         Suchbegriff", "       nicht vorhanden");
    KitMouseShow();   // the box returns with the pointer hidden
    return std::nullopt;
  }
  return found;
}

}  // namespace

std::optional<PickedRecord> TextSearch(ScreenState& s, int search_mode) {
  const int scope = s.CurrentCategory;
  std::optional<Found> found;
  if (search_mode == 1) {
    std::optional<Memo> memo = LoadMemo(s.DataPath, scope);
    if (!memo) return std::nullopt;
    found = Found{std::move(memo->term), std::move(memo->hits)};
  }
  const ListKind kind = scope == kScopeAllSearch ? ListKind::kAllHits : ListKind::kCategoryHits;
  for (;;) {
    if (!found) found = Search(s, scope);
    if (!found) return std::nullopt;
    PickedRecord picked{0, 0};
    const ListEnd end = RunPickList(s, kind, found->hits, &picked, found->term);
    if (end == ListEnd::kOpen) return picked;
    if (end == ListEnd::kLeave) return std::nullopt;
    found.reset();   // the old hits go before the new search reads
  }
}
