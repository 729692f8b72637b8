// The search scan over the category files of a directory, on all cores:
// the categories are cut into pieces of whole records, the workers scan the
// pieces in any order, and the calling thread hands them on in order.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/run_error.h"
#include "dos/dos.h"
#include "globals.h"
#include "search/engine.h"
#include "store/store.h"

namespace {

constexpr int kMaxWorkers = 256;
// Records read in one go: their texts (340 KB) stay in the cache while they
// are matched, and all workers' buffers together stay small.
constexpr int64_t kReadRecords = 256;
// Records handed on as one piece: few enough hand-overs between the threads
// that none waits for another's waking.
constexpr int64_t kPieceRecords = 4 * kReadRecords;
// Pieces a worker may run ahead of the one handed on next, per worker: the
// bound on the hits held at any time.
constexpr int kAheadPerWorker = 3;

struct Category {
  int number;
  RecordFile keywords, texts;
  int64_t last = 0;          // the last record scanned
  int64_t first_piece = 0;   // the number of its first piece among all
};

struct Piece {
  const Category* category;
  int64_t first, count;
};

// Piece p of the scan (the pieces are counted over all categories in order).
Piece PieceAt(const std::vector<Category>& categories, int64_t p) {
  auto c = std::upper_bound(categories.begin(), categories.end(), p,
                            [](int64_t piece, const Category& k) { return piece < k.first_piece; });
  --c;
  const int64_t first = 1 + (p - c->first_piece) * kPieceRecords;
  return {&*c, first, std::min(kPieceRecords, c->last - first + 1)};
}

// One worker's read buffers.
struct Buffers {
  std::vector<char> keywords = std::vector<char>(kReadRecords * kKeywordLength);
  std::vector<char> texts = std::vector<char>(kReadRecords * kTextRecordLength);
  std::vector<int> masks = std::vector<int>(kReadRecords);
};

// The hits among records first .. first + n - 1 (n at most kReadRecords) of the category.
void ScanRecords(const SearchPlan& plan, const Category& category, int64_t first, int64_t n, Buffers& b,
                 HitBlock& out) {
  category.keywords.ReadMany(first, n, b.keywords.data());
  // The text is read only for the records whose keyword did not decide.
  int64_t lo = n, hi = -1;
  for (int64_t i = 0; i < n; ++i) {
    b.masks[size_t(i)] = plan.KeywordMask(&b.keywords[size_t(i) * kKeywordLength]);
    if (!plan.HitByKeyword(b.masks[size_t(i)])) {
      lo = std::min(lo, i);
      hi = i;
    }
  }
  if (hi >= lo) category.texts.ReadMany(first + lo, hi - lo + 1, b.texts.data());
  for (int64_t i = 0; i < n; ++i) {
    const int mask = b.masks[size_t(i)];
    const bool hit = plan.HitByKeyword(mask) ||
                     plan.HitWithText(mask, &b.texts[size_t(i - lo) * kTextRecordLength]);
    if (!hit) continue;
    out.records.push_back(first + i);
    out.keywords.append(&b.keywords[size_t(i) * kKeywordLength], kKeywordLength);
  }
}

void ScanPiece(const SearchPlan& plan, const Piece& piece, Buffers& b, HitBlock& out) {
  out.category = piece.category->number;
  out.records.clear();
  out.keywords.clear();
  out.prepared.clear();
  for (int64_t at = 0; at < piece.count; at += kReadRecords)
    ScanRecords(plan, *piece.category, piece.first + at, std::min(kReadRecords, piece.count - at), b, out);
}

// The pieces in flight, in a ring: piece p lives in slot p % size while it
// is fewer than size pieces ahead of the next one handed on. The workers
// take pieces in turn and wait only when the ring is full; the calling
// thread hands the pieces on in order.
class OrderedScan {
 public:
  OrderedScan(const SearchPlan& plan, const std::vector<Category>& categories, int64_t pieces, HitSink& sink)
      : plan_(plan), categories_(categories), sink_(sink), total_(pieces) {}

  ~OrderedScan() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_.store(true);
    }
    room_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // On one worker the caller scans every piece itself, in order.
  void RunAlone() {
    Buffers buffers;
    HitBlock block;
    for (int64_t p = 0; p < total_; ++p) {
      ScanPiece(plan_, PieceAt(categories_, p), buffers, block);
      if (block.Count() == 0) continue;
      sink_.Prepare(block);
      sink_.Take(block);
    }
  }

