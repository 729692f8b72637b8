// The category data files: a keyword file of 60-byte records and a text file
// of 1326-byte records per category, no header, records numbered from 1.
#include "store/store.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "globals.h"
#include "host/log.h"
#include "kit/kit.h"

namespace {

constexpr size_t kFlushBytes = 256 * 1024;  // pending text bytes handed over at once

long RecordNumber(float n) { return std::lround(n); }

// A field of exactly `width` bytes, filled up with blanks or cut (zero bytes kept).
void AppendField(std::string& out, const std::string& field, size_t width) {
  const size_t kept = std::min(width, field.size());
  out.append(field, 0, kept);
  out.append(width - kept, ' ');
}

// A record from its keyword field and its 17 text fields.
void UnpackRecord(const char* keyword, const char* text, RecordText& rec) {
  rec.keyword.assign(keyword, kKeywordLength);
  for (int i = 1; i <= kLines; ++i) rec.lines[i].assign(text + size_t(i - 1) * kLineLength, kLineLength);
}

// A record's transfer fields added to the bytes of its keyword and text file.
void AppendRecordBytes(std::string& keywords, std::string& texts, const RecordText& rec) {
  AppendField(keywords, rec.keyword, kKeywordLength);
  for (int i = 1; i <= kLines; ++i) AppendField(texts, rec.lines[i], kLineLength);
}

// Best effort, as all putting back: the error that made us come here is the
// one reported.
void CutTo(RecordFile& f, int64_t length) {
  try {
    if (f.Length() > length) f.Truncate(length);
  } catch (const RunError&) {
    LogCaught("cutting a file back");
  }
}

// What a record slot held before it was written, to put it back.
struct SavedSlot {
  int64_t length;     // the file's length
  std::string bytes;  // record n (zero bytes beyond the end)
};

SavedSlot Save(const RecordFile& f, long n) {
  SavedSlot s{f.Length(), std::string(size_t(f.RecordLength()), '\0')};
  f.Read(n, s.bytes.data());
  return s;
}

void Restore(RecordFile& f, long n, const SavedSlot& s) {
  try {
    if (int64_t(n - 1) * f.RecordLength() < s.length) f.Write(n, s.bytes.data());
  } catch (const RunError&) {
    LogCaught("putting a record back");
  }
  CutTo(f, s.length);
  try {
    f.Sync();
  } catch (const RunError&) {
    LogCaught("putting a record back on disk");
  }
}

// ---- the undo note --------------------------------------------------------
// While a pair is written, a note beside it (stem + ".jnl") holds what is
// needed to undo the write: both files' lengths before it and, for a single
// record, the slot's old bytes. A write cut off by a crash or a kill is
// undone the next time the pair is opened, so both files always hold the
// same whole records; a write that finished removes its note.

constexpr char kNoteMagic[4] = {'M', 'J', 'N', '1'};
constexpr size_t kNoteHead = 4 + 3 * 8;  // magic, two lengths, record number

std::string NotePath(const RecordFile& keywords) {
  const std::string& p = keywords.Path();  // dir + stem + "S.mer"
  return p.substr(0, p.size() >= 5 ? p.size() - 5 : 0) + ".jnl";
}

void PutInt(std::string& out, int64_t v) {
  for (int i = 0; i < 8; ++i) out += char((uint64_t(v) >> (8 * i)) & 0xff);
}

int64_t GetInt(const std::string& in, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | uint8_t(in[at + i]);
  return int64_t(v);
}

// Writes the note and puts it on disk before the data files are touched; a
// failure here leaves the data files as they were.
void WriteNote(const RecordFile& keywords, int64_t kw_length, int64_t tx_length, long n,
               const std::string& old_kw, const std::string& old_tx) {
  std::string note(kNoteMagic, 4);
  PutInt(note, kw_length);
  PutInt(note, tx_length);
  PutInt(note, n);
  note += old_kw;
  note += old_tx;
  RecordFile f(NotePath(keywords), int(note.size()));
  f.Truncate(0);
  f.Write(1, note.data());
  f.Sync();
}

void RemoveNote(const RecordFile& keywords) {
  try {
    DeleteFile(NotePath(keywords));
  } catch (const RunError&) {
    LogCaught("removing an undo note");
  }
}

// Undoes the write a note describes: the single record's old bytes back,
// records appended after the old lengths kept only where both files hold
// them whole (a bulk append keeps its finished records), and both files cut
// to the same number of records.
void UndoFromNote(RecordFile& keywords, RecordFile& texts) {
  const std::string path = NotePath(keywords);
  if (!FileExists(path)) return;
  std::string note;
  {
    RecordFile f(path, 1, true);
    note.assign(size_t(f.Length()), '\0');
    if (!note.empty()) f.ReadMany(1, f.Length(), note.data());
  }
  if (note.size() >= kNoteHead && std::equal(kNoteMagic, kNoteMagic + 4, note.begin())) {
    const int64_t kw_length = GetInt(note, 4), tx_length = GetInt(note, 12);
    const long n = long(GetInt(note, 20));
    int64_t keep_kw = kw_length, keep_tx = tx_length;
    if (note.size() == kNoteHead + kKeywordLength + kTextRecordLength && n >= 1) {
      // One record: its slot as it was, nothing appended.
      if (int64_t(n - 1) * kKeywordLength < kw_length) keywords.Write(n, note.data() + kNoteHead);
      if (int64_t(n - 1) * kTextRecordLength < tx_length)
        texts.Write(n, note.data() + kNoteHead + kKeywordLength);
    } else if (kw_length % kKeywordLength == 0 && tx_length % kTextRecordLength == 0 &&
               kw_length / kKeywordLength == tx_length / kTextRecordLength) {
      // A bulk append to a sound pair: the records both files hold whole.
      int64_t whole = std::min((keywords.Length() - kw_length) / kKeywordLength,
                               (texts.Length() - tx_length) / kTextRecordLength);
      whole = std::max<int64_t>(whole, 0);
      keep_kw += whole * kKeywordLength;
      keep_tx += whole * kTextRecordLength;
    }
    if (keywords.Length() > keep_kw) keywords.Truncate(keep_kw);
    if (texts.Length() > keep_tx) texts.Truncate(keep_tx);
    keywords.Sync();
    texts.Sync();
  }
  DeleteFile(path);
}

enum class Flush { kNow, kLater };

// Record n of both files, or of neither: a failing write (or flush) puts
// both slots back as they were. With Flush::kNow both are on the disk when
// this returns.
void WriteBoth(RecordFile& keywords, RecordFile& texts, long n, const RecordText& rec, Flush flush) {
  std::string kw, tx;
  AppendRecordBytes(kw, tx, rec);
  SavedSlot old_kw = Save(keywords, n), old_tx = Save(texts, n);
  const bool noted = flush == Flush::kNow;  // a bulk append keeps its own note
  if (noted) WriteNote(keywords, old_kw.length, old_tx.length, n, old_kw.bytes, old_tx.bytes);
  try {
    keywords.Write(n, kw.data());
    texts.Write(n, tx.data());
    if (flush == Flush::kNow) {
      keywords.Sync();
      texts.Sync();
    }
  } catch (...) {
    Restore(keywords, n, old_kw);
    Restore(texts, n, old_tx);
    if (noted) RemoveNote(keywords);
    throw;
  }
  if (noted) RemoveNote(keywords);
}

}  // namespace

