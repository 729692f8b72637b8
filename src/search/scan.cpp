// The search scan over the category files of a directory, on all the CPUs
// the process may use: the categories are cut into pieces of whole records,
// each worker takes the next piece as soon as it is free, and whichever
// worker finishes the piece next in line hands it and those finished after it
// on, in order. A worker that falls behind (descheduled on a busy machine)
// holds up only the handing on, not the others' scanning.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
// Records of one piece: few enough hand-overs that they cost nothing beside
// the scanning, small enough that the last pieces end together.
constexpr int64_t kPieceRecords = 4 * kReadRecords;
// Pieces the workers may run ahead of the one handed on next, per worker,
// and the bytes of hits they may hold meanwhile: what a straggler can cost
// in memory while the others go on.
constexpr int kAheadPerWorker = 32;
constexpr size_t kHeldBytes = size_t(4) << 20;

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
Piece PieceAt(const std::vector<Category>& categories, int64_t p, int64_t piece_records) {
  auto c = std::upper_bound(categories.begin(), categories.end(), p,
                            [](int64_t piece, const Category& k) { return piece < k.first_piece; });
  --c;
  const int64_t first = 1 + (p - c->first_piece) * piece_records;
  return {&*c, first, std::min(piece_records, c->last - first + 1)};
}

// One worker's read buffers, and what the terms were found in them; left
// as they come, so that their pages are first touched by the worker that
// reads into them, not by whoever makes them.
struct Buffers {
  std::unique_ptr<char[]> keywords{new char[kReadRecords * kKeywordLength]};
  std::unique_ptr<char[]> texts{new char[kReadRecords * kTextRecordLength]};
  std::unique_ptr<uint8_t[]> masks{new uint8_t[kReadRecords]}, second{new uint8_t[kReadRecords]};
  std::unique_ptr<uint8_t[]> lines_one{new uint8_t[kReadRecords]}, lines_two{new uint8_t[kReadRecords]};
};

// The hits among records first .. first + n - 1 (n at most kReadRecords) of
// the category. Each term is looked for in all the keywords in one pass, and
// in the texts that are needed in one pass more.
void ScanRecords(const SearchPlan& plan, const Category& category, int64_t first, int64_t n, Buffers& b,
                 bool all_texts, HitBlock& out) {
  category.keywords.ReadMany(first, n, b.keywords.get());
  plan.first.FirstLines(b.keywords.get(), n, kKeywordLength, 1, kKeywordLength, b.masks.get());
  if (plan.both) {
    plan.second.FirstLines(b.keywords.get(), n, kKeywordLength, 1, kKeywordLength, b.second.get());
    for (int64_t i = 0; i < n; ++i) b.masks[size_t(i)] |= uint8_t(b.second[size_t(i)] << 1);
  }
  // The text is read only for the records whose keyword did not decide
  // (and for the hits, when the sink wants their texts).
  int64_t lo = n, hi = -1;
  for (int64_t i = 0; i < n; ++i) {
    if (all_texts || !plan.HitByKeyword(b.masks[size_t(i)])) {
      lo = std::min(lo, i);
      hi = i;
    }
  }
  if (hi >= lo) {
    const int64_t count = hi - lo + 1;
    category.texts.ReadMany(first + lo, count, b.texts.get());
    plan.first.FirstLines(b.texts.get(), count, kTextRecordLength, kSearchedLines, kLineLength, &b.lines_one[size_t(lo)]);
    if (plan.both)
      plan.second.FirstLines(b.texts.get(), count, kTextRecordLength, kSearchedLines, kLineLength,
                             &b.lines_two[size_t(lo)]);
  }
  for (int64_t i = 0; i < n; ++i) {
    const int mask = b.masks[size_t(i)];
    const bool read = i >= lo && i <= hi;
    const int line = read ? plan.HitLineOf(mask, b.lines_one[size_t(i)], b.lines_two[size_t(i)])
                          : plan.HitByKeyword(mask) ? 0 : -1;
    if (line < 0) continue;
    out.records.push_back(first + i);
    out.keywords.append(&b.keywords[size_t(i) * kKeywordLength], kKeywordLength);
    // What the sink's Prepare is given besides.
    out.texts.push_back(read ? &b.texts[size_t(i - lo) * kTextRecordLength] : nullptr);
    out.keyword_masks.push_back(uint8_t(mask));
    out.first_lines.push_back(uint8_t(line));
  }
}

