// The screens' shared state: the counts and the open pair of the record display.
#include "ui/state.h"

#include <numeric>

#include "dos/dos.h"

std::string ScreenState::CurrentDataPath() {
  std::string path = CurrentDirectory();
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

int64_t ScreenState::TotalCount() const { return std::accumulate(counts_ + 1, counts_ + kCategories + 1, int64_t{0}); }

void ScreenState::SetCategoryCount(int category, int64_t records) { counts_[category] = records; }

void ScreenState::CountAllCategories() {
  int64_t counts[kCategories + 1] = {};
  struct Keep {
    ScreenState& s;
    int64_t* counts;
    ~Keep() {
      for (int c = 1; c <= kCategories; ++c) s.SetCategoryCount(c, counts[c]);
    }
  } keep{*this, counts};
  ::CountAllCategories(Dir(), counts);
}

void ScreenState::OpenCategoryFiles() {
  pair_ = CategoryPair(Dir(), CurrentCategory);
  OpenRecordCount = pair_.TextCount();
}

void ScreenState::CloseCategoryFiles() noexcept { pair_ = CategoryPair(); }

void ScreenState::ReadRecord() { pair_.Read(CurrentRecordNo, RecordBuffer); }
