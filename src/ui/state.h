// What the screens share: the category and record shown, the record counts,
// the record in memory, the titles and the theme. The screens above (export
// and import, search, editor, record display, main menu) write and read it;
// the store and the engines are given values instead.
#pragma once
#include <cstdint>
#include <string>

#include "globals.h"
#include "store/store.h"

extern std::string TitleTable[16];             // 1..10 category titles, 0 and 11..15 topic names
extern int TopicIndex;                         // TitleTable entry shown in the theme bar
extern int64_t CategoryCount[kCategories + 1]; // records per category (keyword file / 60)
extern int64_t TotalCount;                     // sum of CategoryCount, recomputed by the main menu
extern int CurrentCategory;                    // open category 1..10; 14/15 = all (list/search)
extern int64_t CurrentRecordNo;                // shown record, 1..OpenRecordCount
extern int64_t OpenRecordCount;                // records of the open category (text file / 1326)
extern RecordText RecordBuffer;                // the current record in memory

// The open pair of CurrentCategory in the data directory (record display).
CategoryPair& OpenPair();
// Opens the pair of CurrentCategory; OpenRecordCount follows.
void OpenCategoryFiles();
// Never throws: it also runs while an error unwinds.
void CloseCategoryFiles();
// Record CurrentRecordNo of the open pair into RecordBuffer.
void ReadRecord();