// The hits of a piece into `out`, each read-full prepared by the sink while
// its texts are in the buffer.
void ScanPiece(const SearchPlan& plan, const Piece& piece, Buffers& b, const HitSink& sink, HitBlock& out) {
  out.category = piece.category->number;
  out.records.clear();
  out.keywords.clear();
  out.prepared.clear();
  for (int64_t at = 0; at < piece.count; at += kReadRecords) {
    out.texts.clear();
    out.keyword_masks.clear();
    out.first_lines.clear();
    const size_t before = out.records.size();
    ScanRecords(plan, *piece.category, piece.first + at, std::min(kReadRecords, piece.count - at), b,
                sink.NeedsTexts(), out);
    // Prepared while the texts of these records are in the buffer.
    if (out.records.size() > before) sink.Prepare(out, before);
  }
  out.texts.clear();
}

// The scanning threads of the process, started by the first scan that needs
// them and kept, each with its buffers, parked between scans: threads that
// end, and buffers given back, cost the whole process time on every CPU it
// runs on (the kernel flushes their mappings everywhere), at the end of
// every scan. They are never ended; the process's exit takes them. One scan
// at a time has them.
class ScanThreads {
 public:
  static ScanThreads& Get() {
    static ScanThreads* const threads = new ScanThreads;
    return *threads;
  }

  // work(buffers) on the caller and on up to `helpers` of the threads at
  // once, until the caller's returns and every thread that took part left
  // it. False, with nothing run, while another scan has the threads.
  template <class Work>
  bool Run(int helpers, Work&& work) {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    const std::function<void(Buffers&)> job = work;
    job_ = &job;
    limit_.store(unsigned(std::clamp(helpers, 0, int(kCount))));
    // A new generation, open, nobody in it: the threads there take part at
    // once, those still to start as they come.
    const uint32_t generation = Generation(gate_.load()) + kGeneration;
    gate_.store(generation | kOpen);
    gate_.notify_all();
    Start(helpers, generation);
    std::exception_ptr error;
    try {
      job(caller_);
    } catch (...) {
      error = std::current_exception();
    }
    // Closed: who is in finishes, who comes late stays out.
    for (uint32_t g = gate_.fetch_and(~kOpen) & ~kOpen; (g & kCount) != 0; g = gate_.load()) gate_.wait(g);
    job_ = nullptr;
    if (error) std::rethrow_exception(error);
    return true;
  }

 private:
  // The gate: the threads in the current scan, whether it takes more, and
  // which scan it is (so that a thread takes part in each scan once).
  static constexpr uint32_t kCount = 0x3ff, kOpen = 0x400, kGeneration = 0x800;
  static uint32_t Generation(uint32_t g) { return g & ~(kCount | kOpen); }