std::string KeywordFileName(const std::string& dir, int c) { return dir + CategoryStem[c] + "S.mer"; }
std::string TextFileName(const std::string& dir, int c) { return dir + CategoryStem[c] + "T.mer"; }

void InitDataPath() {
  DataPath = CurrentDirectory();
  if (DataPath.empty() || DataPath.back() != '/') DataPath += '/';
}

void UndoCutWrite(const std::string& dir, int c) {
  if (!FileExists(dir + CategoryStem[c] + ".jnl")) return;
  // A write cut off by a crash: opening the pair undoes it.
  try {
    CategoryPair(dir, c).Close();
  } catch (const RunError&) {
    // A read-only disk keeps its note; the pair is read as it is.
    LogCaught("undoing a cut-off write at start");
  }
}

void CountAllCategories() {
  for (int c = 1; c <= kCategories; ++c) {
    CategoryCount[c] = 0;
    std::string name = KeywordFileName(DataPath, c);
    UndoCutWrite(DataPath, c);
    if (!FileExists(name) || DirExists(name)) continue;
    RecordFile keywords(name, kKeywordLength, true);
    CategoryCount[c] = keywords.Count();
  }
}

CategoryPair::CategoryPair(const std::string& dir, int category, bool read_only)
    : keywords(KeywordFileName(dir, category), kKeywordLength, read_only),
      texts(TextFileName(dir, category), kTextRecordLength, read_only) {
  if (!read_only) UndoFromNote(keywords, texts);
}

void CategoryPair::Read(float n, RecordText& rec) const {
  long r = RecordNumber(n);
  std::string kw(kKeywordLength, '\0'), tx(kTextRecordLength, '\0');
  keywords.Read(r, kw.data());
  texts.Read(r, tx.data());
  UnpackRecord(kw.data(), tx.data(), rec);
}

void PairReader::Read(long n, RecordText& rec) {
  if (n < first_ || n >= first_ + count_) {
    count_ = std::max(1L, std::min(kBlock, last_ - n + 1));
    keywords_.assign(size_t(count_) * kKeywordLength, '\0');
    texts_.assign(size_t(count_) * kTextRecordLength, '\0');
    pair_.keywords.ReadMany(n, count_, keywords_.data());
    pair_.texts.ReadMany(n, count_, texts_.data());
    first_ = n;
  }
  UnpackRecord(keywords_.data() + size_t(n - first_) * kKeywordLength,
               texts_.data() + size_t(n - first_) * kTextRecordLength, rec);
}