  void Run(int workers) {
    slots_ = std::vector<Slot>(size_t(workers * kAheadPerWorker));
    // Room for a whole piece of hits: the slots pass between the threads,
    // and nothing grows while they scan.
    for (Slot& slot : slots_) {
      slot.block.records.reserve(size_t(kPieceRecords));
      slot.block.keywords.reserve(size_t(kPieceRecords) * kKeywordLength);
    }
    for (int i = 0; i < workers; ++i) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        if (threads_.empty()) return RunAlone();
        break;   // fewer threads than asked: those there do the work
      }
    }
    const int64_t ring = int64_t(slots_.size());
    for (int64_t p = 0; p < total_; ++p) {
      Slot& slot = slots_[size_t(p % ring)];
      if (!slot.done.load()) {
        std::unique_lock<std::mutex> lock(mutex_);
        awaited_.store(p);
        done_.wait(lock, [&] { return slot.done.load(); });
        awaited_.store(-1);
      }
      if (slot.error) std::rethrow_exception(slot.error);
      if (slot.block.Count() > 0) sink_.Take(slot.block);
      slot.done.store(false);
      handed_.store(p + 1);
      if (waiting_.load() > 0) {
        { std::lock_guard<std::mutex> lock(mutex_); }
        room_.notify_all();
      }
    }
  }

 private:
  struct Slot {
    std::atomic<bool> done{false};
    std::exception_ptr error;
    HitBlock block;
  };

  // The threads wake each other only when one waits (a worker for room in
  // the ring, the caller for the piece it hands on next); each stores its
  // own flag before it looks at the other's, so no wake is lost.
  void Work() {
    Buffers buffers;
    const int64_t ring = int64_t(slots_.size());
    for (;;) {
      const int64_t p = next_.fetch_add(1);
      if (p >= total_) return;
      // Room in the ring: the piece that had the slot before was handed on.
      if (p >= handed_.load() + ring) {
        std::unique_lock<std::mutex> lock(mutex_);
        waiting_.fetch_add(1);
        room_.wait(lock, [&] { return stop_.load() || p < handed_.load() + ring; });
        waiting_.fetch_sub(1);
      }
      if (stop_.load()) return;
      Slot& slot = slots_[size_t(p % ring)];
      try {
        ScanPiece(plan_, PieceAt(categories_, p), buffers, slot.block);
        if (slot.block.Count() > 0) sink_.Prepare(slot.block);
      } catch (...) {
        slot.error = std::current_exception();
      }
      slot.done.store(true);
      if (awaited_.load() == p) {
        { std::lock_guard<std::mutex> lock(mutex_); }
        done_.notify_one();
      }
    }
  }

  const SearchPlan& plan_;
  const std::vector<Category>& categories_;
  HitSink& sink_;
  const int64_t total_;
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;
  std::atomic<int64_t> next_{0};   // the next piece to scan
  std::mutex mutex_;
  std::condition_variable done_, room_;
  std::atomic<int64_t> handed_{0};    // the pieces handed on
  std::atomic<int64_t> awaited_{-1};  // the piece the caller waits for
  std::atomic<int> waiting_{0};       // workers waiting for room
  std::atomic<bool> stop_{false};
};

// The window's search: the hits into the list and, as they come, into the memo.
class ListAndMemo : public HitSink {
 public:
  ListAndMemo(HitList& list, MemoWriter* memo) : list_(list), memo_(memo) {}
  void Prepare(HitBlock& block) const override {
    if (memo_) memo_->Prepare(block);
  }
  void Take(const HitBlock& block) override {
    list_.Add(block);
    if (memo_) memo_->Take(block);
  }

 private:
  HitList& list_;
  MemoWriter* memo_;
};

class Collector : public HitSink {
 public:
  explicit Collector(HitList& list) : list_(list) {}
  void Take(const HitBlock& block) override { list_.Add(block); }

 private:
  HitList& list_;
};

}  // namespace

int SearchWorkers(const char* setting, unsigned cores) {
  if (setting && *setting) {
    char* end = nullptr;
    const long n = std::strtol(setting, &end, 10);
    if (*end == '\0' && n >= 1 && n <= kMaxWorkers) return int(n);
  }
  return cores == 0 ? 1 : int(std::min<unsigned>(cores, kMaxWorkers));
}

int SearchWorkers() { return SearchWorkers(std::getenv("MERVIK_THREADS"), std::thread::hardware_concurrency()); }

