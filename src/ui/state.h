// The state the screens share, under the names the program's description
// gives it: one object, made by the program's run and handed by reference
// to every screen that reads or writes it. The store and the engines are
// given values out of it, never the object. A member's comment names the
// layer that writes it.
#pragma once
#include <cstdint>
#include <string>

#include "globals.h"
#include "store/store.h"

class ScreenState {
 public:
  ScreenState() = default;
  ScreenState(const ScreenState&) = delete;
  ScreenState& operator=(const ScreenState&) = delete;

  std::string DataPath;          // the data directory, ends in "/" (frame/, InitDataPath at start-up)
  std::string TitleTable[16];    // 1..10 category titles, 0 and 11..15 topic names (frame/)
  int TopicIndex = 0;            // TitleTable entry shown in the theme bar (frame/)
  int CurrentCategory = 0;       // open category 1..10; 14/15 = all (list/search) (frame/)
  int64_t CurrentRecordNo = 0;   // shown record, 1..OpenRecordCount (display/)
  int64_t OpenRecordCount = 0;   // records of the open category (text file / 1326; OpenCategoryFiles)
  RecordText RecordBuffer;       // the shown record in memory (ReadRecord)
  // What is in progress, for the error handler (an Activity): each activity
  // announces itself here (the main menu, the display, the editor, the
  // dialogs, the help), and the safe points hand it to the handler.
  int ActivityCode = kActivityMenu;
  int UseFileBox = 0;            // 1: paths chosen with FileSelectBox, 0: typed (frame/, start-up question)
  int ChangeMode = 0;            // 1 while a shown record is being changed (display/)
  int LastwordOn = 1;            // the editor's word-wrap switch, 1 = on (editor/)
  // The export and import dialogs' choices (exchange/).
  int IoFormat = 2;              // 1 plain text, 2 own format
  int ExportMode = 1;            // 1 shown record, 2 all, 3 range
  std::string ExportPath;        // export target directory
  std::string ExportFile;        // export target file (plain text)

  // DataPath := the current directory, with its closing "/" (CurrentDataPath).
  void InitDataPath() { DataPath = CurrentDataPath(); }
  static std::string CurrentDataPath();
  DataDir Dir() const { return DataDir(DataPath); }
  // The topic of the theme bar, TitleTable[TopicIndex].
  const std::string& Topic() const { return TitleTable[TopicIndex]; }

  // The record counts: CategoryCount[1..10] (keyword file / 60), and
  // TotalCount, always their sum. SetCategoryCount is their one writer,
  // called where records come and go (the count at start-up, a new record,
  // an import into the data directory, a delete).
  int64_t CategoryCount(int category) const { return counts_[category]; }
  // [1..10], for the engines. A category the start could not count is
  // counted now, so that no search or list passes over its records (its
  // error is raised while it still cannot be read).
  const int64_t* CategoryCounts();
  int64_t TotalCount() const;
  void SetCategoryCount(int category, int64_t records);
  // Puts right what a crash cut off in DataPath and counts every
  // category's records (start-up); an error keeps the counts made so far.
  void CountAllCategories();

  // The open pair of CurrentCategory in the data directory (record display).
  CategoryPair& OpenPair() { return pair_; }
  // Opens the pair of CurrentCategory; OpenRecordCount follows.
  void OpenCategoryFiles();
  // Never throws: it also runs while an error unwinds.
  void CloseCategoryFiles() noexcept;
  // Record CurrentRecordNo of the open pair into RecordBuffer.
  void ReadRecord();

 private:
  int64_t counts_[kCategories + 1] = {};
  bool uncounted_[kCategories + 1] = {};  // shown as 0: its file could not be read at the start
  CategoryPair pair_;
};
