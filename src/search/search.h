// The search's screens: the text search and the memo, the hit lists and the
// keyword list. The search mode and the scope are their arguments; what they
// found lives while they run (the memo file keeps it between runs).
#pragma once
#include <optional>
#include <string>

#include "search/engine.h"

class ScreenState;

// The search (search_mode 0) or the memo (1) over s.CurrentCategory's scope,
// and the keyword list, return kEditShowPicked when a record was picked
// (s.CurrentCategory, s.CurrentRecordNo and s.TopicIndex name it), else
// kEditQuit.
int TextSearch(ScreenState& s, int search_mode);
int KeywordList(ScreenState& s);
// The memo of `scope` in dir; none (after its box) when there is none.
std::optional<Memo> LoadMemo(const DataDir& dir, int scope);

// The three pick-list screens.
enum class ListKind { kAllHits, kCategoryHits, kKeywords };
enum class ListEnd { kOpen, kLeave, kNewSearch };
// Shows `entries` and runs the list until it ends; an opened entry has set
// s's record to show. `term` heads a hit list.
ListEnd RunPickList(ScreenState& s, ListKind kind, const PickEntries& entries, const std::string& term = "");
