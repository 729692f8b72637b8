// Text search, hit lists, keyword list, memo files.
#pragma once
#include <string>
#include <vector>

struct Hit {
  std::string title;    // category title at the time of the search
  int record_no;
  std::string keyword;  // 60 characters as read
  int category;
  int target_record;
};

extern std::string SearchTerm;
extern std::vector<Hit> HitList;   // 0-based storage of hits 1..HitCount
extern int64_t HitCount;

void TextSearch();
void KeywordList();
void SaveMemo();
void LoadMemo();
