// Category data files and records.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "globals.h"

// The stems of the category files' names, [1..10]: KTLGA..KTLGJ.
extern const char* const kBuiltInStems[kCategories + 1];

// A directory of category files: the data directory, or an export's target,
// which uses the same names. The store and the engines are given it; they
// read no global for it.
struct DataDir {
  DataDir(std::string dir = "") : path(std::move(dir)) {}
  DataDir(const char* dir) : path(dir) {}
  std::string path;                                 // ends in "/"
  std::array<std::string, kCategories + 1> stems{  // CategoryStem [1..10]
      kBuiltInStems[0], kBuiltInStems[1], kBuiltInStems[2], kBuiltInStems[3],
      kBuiltInStems[4], kBuiltInStems[5], kBuiltInStems[6], kBuiltInStems[7],
      kBuiltInStems[8], kBuiltInStems[9], kBuiltInStems[10]};
};

std::string KeywordFileName(const DataDir& dir, int category);  // dir + stem + "S.mer"
std::string TextFileName(const DataDir& dir, int category);     // dir + stem + "T.mer"

// True when a write or a delete of category c in dir was cut off by a
// crash: its note is there.
bool HasCutWrite(const DataDir& dir, int c);
// Finishes a write of category c in dir that a crash cut off (its undo
// note); a note that cannot be applied (read-only disk) is logged and kept.
void UndoCutWrite(const DataDir& dir, int c);
// Removes the temporaries of runs that died while writing (".NAME.new-PID"
// of a process that is gone) from dir. Never throws.
void RemoveLeftovers(const std::string& dir);
// A name of such a temporary whose writer is gone.
bool IsDeadRunLeftover(const std::string& name);
// The note of an open run of appends to several pairs of a directory (an
// import): while it is there, a kill undoes every append of the run at the
// next opening; its removal commits them all at once (AppendRun).
inline constexpr const char* kRunNoteName = ".mervik.run";
// True when a write, a delete or a run of appends in dir was cut off.
bool HasCutWrites(const DataDir& dir);
// Undoes or finishes every cut-off write of dir (UndoCutWrite for each
// category), then removes a run's note that no pair's note names any more.
void UndoCutWrites(const DataDir& dir);
// The most records of category c in dir that a reader counts: no more than
// a cut-off write's note would leave (the uncommitted tail of an import, a
// record whose append was cut off); no limit without such a note. Decided
// without a change to any file: a command that only reads never puts a
// note right (only the run's holder does), and reads the pair as that
// will leave it.
int64_t ReadLimit(const DataDir& dir, int c);
// The keyword records of category c a reader counts: the keyword file's
// whole records (0 without one, CategoryCountOf) within ReadLimit; for each
// category into counts[1..10].
int64_t ReaderCount(const DataDir& dir, int c);
void ReaderCounts(const DataDir& dir, int64_t counts[kCategories + 1]);
// Removes the leftovers of runs that died in dir, undoes or finishes their
// cut-off writes, and counts each category's records into counts[1..10]
// (its keyword file's whole records, 0 without one). A file that cannot be
// read is counted 0, marked in unreadable[1..10], and its error raised once
// every category is counted.
void CountAllCategories(const DataDir& dir, int64_t counts[kCategories + 1], bool unreadable[kCategories + 1]);
// The record count of a category as the menus and lists take it: its
// keyword file's whole records, 0 without one (a file that cannot be read
// raises its error); nothing is put right.
int64_t CategoryCountOf(const DataDir& dir, int category);

// The record's bytes as a pair stores them: the keyword field (60 bytes),
// then lines 1..17 (78 bytes each), each filled up with blanks or cut.
std::string RecordBytes(const struct RecordText& rec);
struct RecordText RecordFromBytes(const std::string& slot);

// A step that belongs to the write of one record (its trash entry): run with
// the write's ticket once the undo note is on disk and before the files
// change. A write that is undone, then or after a crash, takes back what the
// ticket added to the trash (DropFromTrash).
using TiedStep = std::function<void(uint64_t ticket)>;

