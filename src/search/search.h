// The search's screens: the text search and the memo, the hit lists and the
// keyword list. The search mode and the scope are their arguments; what they
// found lives while they run (the memo file keeps it between runs).
#pragma once
#include <optional>
#include <string>

#include "search/engine.h"

// The search (search_mode 0) or the memo (1), and the keyword list, return
// kEditShowPicked when a record was picked (CurrentCategory, CurrentRecordNo
// and TopicIndex name it), else kEditQuit.
int TextSearch(int search_mode);
int KeywordList();
// The memo of `scope` in dir; none (after its box) when there is none.
std::optional<Memo> LoadMemo(const DataDir& dir, int scope);

// The three pick-list screens.
enum class ListKind { kAllHits, kCategoryHits, kKeywords };
enum class ListEnd { kOpen, kLeave, kNewSearch };
// Shows `entries` and runs the list until it ends; an opened entry has set
// the state of the record display. `term` heads a hit list.
ListEnd RunPickList(ListKind kind, const PickEntries& entries, const std::string& term = "");
