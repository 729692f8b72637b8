// The search's screens: the text search and the memo, the hit lists and the
// keyword list. The search mode and the scope are their arguments; what they
// found lives while they run (the memo file keeps it between runs).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "search/engine.h"

class ScreenState;

// A record picked in a list: the caller shows it.
struct PickedRecord {
  int category;
  int64_t record;
};
// The search (search_mode 0) or the memo (1) over s.CurrentCategory's scope,
// and the keyword list over it: the record picked, none when the user left.
// They write nothing of s.
std::optional<PickedRecord> TextSearch(ScreenState& s, int search_mode);
std::optional<PickedRecord> KeywordList(ScreenState& s);
// The memo of `scope` in dir; none (after its box) when there is none.
std::optional<Memo> LoadMemo(const DataDir& dir, int scope);

// The three pick-list screens.
enum class ListKind { kAllHits, kCategoryHits, kKeywords };
enum class ListEnd { kOpen, kLeave, kNewSearch };
// Shows `entries` and runs the list until it ends; an entry opens only when
// its record is there (s's counts), and kOpen leaves it in *picked. `term`
// heads a hit list. A list over one category (s.CurrentCategory 1..10)
// opens only records of that category.
ListEnd RunPickList(const ScreenState& s, ListKind kind, const PickEntries& entries, PickedRecord* picked,
                    const std::string& term = "");