void ScanHits(const SearchPlan& plan, int scope, const ScanData& data, HitSink& sink) {
  int from = scope, to = scope;
  if (scope == kScopeAllSearch) {
    from = 1;
    to = kCategories;
  } else if (scope < 1 || scope > kCategories) {
    return;
  }
  std::vector<Category> categories;
  int64_t pieces = 0;
  for (int c = from; c <= to; ++c) {
    const std::string keyword_name = KeywordFileName(data.dir, c);
    const std::string text_name = TextFileName(data.dir, c);
    if (!FileExists(keyword_name) || !FileExists(text_name)) continue;
    Category k{c, RecordFile(keyword_name, kKeywordLength, true), RecordFile(text_name, kTextRecordLength, true)};
    // Without counts: the keyword file's whole records, counted exactly.
    k.last = data.counts ? data.counts[c] : k.keywords.Length() / kKeywordLength;
    if (k.last < 1) continue;
    k.first_piece = pieces;
    pieces += (k.last + kPieceRecords - 1) / kPieceRecords;
    categories.push_back(std::move(k));
  }
  if (pieces == 0) return;
  const int workers = int(std::min<int64_t>(data.workers > 0 ? data.workers : SearchWorkers(), pieces));
  OrderedScan scan(plan, categories, pieces, sink);
  if (workers == 1)
    scan.RunAlone();
  else
    scan.Run(workers);
}

HitList ScanHits(const SearchPlan& plan, int scope, const ScanData& data) {
  HitList list(data.dir, data.titles);
  Collector collector(list);
  ScanHits(plan, scope, data, collector);
  return list;
}

HitList CollectHits(const SearchPlan& plan, int scope, const ScanData& data, const std::string& term,
                    const std::string& memo_path, int* memo_error) {
  HitList list(data.dir, data.titles);
  std::optional<MemoWriter> memo;
  if (!memo_path.empty()) memo.emplace(memo_path, term, data.titles);
  ListAndMemo sink(list, memo ? &*memo : nullptr);
  ScanHits(plan, scope, data, sink);
  if (memo_error) *memo_error = 0;
  if (memo) {
    try {
      memo->Commit();
      if (list.Count() > 0) SetHidden(memo_path);
    } catch (const RunError& e) {
      if (memo_error) *memo_error = e.number;
    }
  }
  return list;
}

HitList::HitList(DataDir dir, const std::string* titles) : dir_(std::move(dir)), titles_(kCategories + 1) {
  if (titles)
    for (int c = 1; c <= kCategories; ++c) titles_[size_t(c)] = titles[c];
}

void HitList::Add(const HitBlock& block) {
  if (runs_.empty() || runs_.back().category != block.category)
    runs_.push_back({Count(), block.category, block.category});
  records_.insert(records_.end(), block.records.begin(), block.records.end());
  if (!targets_.empty()) targets_.insert(targets_.end(), block.records.begin(), block.records.end());
}

void HitList::Add(const Hit& hit) {
  if (runs_.empty() || runs_.back().category != hit.category || titles_[size_t(runs_.back().title)] != hit.title) {
    titles_.push_back(hit.title);
    runs_.push_back({Count(), hit.category, int(titles_.size() - 1)});
  }
  // The target record differs from the record number only in a memo made
  // elsewhere: only then is it kept for every hit.
  if (targets_.empty() && hit.target_record != hit.record_no) targets_ = records_;
  records_.push_back(hit.record_no);
  if (!targets_.empty()) targets_.push_back(hit.target_record);
  keywords_.append(hit.keyword, 0, kKeywordLength);
  keywords_.resize(records_.size() * kKeywordLength, ' ');
}

size_t HitList::Bytes() const {
  return (records_.capacity() + targets_.capacity()) * sizeof(int64_t) + runs_.capacity() * sizeof(Run) +
         keywords_.capacity();
}

PickEntry HitList::At(int k) const {
  // The last run that begins at or before hit k.
  auto run = std::upper_bound(runs_.begin(), runs_.end(), k - 1,
                              [](int index, const Run& r) { return index < r.first; });
  --run;
  const int c = run->category;
  const size_t i = size_t(k - 1);
  const int64_t record = records_[i];
  const int64_t target = targets_.empty() ? record : targets_[i];
  const std::string& title = titles_[size_t(run->title)];
  if (!keywords_.empty()) return {title, record, std::string_view(keywords_).substr(i * kKeywordLength, kKeywordLength), c, target};
  // A keyword that cannot be read is shown blank: the list goes on.
  keyword_.assign(kKeywordLength, '\0');
  try {
    if (!files_[c].IsOpen()) files_[c] = RecordFile(KeywordFileName(dir_, c), kKeywordLength, true);
    files_[c].Read(record, keyword_.data());
  } catch (const RunError&) {
    keyword_.assign(kKeywordLength, '\0');
  }
  return {title, record, keyword_, c, target};
}
