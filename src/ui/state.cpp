// The screens' shared state: the counts and the open pair of the record display.
#include "ui/state.h"

#include <numeric>

#include "dos/dos.h"

// Keeps the record counts by category and the pair of files behind the record display. ReadRecord
// reads the pair that OpenCategoryFiles last opened, so changing CurrentCategory alone does not
// switch it.
std::string ScreenState::CurrentDataPath() {
  std::string path = CurrentDirectory();
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

int64_t ScreenState::TotalCount() const { return std::accumulate(counts_ + 1, counts_ + kCategories + 1, int64_t{0}); }

void ScreenState::SetCategoryCount(int category, int64_t records) {
  counts_[category] = records;
  uncounted_[category] = false;
}

void ScreenState::CountAllCategories() {
  int64_t counts[kCategories + 1] = {};
  bool unreadable[kCategories + 1] = {};
  // The destructor stores the counts even when the counting below throws.
  struct Keep {
    ScreenState& s;
    int64_t* counts;
    bool* unreadable;
    ~Keep() {
      for (int c = 1; c <= kCategories; ++c) {
        s.SetCategoryCount(c, counts[c]);
        // Set after SetCategoryCount, which clears the flag.
        s.uncounted_[c] = unreadable[c];
      }
    }
  } keep{*this, counts, unreadable};
  ::CountAllCategories(Dir(), counts, unreadable);
}

const int64_t* ScreenState::CategoryCounts() {
  // If the recount throws, the flag stays set and the next call tries again.
  for (int c = 1; c <= kCategories; ++c)
    if (uncounted_[c]) SetCategoryCount(c, CategoryCountOf(Dir(), c));
  return counts_;
}

void ScreenState::OpenCategoryFiles() {
  pair_ = CategoryPair(Dir(), CurrentCategory);
  OpenRecordCount = pair_.TextCount();
}

void ScreenState::CloseCategoryFiles() noexcept { pair_ = CategoryPair(); }

void ScreenState::ReadRecord() { pair_.Read(CurrentRecordNo, RecordBuffer); }