// A category's two files, kept together so a record is written to both or neither.
class CategoryPair {
 public:
  CategoryPair() = default;
  CategoryPair(const DataDir& dir, int category, bool read_only = false);
  bool IsOpen() const { return keywords.IsOpen(); }
  int64_t KeywordCount() const { return keywords.Count(); }
  int64_t TextCount() const { return texts.Count(); }
  // Record n into rec: keyword 60 and lines 1..17 of 78 bytes.
  void Read(int64_t n, struct RecordText& rec) const;
  // Appends rec (padded with blanks) after the last whole record of the
  // longer file (the shorter one reads as blank records up to it, so both
  // agree after and nothing stored is overwritten); both files or neither,
  // under an undo note; flushed to disk before it returns. Returns the new
  // record's number. `tied` runs in the same step (TiedStep).
  long Append(const struct RecordText& rec, const TiedStep& tied = {});
  // Rewrites record n in both files; on failure the old bytes are put back.
  // Text that changes is kept in the trash first, in the same step.
  void Rewrite(long n, const struct RecordText& rec);
  void Close();
  RecordFile keywords, texts;

 private:
  int category_ = 0;
};

// Records 1..last of a pair read one after the other, many records per
// read (export, import), instead of a seek and a small read per record.
class PairReader {
 public:
  PairReader(const CategoryPair& pair, long last) : pair_(pair), last_(last) {}
  // Record n (1..last) into rec; missing bytes read as 0.
  void Read(long n, struct RecordText& rec);

 private:
  static constexpr long kBlock = 256;
  const CategoryPair& pair_;
  long last_, first_ = 0, count_ = 0;
  std::string keywords_, texts_;
};

// Many records appended to a category's pair in one run (export, import):
// after the last whole record of the longer file, each to both files or to
// neither, under an undo note. A sound pair (both files holding the same
// whole records) gets large writes; a damaged one first gets one careful
// write, as Append does (the shorter file filled up with blank records),
// which leaves it sound.
// The files reach the disk once, in Finish, not after each of thousands of
// records.
class DirectoryLock;
class PairAppender {
 public:
  // Opens (creates) the pair of `category` in `dir`. A directory other than
  // `held` (the data directory the caller holds already) is held for the
  // run, as the program holds its data directory; one that another program
  // holds raises 75 before any file of it is opened.
  // kEmptyFirst: the pair is emptied first (EmptyPair), under that hold.
  // `run`: the AppendRun the appends belong to (its note commits them, and
  // it hands the records to the files and settles a failure), or 0 for
  // appends that Finish commits alone.
  enum Start { kAppend, kEmptyFirst };
  PairAppender(const DataDir& dir, int category, const std::string& held = "", Start start = kAppend,
               uint64_t run = 0);
  // Without Finish (an error unwinds from elsewhere): what was appended is
  // written and put on disk as far as it goes, as Finish does.
  ~PairAppender();
  PairAppender(const PairAppender&) = delete;
  PairAppender& operator=(const PairAppender&) = delete;

  // Appends rec (fields filled up with blanks or cut, zero bytes kept). After
  // a failing write both files keep the records they both hold whole and
  // nothing of the others, and the pair is closed; in a run the pair stays
  // as the failure left it, for the run to settle (Whole, Keep).
  void Append(const struct RecordText& rec);
  // Everything appended is in both files and on disk; the note stays (the
  // run commits it). Nothing can be appended after it.
  void Flush();
  // Flush, then the note removed and the files closed.
  void Finish();
  // The keyword file's whole records with what was appended.
  int64_t Count() const;
  // Records appended here that did not reach both files (after a failure).
  int64_t Lost() const { return lost_; }
  // Records appended here; after a failure, those both files hold whole.
  int64_t Appended() const { return appended_; }