  // Up to `helpers` threads in all, fewer when the system gives no more.
  // Their stacks (in one mapping) and buffers are made here, before any of
  // them runs: a thread that maps memory while others scan waits for them,
  // and they for it, for milliseconds. They take no signals: those stay
  // with the program's own threads.
  void Start(int helpers, uint32_t generation) {
    const size_t more = size_t(std::max(0, helpers - int(threads_.size())));
    if (more == 0) return;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t each = page + kStack;   // a guard page below each stack
    void* const area = mmap(nullptr, more * each, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (area == MAP_FAILED) return;   // no threads to be had: the caller does the work
    std::vector<Thread*> fresh;
    for (size_t i = 0; i < more; ++i) {
      char* const base = static_cast<char*>(area) + i * each;
      if (mprotect(base, page, PROT_NONE) != 0) break;
      fresh.push_back(new Thread{this, base + page, generation - kGeneration, Buffers()});
    }
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    for (Thread* t : fresh) {
      pthread_attr_t attr;
      pthread_attr_init(&attr);
      pthread_attr_setstack(&attr, t->stack, kStack);
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      pthread_t id;
      const int failed = pthread_create(&id, &attr, &ScanThreads::Park, t);
      pthread_attr_destroy(&attr);
      if (failed) break;   // fewer threads: those there do the work
      threads_.push_back(t);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  static constexpr size_t kStack = size_t(1) << 20;
  struct Thread {
    ScanThreads* threads;
    char* stack;
    uint32_t taken;    // the last generation it took part in
    Buffers buffers;
  };

  // Takes part in each open scan once, from the one it was started for.
  static void* Park(void* arg) {
    Thread& t = *static_cast<Thread*>(arg);
    ScanThreads& s = *t.threads;
    pthread_setname_np(pthread_self(), "mervik-scan");   // as ps and top show it
    for (;;) {
      uint32_t g = s.gate_.load();
      if (!(g & kOpen) || Generation(g) == t.taken || (g & kCount) >= s.limit_.load()) {
        s.gate_.wait(g);
        continue;
      }
      if (!s.gate_.compare_exchange_weak(g, g + 1)) continue;
      t.taken = Generation(g);
      (*s.job_)(t.buffers);
      const uint32_t left = s.gate_.fetch_sub(1) - 1;
      if ((left & kCount) == 0 && !(left & kOpen)) s.gate_.notify_all();
    }
  }

  std::mutex mutex_;                  // held by the scan that has the threads
  std::vector<Thread*> threads_;      // started, never ended
  std::atomic<uint32_t> gate_{0};
  std::atomic<uint32_t> limit_{0};    // threads the current scan takes at once
  const std::function<void(Buffers&)>* job_ = nullptr;
  Buffers caller_;                    // the calling thread's
};

size_t HeldBytes(const HitBlock& b) {
  return b.records.capacity() * sizeof(int64_t) + b.keywords.capacity() + b.prepared.capacity();
}

class OrderedScan {
 public:
  OrderedScan(const SearchPlan& plan, const std::vector<Category>& categories, int64_t pieces,
              int64_t piece_records, HitSink& sink)
      : plan_(plan), categories_(categories), sink_(sink), total_(pieces), piece_records_(piece_records) {}

  // On one worker the caller scans every piece itself, in order.
  void RunAlone() {
    Buffers buffers;
    HitBlock block;
    for (int64_t p = 0; p < total_; ++p) {
      ScanPiece(plan_, PieceAt(categories_, p, piece_records_), buffers, sink_, block);
      if (block.Count() > 0) sink_.Take(block);
    }
  }

  // The caller is one of the workers; the others are the process's scanning
  // threads, or threads of their own while another scan has those.
  void Run(int workers) {
    slots_ = std::vector<Slot>(size_t(workers) * kAheadPerWorker);
    if (!ScanThreads::Get().Run(workers - 1, [this](Buffers& b) { Work(b); })) {
      std::vector<std::thread> threads;
      for (int i = 1; i < workers; ++i) {
        try {
          threads.emplace_back([this] {
            Buffers buffers;
            Work(buffers);
          });
        } catch (const std::system_error&) {
          break;   // fewer threads than asked: those there do the work
        }
      }
      Buffers buffers;
      Work(buffers);
      for (std::thread& t : threads) t.join();
    }
    HandOn();  // nothing is left unless a worker stopped early
    if (error_) std::rethrow_exception(error_);
  }

 private:
  struct Slot {
    std::atomic<HitBlock*> block{nullptr};   // set when the piece is scanned
    std::exception_ptr error;
  };

  void Work(Buffers& buffers) {
    const int64_t ring = int64_t(slots_.size());
    for (;;) {
      if (stop_.load()) return;
      const int64_t p = next_.fetch_add(1);
      if (p >= total_) return;
      // Room: the piece's slot is free and the hits held are few, or this is
      // the piece handed on next, which never waits.
      for (int64_t handed; (handed = handed_.load()) < p &&
                           (p >= handed + ring || held_.load() > kHeldBytes);) {
        if (stop_.load()) return;
        waiting_.fetch_add(1);
        if (handed_.load() == handed && !stop_.load()) handed_.wait(handed);
        waiting_.fetch_sub(1);
      }
      HitBlock* block = TakeFree();
      Slot& slot = slots_[size_t(p % ring)];
      try {
        ScanPiece(plan_, PieceAt(categories_, p, piece_records_), buffers, sink_, *block);
      } catch (...) {
        slot.error = std::current_exception();
      }
      held_.fetch_add(HeldBytes(*block));
      slot.block.store(block);
      HandOn();
    }
  }

  // Hands on the pieces in order for as long as the next one is scanned;
  // one worker at a time does it, the others go back to scanning. A worker
  // that finds the handing busy leaves it to the one handing, which looks
  // once more after it let go, so no finished piece is left lying.
  void HandOn() {
    const int64_t ring = int64_t(slots_.size());
    for (;;) {
      if (handing_.exchange(true)) return;
      int64_t h = handed_.load();
      bool moved = false;
      for (HitBlock* block; h < total_ && (block = slots_[size_t(h % ring)].block.load());) {
        Slot& slot = slots_[size_t(h % ring)];
        if (slot.error && !error_) error_ = slot.error;
        slot.error = nullptr;
        if (!error_ && block->Count() > 0) {
          try {
            sink_.Take(*block);
          } catch (...) {
            error_ = std::current_exception();
          }
        }
        if (error_) stop_.store(true);
        held_.fetch_sub(HeldBytes(*block));
        slot.block.store(nullptr);
        PutFree(block);
        handed_.store(++h);
        moved = true;
      }
      handing_.store(false);
      if (moved && (waiting_.load() > 0 || stop_.load())) handed_.notify_all();
      if (h >= total_ || !slots_[size_t(h % ring)].block.load()) return;
    }
  }

  // The blocks pass between the threads and are used again, the last one
  // given back first: the memory is that of the most pieces held at once.
  HitBlock* TakeFree() {
    std::lock_guard<std::mutex> lock(free_mutex_);
    if (free_.empty()) {
      blocks_.push_back(std::make_unique<HitBlock>());
      return blocks_.back().get();
    }
    HitBlock* b = free_.back();
    free_.pop_back();
    return b;
  }
  void PutFree(HitBlock* b) {
    std::lock_guard<std::mutex> lock(free_mutex_);
    free_.push_back(b);
  }

  const SearchPlan& plan_;
  const std::vector<Category>& categories_;
  HitSink& sink_;
  const int64_t total_, piece_records_;
  std::vector<Slot> slots_;
  std::atomic<int64_t> next_{0};     // the next piece to scan
  std::atomic<int64_t> handed_{0};   // the pieces handed on
  std::atomic<size_t> held_{0};      // the bytes of the pieces scanned, not handed on
  std::atomic<int> waiting_{0};      // workers waiting for room
  std::atomic<bool> handing_{false}, stop_{false};
  std::exception_ptr error_;         // the first in order; written while handing only
  std::mutex free_mutex_;
  std::vector<std::unique_ptr<HitBlock>> blocks_;
  std::vector<HitBlock*> free_;
};

// The window's search: the hits into the list and, as they come, into the memo.
class ListAndMemo : public HitSink {
 public:
  ListAndMemo(HitList& list, MemoWriter* memo) : list_(list), memo_(memo) {}
  void Prepare(HitBlock& block, size_t from) const override {
    if (memo_) memo_->Prepare(block, from);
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

int CpusOfQuota(const std::string& cpu_max) {
  const size_t blank = cpu_max.find(' ');
  if (blank == std::string::npos || cpu_max.compare(0, blank, "max") == 0) return 0;
  char* end = nullptr;
  const double quota = std::strtod(cpu_max.c_str(), &end);
  if (end != cpu_max.c_str() + blank) return 0;
  const double period = std::strtod(cpu_max.c_str() + blank + 1, &end);
  if (end == cpu_max.c_str() + blank + 1 || !(quota > 0) || !(period > 0)) return 0;
  return int(std::max(1.0, std::ceil(quota / period)));
}

int UsableCpus() {
  int cpus = int(std::max(1u, std::thread::hardware_concurrency()));
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = std::max(1, CPU_COUNT(&set));
  // cgroup v2: the quota of the process's group and of every group above it.
  std::ifstream group("/proc/self/cgroup");
  for (std::string line; std::getline(group, line);) {
    if (line.rfind("0::", 0) != 0) continue;
    for (std::string path = line.substr(3);;) {
      std::ifstream max("/sys/fs/cgroup" + path + "/cpu.max");
      std::string text;
      if (std::getline(max, text)) {
        const int quota = CpusOfQuota(text);
        if (quota > 0) cpus = std::min(cpus, quota);
      }
      if (path.empty() || path == "/") break;
      path = path.substr(0, path.find_last_of('/'));
    }
  }
  return cpus;
}

int SearchWorkers() { return SearchWorkers(std::getenv("MERVIK_THREADS"), unsigned(UsableCpus())); }

void OnScanThreads(int helpers, const std::function<void()>& work) {
  if (helpers <= 0 || !ScanThreads::Get().Run(helpers, [&](Buffers&) { work(); })) work();
}

void ScanHits(const SearchPlan& plan, int scope, const ScanData& data, HitSink& sink) {
  int from = scope, to = scope;
  if (scope == kScopeAllSearch) {
    from = 1;
    to = kCategories;
  } else if (scope < 1 || scope > kCategories) {
    return;
  }
  std::vector<Category> categories;
  const int64_t piece_records = data.piece_records > 0 ? data.piece_records : kPieceRecords;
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
    pieces += (k.last + piece_records - 1) / piece_records;
    categories.push_back(std::move(k));
  }
  if (pieces == 0) return;
  const int workers = int(std::min<int64_t>(data.workers > 0 ? data.workers : SearchWorkers(), pieces));
  OrderedScan scan(plan, categories, pieces, piece_records, sink);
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
  if (!memo_path.empty()) memo.emplace(memo_path, term, data.titles, data.counts, scope);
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
