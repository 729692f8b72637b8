// Text search, hit lists, keyword list, memo files.
#pragma once
#include <string>
#include <vector>

#include "search/search_core.h"

extern std::string SearchTerm;
extern std::vector<Hit> HitList;   // 0-based storage of hits 1..HitCount
extern float HitCount;

void TextSearch();
void KeywordList();
void SaveMemo();
void LoadMemo();