  // ---- for the run that the appends belong to
  // Records appended here that were handed to the files (written).
  int64_t InFiles() const;
  // The pair's note renewed, when it must be, to cover the first `records`
  // appended here in the files; under the run's WriteHold.
  void CoverUpTo(int64_t records);
  // Hands buffered records to the files (not yet to the disk) until the
  // first `records` appended here are in them; under the run's WriteHold.
  void HandUpTo(int64_t records);
  // A write failed: the run settles what stays.
  bool Broken() const { return failed_; }
  // Records appended here that both files hold whole now (after a failure:
  // those the failing write left whole).
  int64_t Whole() const;
  // Both files cut to the first `records` appended here (none: the lengths
  // they had before) and put on disk; nothing more is appended. Raises when
  // a cut or its flush fails.
  void Keep(int64_t records);
  // The files closed as they are, the note left for the next opening to
  // take the run back.
  void Abandon();
  // Records appended here that stay when the run is taken back: a damaged
  // pair's careful write, which stands alone.
  int64_t Alone() const { return std::min(appended_, streaming_ ? stream_first_ : appended_); }

 private:
  bool Sound() const;
  void StartStreaming();
  void RenewNote(int64_t records);
  void WritePending(int64_t records = -1);
  void OnFailure();
  void CutBack();
  void DropBuffers();

  std::shared_ptr<DirectoryLock> hold_;  // the target directory's lock (shared by the runs into it)
  CategoryPair pair_;
  int64_t keyword_start_, text_start_;  // the files' lengths before the first record
  int64_t first_;                       // the number of the first record appended
  uint64_t run_;                        // the run whose note commits the appends, or 0
  bool streaming_ = false;              // appending with large writes to a sound pair
  bool flushed_ = false;                // on disk, nothing more to append
  bool failed_ = false;                 // in a run: a write failed, the run settles it
  int64_t stream_first_ = 0;            // records appended before the large writes began
  int64_t handed_ = 0, covered_ = 0;    // records of the large writes handed to the files, covered by the note
  std::optional<TextWriter> keyword_out_, text_out_;
  std::string keywords_, texts_;        // appended, not yet handed to the files
  int64_t given_ = 0;                   // records of those buffers handed over already
  int64_t appended_ = 0, lost_ = 0;
};

// Appends to several pairs of one directory that reach the disk together:
// a kill before Commit leaves none of them, one after it leaves all. The
// run's note (kRunNoteName) is written before the first append and removed
// by Commit once every pair is on disk; the pairs' notes name the run, and
// the next opening undoes the appends of a run whose note is still there.
// A damaged pair's first record is the exception: its careful write, which
// mends the pair, stands alone.
// A failing write or flush (a full disk, a failing device) ends the run with
// what a run of single appends would have left: the records appended before
// the first one that is not whole in its pair, in the order they were
// appended across the pairs; the later ones go, in every pair, and that much
// is committed. Where even that cannot be written, the run's note stays and
// the whole run is taken back (now, or at the next opening).
// A record as the caller of a run names it (its number and line in a source).
struct AppendPlace {
  int64_t record = 0, line = 0;
};
class AppendRun {
 public:
  using Place = AppendPlace;
  // What a failure left of the run.
  struct Stop {
    int category = 0;  // of the first record not kept
    Place place;       // its name
    int64_t kept[kCategories + 1] = {};  // records of the run that stayed, per category
  };
  // `held`: as for PairAppender.
  AppendRun(const DataDir& dir, const std::string& held = "");
  // Commits what was appended (an error unwinding keeps what reached the
  // files, as Commit after a failure does).
  ~AppendRun();
  AppendRun(const AppendRun&) = delete;
  AppendRun& operator=(const AppendRun&) = delete;

