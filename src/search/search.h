// Text search, hit lists, keyword list, memo files.
#pragma once
#include <string>
#include <vector>

#include "search/search_core.h"

extern std::string SearchTerm;
extern std::vector<Hit> HitList;   // 0-based storage of hits 1..HitCount
extern int64_t HitCount;

// The search (search_mode 0) or the memo (1), and the keyword list, return
// kEditShowPicked when a record was picked (CurrentCategory, CurrentRecordNo
// and TopicIndex name it), else kEditQuit.
int TextSearch(int search_mode);
int KeywordList();
void SaveMemo();
// The memo of CurrentCategory's scope into the hit list; false (after its
// box) when there is none.
bool LoadMemo();
