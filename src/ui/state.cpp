// The screens' shared state with its start values, and the open pair of the
// record display.
#include "ui/state.h"

std::string TitleTable[16];
int TopicIndex = 0;
int64_t CategoryCount[kCategories + 1];
int64_t TotalCount = 0;
int CurrentCategory = 0;
int64_t CurrentRecordNo = 0;
int64_t OpenRecordCount = 0;
RecordText RecordBuffer;

namespace {

const StateReset kReset{[] {
  for (auto& t : TitleTable) t.clear();
  TopicIndex = 0;
  for (auto& c : CategoryCount) c = 0;
  TotalCount = 0;
  CurrentCategory = 0;
  CurrentRecordNo = 0;
  OpenRecordCount = 0;
  RecordBuffer.Clear();
}};

}  // namespace

CategoryPair& OpenPair() {
  static CategoryPair pair;
  return pair;
}

void OpenCategoryFiles() {
  OpenPair() = CategoryPair(DataPath, CurrentCategory);
  OpenRecordCount = OpenPair().TextCount();
}

void CloseCategoryFiles() { OpenPair() = CategoryPair(); }

void ReadRecord() { OpenPair().Read(CurrentRecordNo, RecordBuffer); }
