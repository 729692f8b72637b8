// Text search, hit lists, keyword list, memo files.
#pragma once
#include <string>
#include <vector>

#include "search/search_core.h"

extern int SearchMode;  // 0 text search, 1 memo
extern std::string SearchTerm;
extern std::vector<Hit> HitList;   // 0-based storage of hits 1..HitCount
extern int64_t HitCount;

// The search (or the memo, by SearchMode) and the keyword list return
// kEditShowPicked when a record was picked (CurrentCategory, CurrentRecordNo
// and TopicIndex name it), else kEditQuit.
int TextSearch();
int KeywordList();
void SaveMemo();
void LoadMemo();