  // Appends rec to the pair of `category` (opened, and the run begun, on
  // first use). A failure settles the run (Stopped) and is raised.
  void Append(int category, const struct RecordText& rec, Place place = {});
  // Every pair's records on disk, the run still open (a kill now takes it
  // back); nothing more can be appended to the pairs.
  void Flush();
  // Flush, then the run's note removed: the commit. Appends after it begin
  // a new run. A failure settles the run (Stopped) and is raised.
  void Commit();
  // After a failure: what stayed of the run it ended. Cleared when a new
  // run begins.
  const std::optional<Stop>& Stopped() const { return stop_; }

 private:
  struct First {
    bool seen = false;
    int64_t index = 0;                    // of the category's first record in the run
    int64_t counts[kCategories + 1] = {};  // the run's records per category before it
    Place place;
  };
  void Begin();
  void HandWindow(size_t end);
  void Settle(const bool unsynced[kCategories + 1]);
  bool RemoveRunNote();
  void TakeBack();
  void FinishTargets();
  void Reset();

  DataDir dir_;
  std::string held_;
  std::shared_ptr<DirectoryLock> hold_;
  uint64_t id_ = 0;  // of the open run, 0 before the first append
  bool commit_unsynced_ = false;  // the commit's removal of the run's note not yet flushed to the disk
  std::optional<PairAppender> targets_[kCategories + 1];
  int64_t counts_[kCategories + 1] = {};  // records appended in the open run per category
  int64_t index_ = 0;                     // records appended in the open run
  First first_[kCategories + 1];
  // The records appended since the pairs were last handed their records:
  // their categories and places, where they begin in the run, and the
  // counts before them.
  std::vector<uint8_t> window_;
  std::vector<Place> window_places_;
  int64_t window_start_ = 0;
  int64_t window_counts_[kCategories + 1] = {};
  size_t pending_ = 0;
  std::optional<Stop> stop_;
};

// ---- deleting a record -------------------------------------------------------

// A file beside the pair that follows a delete: its name in the data
// directory (as it is spelt there), its new length, and the writer of its
// new bytes, which hands them to `out` in pieces (so no file is held whole).
struct FollowingFile {
  using Out = std::function<void(const std::string&)>;
  std::string name;
  int64_t length = 0;
  std::function<void(const Out& out)> write;
  // Where the change leaves the file's start as it is, it is cut in place
  // instead of written anew: a file of `before` bytes keeps its first
  // `length`, with `head` (at most 128 bytes) written over their start.
  // -1: a new copy, by `write`.
  int64_t before = -1;
  std::string head;
};
// The layers above that keep record numbers in files of their own (the memo
// files) register here, one namespace-scope object beside their files: for
// the directory, the category and the deleted record, the files to rewrite.
using DeleteFollower = std::vector<FollowingFile> (*)(const std::string& dir, int category, long record);
struct DeleteFollowerRegistration {
  explicit DeleteFollowerRegistration(DeleteFollower follower);
};

// Deletes record `record` of `category` in `dir`: the records after it move
// down by one in both files, and the followers' files follow. Everything is
// written beside the old files (KTLGAS.mer.new, ...), put on disk, then
// renamed over them, under a note (DeleteNoteName) that covers the renames.
// A record below 1 or beyond the last raises 63 and changes nothing; a
// failing write raises its error and leaves the old files. `dir` ends in "/".
void DeleteRecord(const DataDir& dir, int category, long record);
// Empties both files of `category` in `dir` (an export's target replaced):
// cut to nothing under a delete's note, so a crash or a kill leaves the old
// pair or the empty one, and the next opening finishes the cut. Files that
// are missing stay missing when both are; one alone gets its partner.
void EmptyPair(const DataDir& dir, int category);
// The delete's note: dir + stem + ".del".
std::string DeleteNoteName(const DataDir& dir, int category);
// A delete cut off by a crash or a kill, set right: when its note says that
// every new file was complete, the renames are finished; otherwise the new
// files are removed and the old ones stay. True when files were renamed.
bool FinishDelete(const DataDir& dir, int category);