long CategoryPair::Append(const RecordText& rec) {
  long n = long(keywords.Length() / kKeywordLength) + 1;
  WriteBoth(keywords, texts, n, rec, Flush::kNow);
  return n;
}

void CategoryPair::Rewrite(long n, const RecordText& rec) { WriteBoth(keywords, texts, n, rec, Flush::kNow); }

void CategoryPair::Close() {
  std::exception_ptr first;
  for (RecordFile* f : {&keywords, &texts}) {
    try {
      f->Close();
    } catch (...) {
      if (!first)
        first = std::current_exception();
      else
        LogCaught("closing the second file of a pair");
    }
  }
  if (first) std::rethrow_exception(first);
}

// ---- many records appended -------------------------------------------------

PairAppender::PairAppender(const std::string& dir, int category)
    : pair_(dir, category),
      keyword_start_(pair_.keywords.Length()),
      text_start_(pair_.texts.Length()),
      first_(keyword_start_ / kKeywordLength + 1),
      streaming_(keyword_start_ == (first_ - 1) * kKeywordLength &&
                 text_start_ == (first_ - 1) * kTextRecordLength) {
  // Appending at the end of both files keeps record n of one with record n
  // of the other only while both hold whole records; a damaged pair goes
  // through the careful write of one record at a time.
  if (!streaming_) return;
  WriteNote(pair_.keywords, keyword_start_, text_start_, 0, "", "");
  keyword_out_.emplace(pair_.keywords.Path(), TextWriter::kAppend);
  text_out_.emplace(pair_.texts.Path(), TextWriter::kAppend);
}

PairAppender::~PairAppender() {
  try {
    Finish();
  } catch (...) {
    // The error that unwinds is the one reported; Finish has cut back.
    LogCaught("finishing an append while unwinding");
  }
}

float PairAppender::Count() const {
  return float(std::max(keyword_start_, (first_ - 1 + appended_) * kKeywordLength)) / kKeywordLength;
}

void PairAppender::Append(const RecordText& rec) {
  if (!pair_.IsOpen()) throw RunError(kErrBadFileNumber, pair_.keywords.Path() + ": appending after a failure");
  try {
    if (streaming_) {
      if (texts_.size() >= kFlushBytes) WritePending();
      AppendRecordBytes(keywords_, texts_, rec);
    } else {
      WriteBoth(pair_.keywords, pair_.texts, long(first_ + appended_), rec, Flush::kLater);
    }
  } catch (const RunError&) {
    CutBack();
    throw;
  }
  ++appended_;
}

void PairAppender::WritePending() {
  keyword_out_->Raw(keywords_);
  text_out_->Raw(texts_);
  keywords_.clear();
  texts_.clear();
}

void PairAppender::Finish() {
  if (!pair_.IsOpen()) return;
  try {
    if (streaming_) {
      WritePending();
      keyword_out_->Commit();
      text_out_->Commit();
      RemoveNote(pair_.keywords);
    } else {
      pair_.keywords.Sync();
      pair_.texts.Sync();
    }
  } catch (const RunError&) {
    CutBack();
    throw;
  }
  pair_.Close();
}

// After a failed write both files keep the records they both hold whole and
// nothing of the others (a damaged pair's failing record is put back by
// WriteBoth); the pair is closed.
void PairAppender::CutBack() {
  keyword_out_.reset();
  text_out_.reset();
  keywords_.clear();
  texts_.clear();
  int64_t whole = streaming_ ? 0 : appended_;
  if (streaming_) {
    try {
      whole = std::min((pair_.keywords.Length() - keyword_start_) / kKeywordLength,
                       (pair_.texts.Length() - text_start_) / kTextRecordLength);
      whole = std::clamp<int64_t>(whole, 0, appended_);
    } catch (const RunError&) {
      LogCaught("measuring a pair after a failed append");
    }
    CutTo(pair_.keywords, keyword_start_ + whole * kKeywordLength);
    CutTo(pair_.texts, text_start_ + whole * kTextRecordLength);
    RemoveNote(pair_.keywords);
  }
  lost_ += appended_ - whole;
  appended_ = whole;
  streaming_ = false;
  try {
    pair_.Close();
  } catch (const RunError&) {
    LogCaught("closing a pair after a failed append");
  }
}

CategoryPair& OpenPair() {
  static CategoryPair pair;
  return pair;
}

void OpenCategoryFiles() {
  KitMouseHide();
  OpenPair() = CategoryPair(DataPath, CurrentCategory);
  OpenRecordCount = OpenPair().TextCount();
}

// Never throws: it also runs while an error unwinds.
void CloseCategoryFiles() { OpenPair() = CategoryPair(); }

void ReadRecord() {
  KitMouseHide();
  OpenPair().Read(CurrentRecordNo, RecordBuffer);
  KitMouseShow();
}
