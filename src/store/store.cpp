// The category data files: a keyword file of 60-byte records and a text file
// of 1326-byte records per category, no header, records numbered from 1.
#include "store/store.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/run_error.h"
#include "dos/directory.h"
#include "globals.h"
#include "store/note.h"
#include "store/trash.h"

namespace {

constexpr size_t kFlushBytes = 1024 * 1024;  // pending bytes handed over at once (a block of the run's note)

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

// True when the slot is back and on the disk.
bool Restore(RecordFile& f, long n, const SavedSlot& s) {
  bool back = true;
  try {
    if (int64_t(n - 1) * f.RecordLength() < s.length) f.Write(n, s.bytes.data());
  } catch (const RunError&) {
    LogCaught("putting a record back");
    back = false;
  }
  CutTo(f, s.length);
  try {
    f.Sync();
    return back && f.Length() == s.length;
  } catch (const RunError&) {
    LogCaught("putting a record back on disk");
    return false;
  }
}

// ---- the undo note --------------------------------------------------------
// While a pair is written, a note beside it (stem + ".jnl") holds what is
// needed to undo the write. A write cut off by a crash or a kill is undone
// the next time the pair is opened, so both files always hold the same whole
// records; a write that finished removes its note.
//
// A note proves that it belongs to the files: it holds both lengths before
// and after the write, the record number, for a single record the slot's
// old and new bytes, and a CRC-32 of its own bytes. It is applied only when
// the files are in a state its write can leave; any other note (copied in
// from another machine, stale, cut off, foreign) is set aside under another
// name and the files are left as they are.
//
// Layout, numbers as 8 bytes little-endian: "MJN2", keyword and text length
// before, keyword and text length after (for a run of records: the most the
// run may reach before the note is renewed), the record number (of a run: its
// first), for a single record its keyword and text slot before and after,
// then the CRC-32 of all bytes before it (4 bytes). A run that belongs to an
// AppendRun adds the run's number after the record number.
// A run's note of today's layout "MJN3" proves what it would take back: the
// lengths before the run, the lengths the run had reached when the note was
// written with the CRC-32 of each file's bytes between the two, and the most
// this block of the run can reach; then the first record, the run's number
// (0 for a run of its own), the CRC-32 of the machine's id and of its boot's
// id, and the check. It is renewed (and put on disk) before each block of
// records the run hands to the files. A copy of an earlier note (a sync tool
// putting back what it saw in the middle of a run) names less than the files
// hold, or other bytes, and is set aside. Files shorter than the note's
// reached lengths are what a power cut leaves (the blocks reach the disk at
// the commit): accepted only from an earlier boot of this machine.
// A run's note of the "MJN2" layout proves nothing: it never takes a whole
// record back (see UndoPlan).
// Notes of the older layout "MJN1" (two lengths before, the record number,
// the old slot for a single record) are applied when the lengths fit the
// write they describe, else set aside in the same way.

constexpr char kNoteMagic[4] = {'M', 'J', 'N', '2'};
constexpr char kOldNoteMagic[4] = {'M', 'J', 'N', '1'};
constexpr char kRunProofMagic[4] = {'M', 'J', 'N', '3'};
constexpr size_t kSlotBytes = kKeywordLength + kTextRecordLength;
constexpr size_t kNoteHead = 4 + 5 * 8;
constexpr size_t kRunNoteSize = kNoteHead + 4, kRecordNoteSize = kNoteHead + 2 * kSlotBytes + 4;
constexpr size_t kJoinedRunNoteSize = kRunNoteSize + 8;
constexpr size_t kOldHead = 4 + 3 * 8;
constexpr size_t kOldRunNoteSize = kOldHead, kOldRecordNoteSize = kOldHead + kSlotBytes;
constexpr size_t kProvenRunNoteSize = 4 + 12 * 8 + 4;
// The highest record number whose text record still has a byte offset.
constexpr int64_t kMaxRecord = std::numeric_limits<int64_t>::max() / kTextRecordLength;

// The undo note of the pair at `stem_path` (dir + stem).
std::string UndoNoteName(const std::string& stem_path) { return stem_path + ".jnl"; }
std::string UndoNoteName(const DataDir& dir, int category) {
  return UndoNoteName(dir.path + dir.stems[category]);
}

std::string NotePath(const RecordFile& keywords) {
  const std::string& p = keywords.Path();  // dir + stem + "S.mer"
  return UndoNoteName(p.substr(0, p.size() >= 5 ? p.size() - 5 : 0));
}

// ---- the run's note ----------------------------------------------------------
// "MRN1", the run's number (8 bytes little-endian), the CRC-32.

constexpr char kRunMagic[4] = {'M', 'R', 'N', '1'};
constexpr size_t kRunFileSize = 4 + 8 + 4;

std::string RunNotePath(const std::string& dir) { return dir + kRunNoteName; }

std::string DirectoryOf(const RecordFile& f) {
  const std::string& p = f.Path();
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? "" : p.substr(0, slash + 1);
}

// The number of the run whose note is in dir, 0 when there is none (or
// none this program wrote).
uint64_t OpenRunIn(const std::string& dir) {
  const NoteFile file = ReadNoteFile(RunNotePath(dir), kRunFileSize);
  NoteReader in;
  int64_t id = 0;
  if (file.state != NoteFile::State::kRead || !in.Open(file.bytes, kRunMagic) || !in.Int(id) || !in.AtEnd()) return 0;
  return uint64_t(id);
}

// What a note says about the write it belongs to.
struct Note {
  bool run = false;                    // a run of records appended (no slot bytes)
  bool has_new = false;                // the slot's new bytes are known (not the older layout)
  bool proven = false;                 // a run's note that proves its bytes (kw_at .. crc)
  int64_t kw_before = 0, tx_before = 0, kw_after = 0, tx_after = 0;
  int64_t kw_at = 0, tx_at = 0;        // proven: the lengths reached when it was written
  uint32_t kw_crc = 0, tx_crc = 0;     // proven: of the last bytes before .. at (TailCrc)
  uint32_t machine = 0, boot = 0;      // proven: CRC-32 of the ids of the machine and boot that wrote it
  int64_t n = 0;                       // the record (the first of a run)
  uint64_t run_id = 0;                 // the AppendRun a run belongs to, or 0
  std::string old_slot, new_slot;      // keyword bytes then text bytes
};

std::string NoteBytes(const Note& note) {
  if (note.run) {
    NoteWriter out(kRunProofMagic);
    for (int64_t v : {note.kw_before, note.tx_before, note.kw_at, note.tx_at, note.kw_after, note.tx_after, note.n,
                      int64_t(note.run_id), int64_t(note.kw_crc), int64_t(note.tx_crc), int64_t(note.machine),
                      int64_t(note.boot)})
      out.Int(v);
    return out.Framed();
  }
  NoteWriter out(kNoteMagic);
  for (int64_t v : {note.kw_before, note.tx_before, note.kw_after, note.tx_after, note.n}) out.Int(v);
  if (note.run && note.run_id) out.Int(int64_t(note.run_id));
  if (!note.run) out.Bytes(note.old_slot).Bytes(note.new_slot);
  return out.Framed();
}

int64_t SlotEnd(int64_t n, int64_t reclen) { return n * reclen; }

// The note's own bytes read as a note, or nothing when they are not one
// that this program can have written (size, check, numbers that disagree).
std::optional<Note> ParseNote(const std::string& bytes) {
  Note note;
  NoteReader in;
  const bool proven = bytes.size() == kProvenRunNoteSize && in.Open(bytes, kRunProofMagic);
  const bool old = !proven && in.OpenUnchecked(bytes, kOldNoteMagic);
  if (proven) {
    note.run = note.has_new = note.proven = true;
    int64_t id = 0, kw_crc = 0, tx_crc = 0, machine = 0, boot = 0;
    for (int64_t* v : {&note.kw_before, &note.tx_before, &note.kw_at, &note.tx_at, &note.kw_after, &note.tx_after,
                       &note.n, &id, &kw_crc, &tx_crc, &machine, &boot})
      in.Int(*v);
    note.run_id = uint64_t(id);
    note.kw_crc = uint32_t(kw_crc);
    note.tx_crc = uint32_t(tx_crc);
    note.machine = uint32_t(machine);
    note.boot = uint32_t(boot);
    const int64_t kw_done = note.kw_at - note.kw_before, tx_done = note.tx_at - note.tx_before;
    if (kw_crc != int64_t(note.kw_crc) || tx_crc != int64_t(note.tx_crc) || machine != int64_t(note.machine) ||
        boot != int64_t(note.boot) || kw_done < 0 || tx_done < 0 ||
        note.kw_after < note.kw_at || note.tx_after < note.tx_at || kw_done % kKeywordLength ||
        tx_done % kTextRecordLength || kw_done / kKeywordLength != tx_done / kTextRecordLength)
      return std::nullopt;
  } else if (old) {
    if (bytes.size() != kOldRunNoteSize && bytes.size() != kOldRecordNoteSize) return std::nullopt;
    note.run = bytes.size() == kOldRunNoteSize;
    in.Int(note.kw_before);
    in.Int(note.tx_before);
    in.Int(note.n);
    // A run's note of this layout names no record: the run began after the
    // last one.
    if (note.run && note.n == 0 && note.kw_before >= 0) note.n = note.kw_before / kKeywordLength + 1;
    if (!note.run) in.Bytes(kSlotBytes, note.old_slot);
  } else {
    if (bytes.size() != kRunNoteSize && bytes.size() != kJoinedRunNoteSize && bytes.size() != kRecordNoteSize)
      return std::nullopt;
    if (!in.Open(bytes, kNoteMagic)) return std::nullopt;
    note.run = bytes.size() != kRecordNoteSize;
    note.has_new = true;
    for (int64_t* v : {&note.kw_before, &note.tx_before, &note.kw_after, &note.tx_after, &note.n}) in.Int(*v);
    if (bytes.size() == kJoinedRunNoteSize) {
      int64_t id = 0;
      in.Int(id);
      note.run_id = uint64_t(id);
      if (!note.run_id) return std::nullopt;
    }
    if (!note.run) {
      in.Bytes(kSlotBytes, note.old_slot);
      in.Bytes(kSlotBytes, note.new_slot);
    }
  }
  if (!in.AtEnd()) return std::nullopt;
  if (note.n < 1 || note.n > kMaxRecord || note.kw_before < 0 || note.tx_before < 0) return std::nullopt;
  const int64_t kw_slot_end = SlotEnd(note.n, kKeywordLength), tx_slot_end = SlotEnd(note.n, kTextRecordLength);
  if (note.run) {
    // A run starts on a sound pair, after its last record.
    if (note.kw_before % kKeywordLength || note.tx_before % kTextRecordLength ||
        note.kw_before / kKeywordLength != note.n - 1 || note.tx_before / kTextRecordLength != note.n - 1)
      return std::nullopt;
    if (old) {
      note.kw_after = note.tx_after = std::numeric_limits<int64_t>::max();  // no bound known
    } else if (note.kw_after < note.kw_before || note.tx_after < note.tx_before ||
               (note.kw_after - note.kw_before) % kKeywordLength ||
               (note.tx_after - note.tx_before) % kTextRecordLength ||
               (note.kw_after - note.kw_before) / kKeywordLength !=
                   (note.tx_after - note.tx_before) / kTextRecordLength) {
      return std::nullopt;
    }
  } else {
    // One record: each file ends at the old end or after the slot.
    const int64_t kw_after = std::max(note.kw_before, kw_slot_end), tx_after = std::max(note.tx_before, tx_slot_end);
    if (old) {
      note.kw_after = kw_after;
      note.tx_after = tx_after;
    } else if (note.kw_after != kw_after || note.tx_after != tx_after) {
      return std::nullopt;
    }
  }
  return note;
}

// The slot bytes of record n of both files as they are now.
std::string SlotNow(const RecordFile& keywords, const RecordFile& texts, int64_t n) {
  std::string slot(kSlotBytes, '\0');
  keywords.Read(n, slot.data());
  texts.Read(n, slot.data() + kKeywordLength);
  return slot;
}

// Whether the files are in a state the note's write can leave, and whether
// there is nothing to undo: the write reached both files whole, or it
// changed nothing yet.
struct Fit {
  bool fits = false, finished = false;
  bool unchanged = false;  // the write changed nothing yet
};

// The CRC-32 of bytes [from, to) of a file of whole records there, read a
// block at a time.
uint32_t CrcOfRange(const RecordFile& f, int64_t from, int64_t to) {
  const int64_t reclen = f.RecordLength(), block = std::max<int64_t>(1, (int64_t(1) << 20) / reclen);
  std::string bytes;
  uint32_t crc = 0;
  for (int64_t first = from / reclen + 1, last = to / reclen; first <= last; first += block) {
    const int64_t count = std::min(block, last - first + 1);
    bytes.assign(size_t(count * reclen), '\0');
    f.ReadMany(first, count, bytes.data());
    crc = Crc32(crc, bytes.data(), bytes.size());
  }
  return crc;
}

// A run's note proves itself by the last bytes it covers in each file (at
// most 64 KB of whole records): a file of another history differs there,
// and reading them back costs the run little however long it is.
uint32_t TailCrc(const RecordFile& f, int64_t before, int64_t at) {
  const int64_t span = std::max<int64_t>(1, (int64_t(64) << 10) / f.RecordLength()) * f.RecordLength();
  return CrcOfRange(f, std::max(before, at - span), at);
}

// The smallest part of a file a disk writes whole.
constexpr int64_t kSector = 512;

// Whether one file's slot shows the note's write cut off inside it. A kill
// can end a write between two pages: the new bytes up to some point, the
// old ones after it, and the file as long as that leaves it. A power cut
// keeps each sector of the slot as it was or as written, in any mix, and
// the file's length anywhere from the old one to the new (a grown length
// can reach the disk before the bytes it covers, which then read as the
// zero bytes they were).
bool TornWrite(const Note& note, bool keyword, int64_t length, const std::string& now) {
  const size_t reclen = keyword ? kKeywordLength : kTextRecordLength, from = keyword ? 0 : kKeywordLength;
  const std::string_view got(now), old_slot(note.old_slot.data() + from, reclen),
      new_slot(note.new_slot.data() + from, reclen);
  const int64_t before = keyword ? note.kw_before : note.tx_before, start = SlotEnd(note.n - 1, int64_t(reclen));
  const int64_t after = keyword ? note.kw_after : note.tx_after;
  auto killed = [&] {
    size_t k = 0;
    if (length > before) {
      // Grown: the write ended where the file ends now.
      if (length <= start || length >= start + int64_t(reclen)) return false;
      k = size_t(length - start);
      if (got.substr(0, k) != new_slot.substr(0, k)) return false;
    } else {
      if (length != before) return false;
      while (k < reclen && got[k] == new_slot[k]) ++k;
    }
    return got.substr(k) == old_slot.substr(k);
  };
  auto power_cut = [&] {
    if (length < before || length > after) return false;
    for (size_t at = 0; at < reclen;) {
      const size_t end = std::min(reclen, size_t((start + int64_t(at)) / kSector + 1) * size_t(kSector) - size_t(start));
      const std::string_view part = got.substr(at, end - at);
      if (part != old_slot.substr(at, end - at) && part != new_slot.substr(at, end - at)) return false;
      at = end;
    }
    return true;
  };
  return killed() || power_cut();
}

// The CRC-32 of the first line of a small system file (an id), 0 when it
// cannot be read.
uint32_t IdOf(const char* path) {
  try {
    TextReader in(path);
    const std::string id = in.AtEnd() ? "" : in.ReadLine(64);
    return id.empty() ? 0 : Crc32(0, id.data(), id.size());
  } catch (const RunError&) {
    return 0;
  }
}
uint32_t ThisMachine() {
  static const uint32_t id = IdOf("/etc/machine-id");
  return id;
}
uint32_t ThisBoot() {
  static const uint32_t id = IdOf("/proc/sys/kernel/random/boot_id");
  return id;
}

// Written by this machine before it last started: its files may have lost
// what had not reached the disk.
bool FromAnEarlierBoot(const Note& note) {
  return note.machine == ThisMachine() && note.boot != ThisBoot();
}

Fit FitOf(const Note& note, const RecordFile& keywords, const RecordFile& texts) {
  const int64_t kw = keywords.Length(), tx = texts.Length();
  if (note.run) {
    // A proven run's files hold at least what it had reached, and those
    // bytes are the run's own; after a power cut they may hold less.
    const bool within = kw >= note.kw_before && kw <= note.kw_after && tx >= note.tx_before && tx <= note.tx_after;
    if (!within || !note.proven) return {within, false};
    if (kw < note.kw_at || tx < note.tx_at) return {FromAnEarlierBoot(note), false};
    return {TailCrc(keywords, note.kw_before, note.kw_at) == note.kw_crc &&
                TailCrc(texts, note.tx_before, note.tx_at) == note.tx_crc,
            false};
  }
  const std::string now = SlotNow(keywords, texts, note.n);
  auto part = [](const std::string& slot, bool keyword) {
    return keyword ? slot.substr(0, kKeywordLength) : slot.substr(kKeywordLength);
  };
  bool fits = true, finished = true, unchanged = true, grown = false;
  for (bool keyword : {true, false}) {
    const int64_t length = keyword ? kw : tx, before_length = keyword ? note.kw_before : note.tx_before;
    const int64_t after_length = keyword ? note.kw_after : note.tx_after;
    const bool before = length == before_length && part(now, keyword) == part(note.old_slot, keyword);
    bool after;
    if (note.has_new) {
      after = length == after_length && part(now, keyword) == part(note.new_slot, keyword);
    } else {
      // The first layout knows no new bytes: only a file that grew by the
      // slot shows the write; a slot written over in place shows nothing.
      const bool in_place = SlotEnd(note.n - 1, keyword ? kKeywordLength : kTextRecordLength) < before_length;
      after = !in_place && length == after_length && length > before_length;
      grown = grown || after;
    }
    fits = fits && (before || after || (note.has_new && TornWrite(note, keyword, length, part(now, keyword))));
    finished = finished && after;
    unchanged = unchanged && before;
  }
  if (unchanged) return {true, true, true};
  // A note of the first layout carries no check: it is applied only where
  // the files show its write cut off between them (one file grown by the
  // slot, the other not), so it never puts its own bytes into a record.
  if (!note.has_new) return {fits && grown && !finished, false};
  return {fits, fits && finished};
}

// Writes the note and puts it on disk before the data files are touched; a
// failure here leaves the data files as they were. A note renewed in place
// keeps its size, so it is never seen half long.
void WriteNote(const RecordFile& keywords, const Note& note) { WriteNoteFile(NotePath(keywords), NoteBytes(note)); }

void RemoveNote(const RecordFile& keywords) { RemoveNoteFile(NotePath(keywords)); }

// What a pair holds put on disk, its names too, before the note that guards
// it goes: a note removed over bytes that never reached the disk (a killed
// writer's record, kept as it stands) would leave a power cut free to cut
// one file of the pair with nothing left to put it right.
void PutOnDisk(RecordFile& keywords, RecordFile& texts) {
  keywords.Sync();
  texts.Sync();
  SyncDirectoryOf(keywords.Path());
  if (DirectoryOf(texts) != DirectoryOf(keywords)) SyncDirectoryOf(texts.Path());
}

// What the note beside a pair asks for, decided without a change to any
// file, so that a reader can read the pair as the note would leave it.
struct UndoPlan {
  enum Action {
    kNone,       // no note
    kRemove,     // empty, or its write changed nothing or finished: removed
    kCommitted,  // of a run that committed: every append stays, the note goes
    kAside,      // does not belong to the files: set aside, the files stay
    kInDoubt,    // of an open run that cannot prove every pair's bytes (an
                 // older layout, a note copied back, files no change reached
                 // since the run's note was made): no whole record goes,
                 // the note and the run's are set aside
    kUndo,       // the write taken back: old slot back, the files cut to keep_*
  } action = kNone;
  std::optional<Note> note;
  int64_t keep_kw = 0, keep_tx = 0;  // kUndo, kInDoubt: the lengths that stay
  bool drop_trash = false;           // a record's write undone or that changed nothing: its trash step goes
  uint64_t ticket = 0;               // the note's, naming that step
};

// The records of a run that both files hold whole stay: cut to those.
void KeepWholeRecords(const Note& note, const RecordFile& keywords, const RecordFile& texts, UndoPlan& plan) {
  const int64_t whole = std::max<int64_t>(0, std::min((keywords.Length() - note.kw_before) / kKeywordLength,
                                                      (texts.Length() - note.tx_before) / kTextRecordLength));
  plan.keep_kw = note.kw_before + whole * kKeywordLength;
  plan.keep_tx = note.tx_before + whole * kTextRecordLength;
}

UndoPlan PlanUndo(const DataDir& dir, int c, const RecordFile& keywords, const RecordFile& texts);

// Whether the note of category c's pair proves what it would take back, as
// far as it alone can tell. Remembered for the note, the lengths and the
// files' change times, so that the pairs of one run do not read each
// other's bytes again and again.
bool PairProves(const DataDir& dir, int c, const RecordFile& keywords, const RecordFile& texts) {
  static std::map<std::string, bool> known;
  const NoteFile file = ReadNoteFile(NotePath(keywords), kRecordNoteSize);
  struct stat kw {}, tx {};
  stat(keywords.Path().c_str(), &kw);
  stat(texts.Path().c_str(), &tx);
  std::string key = keywords.Path() + '\0' + file.bytes;
  for (const int64_t v : {int64_t(keywords.Length()), int64_t(texts.Length()), int64_t(kw.st_ctim.tv_sec),
                          int64_t(kw.st_ctim.tv_nsec), int64_t(tx.st_ctim.tv_sec), int64_t(tx.st_ctim.tv_nsec)})
    key += '\0' + std::to_string(v);
  if (const auto it = known.find(key); it != known.end()) return it->second;
  if (known.size() > 64) known.clear();
  const UndoPlan::Action action = PlanUndo(dir, -c, keywords, texts).action;
  return known[key] = action != UndoPlan::kAside && action != UndoPlan::kInDoubt;
}

// A run's note is made once, before the run writes its first record; a
// pair the run has appended to changed after it. Files with records past
// the note's start that no change reached since the run's note was made are
// another history's: the notes came back after the run (a sync tool's copy
// of an earlier moment), and applying them would cut what was committed.
bool RunNoteCameBack(const std::string& dir, const Note& note, const RecordFile& keywords, const RecordFile& texts) {
  struct stat run {}, kw {}, tx {};
  if (stat(RunNotePath(dir).c_str(), &run) != 0 || stat(keywords.Path().c_str(), &kw) != 0 ||
      stat(texts.Path().c_str(), &tx) != 0)
    return false;
  auto before = [](const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
  };
  const bool grown = keywords.Length() > note.kw_before || texts.Length() > note.tx_before;
  return grown && before(kw.st_mtim, run.st_ctim) && before(tx.st_mtim, run.st_ctim);
}

// Whether every other pair of dir whose note names the open run `run`
// proves its bytes too: one that does not (a copy put back over files that
// went on, say) casts doubt on the whole run.
bool OtherPairsProve(const DataDir& dir, int c, uint64_t run) {
  for (int other = 1; other <= kCategories; ++other) {
    if (other == c || !FileExists(dir.path + dir.stems[other] + ".jnl")) continue;
    const std::string kw_name = KeywordFileName(dir, other), tx_name = TextFileName(dir, other);
    const NoteFile file = ReadNoteFile(dir.path + dir.stems[other] + ".jnl", kRecordNoteSize);
    const std::optional<Note> note = file.state == NoteFile::State::kRead ? ParseNote(file.bytes) : std::nullopt;
    // An empty note wrote nothing; one that names another run, or that is
    // none at all, is not this run's (it is set aside on its own).
    if (!note || note->run_id != run) continue;
    if (!FileExists(kw_name) || !FileExists(tx_name)) return false;
    const RecordFile keywords(kw_name, kKeywordLength, true), texts(tx_name, kTextRecordLength, true);
    if (!PairProves(dir, other, keywords, texts)) return false;
  }
  return true;
}

// The plan for category c's pair (-c: the pair alone, its run's other
// pairs not looked at).
UndoPlan PlanUndo(const DataDir& dir, int c, const RecordFile& keywords, const RecordFile& texts) {
  UndoPlan plan;
  const NoteFile file = ReadNoteFile(NotePath(keywords), kRecordNoteSize);
  if (file.state == NoteFile::State::kMissing) return plan;
  // Empty: made and never written (a kill, a full disk): no write began.
  plan.action = UndoPlan::kRemove;
  if (file.state == NoteFile::State::kEmpty) return plan;
  if (file.state == NoteFile::State::kRead) plan.note = ParseNote(file.bytes);
  const std::optional<Note>& note = plan.note;
  plan.action = UndoPlan::kAside;
  if (!note) return plan;
  const bool open_run = note->run_id && OpenRunIn(DirectoryOf(keywords)) == note->run_id;
  if (note->run_id && !open_run) {
    plan.action = UndoPlan::kCommitted;
    return plan;
  }
  const Fit fit = FitOf(*note, keywords, texts);
  if (open_run && (!fit.fits || !note->proven || RunNoteCameBack(DirectoryOf(keywords), *note, keywords, texts) ||
                   (c > 0 && !OtherPairsProve(dir, c, note->run_id)))) {
    // The run may have committed since: no whole record of it goes, and
    // files the note does not fit are not touched at all.
    plan.action = UndoPlan::kInDoubt;
    plan.keep_kw = keywords.Length();
    plan.keep_tx = texts.Length();
    if (fit.fits) KeepWholeRecords(*note, keywords, texts, plan);
    return plan;
  }
  if (!fit.fits) return plan;
  plan.drop_trash = !note->run && note->has_new && (fit.unchanged || !fit.finished);
  plan.ticket = NoteTicket(file.bytes);
  if (fit.finished) {
    plan.action = UndoPlan::kRemove;
    return plan;
  }
  plan.action = UndoPlan::kUndo;
  plan.keep_kw = note->kw_before;
  plan.keep_tx = note->tx_before;
  if (note->run && !open_run) KeepWholeRecords(*note, keywords, texts, plan);
  return plan;
}

// Undoes the write a note describes when the note fits the files: the single
// record's old bytes back, the records of a run of appends kept only where
// both files hold them whole, and both files cut to the same records; the
// appends of an AppendRun all go while its note is there and every pair's
// note proves its bytes, and all stay once it is gone (the run committed
// before this note was removed). An empty note, or one whose write changed
// nothing, is removed; one that does not fit is set aside. A pair that
// cannot be written (a read-only medium) is read as it is. Only the run's
// holder comes here: readers read the pair as the note would leave it
// (ReadLimit).
void UndoFromNote(const DataDir& dir, int c, RecordFile& keywords, RecordFile& texts) {
  const std::string path = NotePath(keywords);
  if (!keywords.IsWritable() || !texts.IsWritable() || !FileExists(path)) return;
  const WriteHold hold(path);
  const UndoPlan plan = PlanUndo(dir, c, keywords, texts);
  if (plan.action == UndoPlan::kNone) return;
  if (plan.drop_trash) {
    // A later write of the category in the trash after this note's step:
    // the note is a copy of an earlier moment (a sync tool's), its write
    // stood, and neither the files nor the trash are its to take back.
    const TrashStep step = FindTrashStep(DirectoryOf(keywords), plan.ticket, c);
    if (step.found && !step.latest) {
      PutOnDisk(keywords, texts);  // what stays, on the disk before its note goes aside
      SetNoteAside(path);
      return;
    }
    // The trash step of a record's write that is undone, or that changed
    // nothing, goes first: a failure here keeps the note for the next time.
    if (step.found) DropFromTrash(DirectoryOf(keywords), plan.ticket);
  }
  // Whatever stays of the pair reaches the disk before its note goes (a
  // failure keeps the note for the next time).
  if (plan.action != UndoPlan::kUndo && plan.action != UndoPlan::kInDoubt) PutOnDisk(keywords, texts);
  switch (plan.action) {
    case UndoPlan::kNone:
      return;
    case UndoPlan::kRemove:
      RemoveNoteFile(path);
      return;
    case UndoPlan::kCommitted:
      DeleteFile(path);
      return;
    case UndoPlan::kAside:
      SetNoteAside(path);
      return;
    case UndoPlan::kInDoubt:
    case UndoPlan::kUndo:
      break;
  }
  const Note& note = *plan.note;
  if (!note.run && note.has_new) {
    if (SlotEnd(note.n - 1, kKeywordLength) < plan.keep_kw) keywords.Write(note.n, note.old_slot.data());
    if (SlotEnd(note.n - 1, kTextRecordLength) < plan.keep_tx)
      texts.Write(note.n, note.old_slot.data() + kKeywordLength);
  }
  if (keywords.Length() > plan.keep_kw) keywords.Truncate(plan.keep_kw);
  if (texts.Length() > plan.keep_tx) texts.Truncate(plan.keep_tx);
  PutOnDisk(keywords, texts);
  if (plan.action == UndoPlan::kInDoubt) {
    // The run's note first: the run's other notes then read as committed,
    // and none of them takes a record back.
    SetNoteAside(RunNotePath(DirectoryOf(keywords)));
    SetNoteAside(path);
    return;
  }
  DeleteFile(path);
}

enum class Flush { kNow, kLater };

// Record n of both files, or of neither: a failing write (or flush) puts
// both slots back as they were. With Flush::kNow both are on the disk when
// this returns, under a note while they are written.
void WriteBoth(RecordFile& keywords, RecordFile& texts, long n, const RecordText& rec, Flush flush,
               const TiedStep& tied = {}) {
  const WriteHold hold(keywords.Path());
  std::string kw, tx;
  AppendRecordBytes(kw, tx, rec);
  SavedSlot old_kw = Save(keywords, n), old_tx = Save(texts, n);
  const bool noted = flush == Flush::kNow;
  uint64_t ticket = 0;
  if (noted) {
    Note note;
    note.kw_before = old_kw.length;
    note.tx_before = old_tx.length;
    note.kw_after = std::max(old_kw.length, SlotEnd(n, kKeywordLength));
    note.tx_after = std::max(old_tx.length, SlotEnd(n, kTextRecordLength));
    note.n = n;
    note.old_slot = old_kw.bytes + old_tx.bytes;
    note.new_slot = kw + tx;
    const std::string bytes = NoteBytes(note);
    WriteNoteFile(NotePath(keywords), bytes);
    ticket = NoteTicket(bytes);
  }
  bool tied_begun = false;
  try {
    if (tied && noted) {
      // Marked first: the step can fail after its entry is written (the
      // flush of a new trash's name), and the entry must go with the write.
      tied_begun = true;
      tied(ticket);
    }
    keywords.Write(n, kw.data());
    texts.Write(n, tx.data());
    if (flush == Flush::kNow) {
      keywords.Sync();
      texts.Sync();
    }
  } catch (...) {
    const bool keywords_back = Restore(keywords, n, old_kw);
    const bool texts_back = Restore(texts, n, old_tx);
    if (tied_begun) {
      try {
        DropFromTrash(DirectoryOf(keywords), ticket);
      } catch (const RunError&) {
        // The note stays: the next opening finds the old bytes and takes
        // the trash step back then.
        LogCaught("taking a trash step back");
        throw;
      }
    }
    // A slot not put back on the disk keeps its note: the next opening
    // finds what the files hold and decides then.
    if (noted && keywords_back && texts_back) RemoveNote(keywords);
    throw;
  }
  if (noted) RemoveNote(keywords);
}

// The number a new record gets: after the last whole record of the longer
// file, so that nothing either file holds is overwritten. The shorter file
// reads as zero bytes up to it (a blank record each), so both agree after.
long NextRecord(const RecordFile& keywords, const RecordFile& texts) {
  return long(std::max(keywords.Length() / kKeywordLength, texts.Length() / kTextRecordLength)) + 1;
}

// Record n starts inside a file of `length` bytes.
bool Holds(int64_t length, int record_length, long n) {
  return n >= 1 && n - 1 < (length + record_length - 1) / record_length;
}

}  // namespace

const char* const kBuiltInStems[kCategories + 1] = {
    "", "KTLGA", "KTLGB", "KTLGC", "KTLGD", "KTLGE", "KTLGF", "KTLGG", "KTLGH", "KTLGI", "KTLGJ"};

std::string KeywordFileName(const DataDir& dir, int c) { return dir.path + dir.stems[c] + "S.mer"; }
std::string TextFileName(const DataDir& dir, int c) { return dir.path + dir.stems[c] + "T.mer"; }

bool HasCutWrite(const DataDir& dir, int c) {
  return FileExists(UndoNoteName(dir, c)) || FileExists(DeleteNoteName(dir, c));
}

bool HasCutWrites(const DataDir& dir) {
  for (int c = 1; c <= kCategories; ++c)
    if (HasCutWrite(dir, c)) return true;
  return FileExists(RunNotePath(dir.path));
}

void UndoCutWrite(const DataDir& dir, int c) {
  if (!HasCutWrite(dir, c)) return;
  // A write or a delete cut off by a crash: opening the pair undoes or
  // finishes it.
  try {
    CategoryPair(dir, c).Close();
  } catch (const RunError&) {
    // A read-only disk keeps its note; the pair is read as it is.
    LogCaught("undoing a cut-off write at start");
  }
}

void UndoCutWrites(const DataDir& dir) {
  if (!HasCutWrites(dir)) return;
  // One hold over all of it: a reader sees the files before a run was taken
  // back or after, never some of its categories undone.
  const WriteHold hold(dir.path);
  bool kept = false;
  for (int c = 1; c <= kCategories; ++c) {
    UndoCutWrite(dir, c);
    kept = kept || FileExists(UndoNoteName(dir, c));
  }
  // Only once no pair's note can name the run: removed before, a note of
  // the run still there would read as committed.
  if (!kept) RemoveNoteFile(RunNotePath(dir.path));
}

namespace {

// A temporary a replace writes beside its file (".NAME.new-PID"): the PID of
// its writer, or 0 when the name is none of these.
long TemporaryWriter(const std::string& name) {
  const size_t mark = name.rfind(".new-");
  if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 2) return 0;
  const std::string digits = name.substr(mark + 5);
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stol(digits);
}

bool Alive(long pid) { return pid == long(getpid()) || kill(pid_t(pid), 0) == 0 || errno != ESRCH; }

}  // namespace

bool IsDeadRunLeftover(const std::string& name) {
  const long pid = TemporaryWriter(name);
  return pid > 0 && !Alive(pid);
}

void RemoveLeftovers(const std::string& dir) {
  try {
    for (const DirEntry& e : ListDirectory(dir)) {
      struct stat st;
      const std::string path = dir + e.name;
      if (!IsDeadRunLeftover(e.name) || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (unlink(path.c_str()) == 0) LogError(0, "removing a leftover of an earlier run", path);
    }
  } catch (const RunError&) {
    LogCaught("looking for leftovers of an earlier run");
  }
}

void CountAllCategories(const DataDir& dir, int64_t counts[kCategories + 1], bool unreadable[kCategories + 1]) {
  RemoveLeftovers(dir.path);
  // A file that cannot be read stops no other category's count: the first
  // error is raised once all are counted (that category as 0).
  std::exception_ptr first;
  try {
    UndoCutWrites(dir);
  } catch (const RunError&) {
    first = std::current_exception();
  }
  for (int c = 1; c <= kCategories; ++c) {
    try {
      counts[c] = CategoryCountOf(dir, c);
      unreadable[c] = false;
    } catch (const RunError&) {
      counts[c] = 0;
      unreadable[c] = true;
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

int64_t CategoryCountOf(const DataDir& dir, int category) {
  const std::string name = KeywordFileName(dir, category);
  if (!FileExists(name)) return 0;
  return RecordFile(name, kKeywordLength, true).Count();
}

int64_t ReadLimit(const DataDir& dir, int c) {
  const std::string kw_name = KeywordFileName(dir, c), tx_name = TextFileName(dir, c);
  constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();
  if (!FileExists(dir.path + dir.stems[c] + ".jnl") || !FileExists(kw_name) || !FileExists(tx_name)) return kNoLimit;
  const RecordFile keywords(kw_name, kKeywordLength, true), texts(tx_name, kTextRecordLength, true);
  const UndoPlan plan = PlanUndo(dir, c, keywords, texts);
  if (plan.action != UndoPlan::kUndo && plan.action != UndoPlan::kInDoubt) return kNoLimit;
  return std::min(plan.keep_kw / kKeywordLength, plan.keep_tx / kTextRecordLength);
}

int64_t ReaderCount(const DataDir& dir, int c) { return std::min(CategoryCountOf(dir, c), ReadLimit(dir, c)); }

void ReaderCounts(const DataDir& dir, int64_t counts[kCategories + 1]) {
  for (int c = 1; c <= kCategories; ++c) counts[c] = ReaderCount(dir, c);
}

CategoryPair::CategoryPair(const DataDir& dir, int category, bool read_only)
    : keywords(KeywordFileName(dir, category), kKeywordLength, read_only),
      texts(TextFileName(dir, category), kTextRecordLength, read_only),
      category_(category) {
  if (!read_only && FinishDelete(dir, category)) *this = CategoryPair(dir, category);
  if (!read_only) UndoFromNote(dir, category, keywords, texts);
}

std::string RecordBytes(const RecordText& rec) {
  std::string kw, tx;
  AppendRecordBytes(kw, tx, rec);
  return kw + tx;
}

RecordText RecordFromBytes(const std::string& slot) {
  std::string full = slot;
  full.resize(kKeywordLength + kTextRecordLength, '\0');
  RecordText rec;
  UnpackRecord(full.data(), full.data() + kKeywordLength, rec);
  return rec;
}

void CategoryPair::Read(int64_t n, RecordText& rec) const {
  std::string kw(kKeywordLength, '\0'), tx(kTextRecordLength, '\0');
  keywords.Read(n, kw.data());
  texts.Read(n, tx.data());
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

long CategoryPair::Append(const RecordText& rec, const TiedStep& tied) {
  const long n = NextRecord(keywords, texts);
  WriteBoth(keywords, texts, n, rec, Flush::kNow, tied);
  return n;
}

void CategoryPair::Rewrite(long n, const RecordText& rec) {
  // Only a record that is there is rewritten: a number from a file (a memo
  // hit) far beyond the end would grow both files to its size.
  if (n >= 1 && !Holds(keywords.Length(), kKeywordLength, n) && !Holds(texts.Length(), kTextRecordLength, n))
    throw RunError(kErrPastEnd, keywords.Path() + ": no record " + std::to_string(n));
  TrashEntry old;
  old.time = int64_t(std::time(nullptr));
  old.category = category_;
  old.record = n;
  old.reason = TrashReason::kChange;
  Read(n, old.rec);
  // Only text that is written over is kept: the same bytes lose nothing.
  if (RecordBytes(old.rec) == RecordBytes(rec)) return WriteBoth(keywords, texts, n, rec, Flush::kNow);
  const std::string dir = DirectoryOf(keywords);
  TrimTrash(DataDir(dir), old.time);
  WriteBoth(keywords, texts, n, rec, Flush::kNow,
            [&](uint64_t ticket) { AddToTrash(dir, old, ticket); });
}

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

namespace {

// The lock of a directory that runs append to, shared by the runs of this
// program into it (a second lock of one process would shut out the first);
// none for the data directory, which the program holds already.
std::shared_ptr<DirectoryLock> HoldTarget(const std::string& dir, const std::string& data_dir) {
  if (!data_dir.empty() && SameDirectory(dir, data_dir)) return nullptr;
  static std::vector<std::pair<std::string, std::weak_ptr<DirectoryLock>>> held;
  std::erase_if(held, [](const auto& h) { return h.second.expired(); });
  for (const auto& [where, lock] : held)
    if (SameDirectory(where, dir)) return lock.lock();
  auto lock = std::make_shared<DirectoryLock>();
  switch (lock->Take(dir, DirectoryLock::Holder::kRunInto)) {
    case DirectoryLock::Result::kTaken:
      break;
    case DirectoryLock::Result::kNoLocks:  // no locks there (or no directory, which fails as its files are made)
      LogError(kErrAccessDenied, "appending unlocked", dir + ": cannot be locked");
      return nullptr;
    case DirectoryLock::Result::kForeignLockFile:
      throw RunError(kErrAccessDenied, dir + kLockFileName + ": another user's, cannot be replaced (" + lock->Refusal() + ")");
    default:
      throw RunError(kErrAccessDenied, dir + ": in use by another program");
  }
  held.emplace_back(dir, lock);
  return lock;
}

// The directory, its pair of `category` emptied first when asked.
const DataDir& EmptiedIf(bool empty, const DataDir& dir, int category) {
  if (empty) EmptyPair(dir, category);
  return dir;
}

}  // namespace

PairAppender::PairAppender(const DataDir& dir, int category, const std::string& held, Start start, uint64_t run)
    : hold_(HoldTarget(dir.path, held)),
      pair_(EmptiedIf(start == kEmptyFirst, dir, category), category),
      keyword_start_(pair_.keywords.Length()),
      text_start_(pair_.texts.Length()),
      first_(NextRecord(pair_.keywords, pair_.texts)),
      run_(run) {
  // Appending at the end of both files keeps record n of one with record n
  // of the other only while both hold whole records; a damaged pair first
  // gets one careful write (a record after the longer file's last, the
  // shorter one filled up), which leaves it sound.
  if (Sound()) StartStreaming();
}

// Both files hold the same whole records, those before the next one appended.
bool PairAppender::Sound() const {
  const int64_t n = first_ + appended_;
  return pair_.keywords.Length() == (n - 1) * kKeywordLength && pair_.texts.Length() == (n - 1) * kTextRecordLength;
}

PairAppender::~PairAppender() {
  try {
    Finish();
  } catch (...) {
    // The error that unwinds is the one reported; Finish has cut back.
    LogCaught("finishing an append while unwinding");
  }
}

int64_t PairAppender::Count() const {
  return std::max(keyword_start_, (first_ - 1 + appended_) * kKeywordLength) / kKeywordLength;
}

void PairAppender::StartStreaming() {
  stream_first_ = appended_;
  handed_ = covered_ = 0;
  RenewNote(0);
  keyword_out_.emplace(pair_.keywords.Path(), TextWriter::kAppend);
  text_out_.emplace(pair_.texts.Path(), TextWriter::kAppend);
  streaming_ = true;
}

// The run's note before the files may hold `records` records of the large
// writes: the lengths where they began, those they have reached with the
// CRC-32 of what they wrote, and the most this block can reach. A copy of it
// taken before the block names less than the files hold afterwards.
void PairAppender::RenewNote(int64_t records) {
  covered_ = records;
  const int64_t n = first_ + stream_first_;
  Note note;
  note.run = true;
  note.n = n;
  note.kw_before = (n - 1) * kKeywordLength;
  note.tx_before = (n - 1) * kTextRecordLength;
  note.kw_at = note.kw_before + handed_ * kKeywordLength;
  note.tx_at = note.tx_before + handed_ * kTextRecordLength;
  note.kw_after = note.kw_before + records * kKeywordLength;
  note.tx_after = note.tx_before + records * kTextRecordLength;
  note.kw_crc = TailCrc(pair_.keywords, note.kw_before, note.kw_at);
  note.tx_crc = TailCrc(pair_.texts, note.tx_before, note.tx_at);
  note.machine = ThisMachine();
  note.boot = ThisBoot();
  note.run_id = run_;
  WriteNote(pair_.keywords, note);
}

void PairAppender::Append(const RecordText& rec) {
  if (!pair_.IsOpen() || flushed_ || failed_)
    throw RunError(kErrBadFileNumber, pair_.keywords.Path() + ": appending after a failure or the end");
  try {
    if (!streaming_ && appended_ > 0 && Sound()) StartStreaming();  // the careful write made the pair sound
    if (streaming_) {
      // In a run the run hands the records over, for all its pairs at once.
      if (!run_ && texts_.size() >= kFlushBytes) {
        const WriteHold hold(pair_.keywords.Path());
        WritePending();
      }
      AppendRecordBytes(keywords_, texts_, rec);
    } else {
      WriteBoth(pair_.keywords, pair_.texts, long(first_ + appended_), rec, Flush::kNow);
    }
  } catch (const RunError&) {
    OnFailure();
    throw;
  }
  ++appended_;
}

// Under the caller's WriteHold.
void PairAppender::WritePending(int64_t records) {
  const int64_t buffered = int64_t(keywords_.size() / kKeywordLength) - given_;
  if (records < 0 || records > buffered) records = buffered;
  if (records == 0) return;
  if (handed_ + records > covered_) RenewNote(handed_ + records);
  // The keywords reach the file first: left in the buffer while the texts
  // fill a disk, they would find no room and take every record with them.
  const std::string_view kw(keywords_), tx(texts_);
  keyword_out_->Raw(kw.substr(size_t(given_) * kKeywordLength, size_t(records) * kKeywordLength));
  keyword_out_->Flush();
  text_out_->Raw(tx.substr(size_t(given_) * kTextRecordLength, size_t(records) * kTextRecordLength));
  text_out_->Flush();
  handed_ += records;
  given_ += records;
  if (given_ == int64_t(keywords_.size() / kKeywordLength)) {
    keywords_.clear();
    texts_.clear();
    given_ = 0;
  }
}

int64_t PairAppender::InFiles() const { return appended_ - int64_t(keywords_.size() / kKeywordLength) + given_; }

void PairAppender::CoverUpTo(int64_t records) {
  const int64_t missing = std::min(records, appended_) - InFiles();
  if (!streaming_ || flushed_ || failed_ || missing <= 0 || handed_ + missing <= covered_) return;
  try {
    RenewNote(handed_ + missing);
  } catch (const RunError&) {
    OnFailure();
    throw;
  }
}

void PairAppender::HandUpTo(int64_t records) {
  const int64_t missing = std::min(records, appended_) - InFiles();
  if (!streaming_ || flushed_ || failed_ || missing <= 0) return;
  try {
    WritePending(missing);
  } catch (const RunError&) {
    OnFailure();
    throw;
  }
}

void PairAppender::Flush() {
  if (!pair_.IsOpen() || flushed_ || failed_) return;
  const WriteHold hold(pair_.keywords.Path());
  try {
    if (streaming_) {
      WritePending();
      keyword_out_->Commit();
      text_out_->Commit();
    }
  } catch (const RunError&) {
    OnFailure();
    throw;
  }
  flushed_ = true;
}

void PairAppender::Finish() {
  if (failed_) {
    Abandon();  // the run settles it; its note must stay until then
    return;
  }
  Flush();
  if (!pair_.IsOpen()) return;
  const WriteHold hold(pair_.keywords.Path());
  if (streaming_) RemoveNote(pair_.keywords);
  pair_.Close();
}

// Alone, a failed write is cut back at once; in a run it waits for the run,
// which knows what the other pairs hold.
void PairAppender::OnFailure() {
  if (run_)
    failed_ = true;
  else
    CutBack();
}

int64_t PairAppender::Whole() const {
  if (!streaming_) return appended_;  // careful writes: each whole or put back
  const int64_t n = first_ + stream_first_;
  try {
    const int64_t streamed = std::min((pair_.keywords.Length() - (n - 1) * kKeywordLength) / kKeywordLength,
                                      (pair_.texts.Length() - (n - 1) * kTextRecordLength) / kTextRecordLength);
    return stream_first_ + std::clamp<int64_t>(streamed, 0, appended_ - stream_first_);
  } catch (const RunError&) {
    LogCaught("measuring a pair after a failed append");
    return stream_first_;
  }
}

// Closing the writers hands the files nothing more: their bytes were
// flushed, or the failure closed them.
void PairAppender::DropBuffers() {
  keyword_out_.reset();
  text_out_.reset();
  keywords_.clear();
  texts_.clear();
  given_ = 0;
}

void PairAppender::Keep(int64_t records) {
  const WriteHold hold(pair_.keywords.Path());
  // Whatever reached the files beyond what is kept is cut.
  DropBuffers();
  flushed_ = true;
  failed_ = true;  // until the cut is on disk
  const int64_t kw = records ? (first_ - 1 + records) * kKeywordLength : keyword_start_;
  const int64_t tx = records ? (first_ - 1 + records) * kTextRecordLength : text_start_;
  if (pair_.keywords.Length() > kw) pair_.keywords.Truncate(kw);
  if (pair_.texts.Length() > tx) pair_.texts.Truncate(tx);
  pair_.keywords.Sync();
  pair_.texts.Sync();
  if (streaming_) {
    // The note names what stays, so that a kill before the commit still
    // takes the whole run back.
    handed_ = std::max<int64_t>(0, records - stream_first_);
    RenewNote(handed_);
  }
  lost_ += appended_ - records;
  appended_ = records;
  failed_ = false;
}

void PairAppender::Abandon() {
  DropBuffers();
  flushed_ = true;
  if (!pair_.IsOpen()) return;
  try {
    pair_.Close();
  } catch (const RunError&) {
    LogCaught("closing a pair of a run taken back");
  }
}

// After a failed write both files keep the records they both hold whole and
// nothing of the others (a careful write's failing record is put back by
// WriteBoth); the pair is closed.
void PairAppender::CutBack() {
  const WriteHold hold(pair_.keywords.Path());
  DropBuffers();
  const int64_t whole = Whole();
  if (streaming_) {
    const int64_t n = first_ + whole;
    CutTo(pair_.keywords, (n - 1) * kKeywordLength);
    CutTo(pair_.texts, (n - 1) * kTextRecordLength);
    // The records kept were handed over but perhaps never flushed.
    try {
      PutOnDisk(pair_.keywords, pair_.texts);
      RemoveNote(pair_.keywords);
    } catch (const RunError&) {
      LogCaught("putting the records kept after a failed append on disk");  // the note stays
    }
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

// ---- a run of appends to several pairs ---------------------------------------

AppendRun::AppendRun(const DataDir& dir, const std::string& held) : dir_(dir), held_(held) {}

AppendRun::~AppendRun() {
  try {
    Commit();
  } catch (const RunError&) {
    LogCaught("committing a run of appends while unwinding");
  }
}

void AppendRun::Begin() {
  if (!hold_) hold_ = HoldTarget(dir_.path, held_);
  // A run an earlier program left open is undone first: a new note would
  // make its pairs' notes read as committed.
  UndoCutWrites(dir_);
  uint64_t id = 0;
  while (!id) {
    if (getentropy(&id, sizeof id) != 0) id = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ uint64_t(getpid());
  }
  WriteNoteFile(RunNotePath(dir_.path), NoteWriter(kRunMagic).Int(int64_t(id)).Framed());
  id_ = id;
}

void AppendRun::Append(int c, const RecordText& rec, Place place) {
  if (!id_) {
    stop_.reset();
    try {
      Begin();
    } catch (const RunError&) {
      Stop stop;  // nothing appended: the record named is the one not stored
      stop.category = c;
      stop.place = place;
      stop_ = stop;
      throw;
    }
  }
  First& first = first_[c];
  if (!first.seen) {
    first.seen = true;
    first.index = index_;
    std::copy(std::begin(counts_), std::end(counts_), std::begin(first.counts));
    first.place = place;
  }
  window_.push_back(uint8_t(c));
  window_places_.push_back(place);
  ++counts_[c];
  ++index_;
  try {
    if (!targets_[c]) targets_[c].emplace(dir_, c, held_, PairAppender::kAppend, id_);
    targets_[c]->Append(rec);
    pending_ += kKeywordLength + kTextRecordLength;
    if (pending_ >= kFlushBytes) HandWindow(window_.size());
  } catch (const RunError&) {
    const bool unsynced[kCategories + 1] = {};
    Settle(unsynced);
    throw;
  }
}

// The pairs are handed the window's records before `end` in the order they
// were appended, a stretch of one category at a time, so that a disk that
// fills up stops the run at one record: those before it are in the files.
// The whole window handed, it begins anew.
void AppendRun::HandWindow(size_t end) {
  const WriteHold hold(dir_.path);  // one hold for the pairs, all in this directory
  int64_t counts[kCategories + 1];
  std::copy(std::begin(window_counts_), std::end(window_counts_), std::begin(counts));
  // Each pair's note names first what the pair holds after the window: one
  // renewal a pair, however the categories take turns in it.
  for (size_t j = 0; j < end; ++j) ++counts[window_[j]];
  for (int c = 1; c <= kCategories; ++c)
    if (targets_[c]) targets_[c]->CoverUpTo(counts[c]);
  std::copy(std::begin(window_counts_), std::end(window_counts_), std::begin(counts));
  for (size_t j = 0; j < end; ++j) {
    const int c = window_[j];
    ++counts[c];
    if ((j + 1 == end || window_[j + 1] != c) && targets_[c]) targets_[c]->HandUpTo(counts[c]);
  }
  if (end < window_.size()) return;
  window_.clear();
  window_places_.clear();
  window_start_ = index_;
  std::copy(std::begin(counts_), std::end(counts_), std::begin(window_counts_));
  pending_ = 0;
}

void AppendRun::Flush() {
  if (!id_) return;
  bool unsynced[kCategories + 1] = {};
  try {
    HandWindow(window_.size());
  } catch (const RunError&) {
    Settle(unsynced);
    throw;
  }
  std::exception_ptr first;
  for (int c = 1; c <= kCategories; ++c) {
    if (!targets_[c]) continue;
    try {
      targets_[c]->Flush();
    } catch (const RunError&) {
      // What was written since the last flush may not be on the disk.
      unsynced[c] = true;
      if (!first) first = std::current_exception();
    }
  }
  if (first) {
    Settle(unsynced);
    std::rethrow_exception(first);
  }
}

void AppendRun::Commit() {
  if (!id_) return;
  Flush();
  if (!RemoveRunNote()) {
    // Not committed: the note takes the run back (now, or at the next opening).
    TakeBack();
    throw RunError(kErrDeviceIo, RunNotePath(dir_.path) + ": the run's note cannot be removed");
  }
  const bool unsynced = commit_unsynced_;
  Stop stored;
  std::copy(std::begin(counts_), std::end(counts_), std::begin(stored.kept));
  FinishTargets();
  if (!unsynced) return;
  // A later flush of the directory puts the commit there too; where none
  // can be made, a power cut could still take the whole run back: that is
  // reported, and every record stays.
  try {
    SyncDirectoryOf(RunNotePath(dir_.path));
  } catch (RunError& e) {
    stop_ = stored;
    e.detail = RunNotePath(dir_.path) + ": the records are stored, but their commit may not be on the disk (" +
               e.detail + ")";
    throw;
  }
}

// The first record of the run that is not whole in its pair decides: every
// pair is cut to the records appended before it, and that is committed.
// `unsynced`: pairs whose flush to the disk failed, of which nothing written
// in this run is taken as stored.
void AppendRun::Settle(const bool unsynced[kCategories + 1]) {
  int64_t kept[kCategories + 1] = {};
  int stop_category = 0;
  Place place;
  size_t stop_at = 0;
  // The first record not kept, and the records of each pair before it.
  // `hoped`: a pair no write failed in counts its buffered records as whole
  // (they are still to be handed over); else what the files hold decides.
  auto find_stop = [&](bool hoped) {
    int64_t whole[kCategories + 1] = {};
    for (int c = 1; c <= kCategories; ++c) {
      const std::optional<PairAppender>& t = targets_[c];
      whole[c] = !t ? 0 : unsynced[c] ? -1 : hoped && !t->Broken() ? t->Appended() : t->Whole();
    }
    // A pair that lost records handed over before the window (a failed
    // flush): its first record of the run is the first one not kept.
    int64_t stop_index = index_;
    stop_category = 0;
    for (int c = 1; c <= kCategories; ++c) {
      if (whole[c] >= window_counts_[c] || !first_[c].seen || first_[c].index >= stop_index) continue;
      stop_index = first_[c].index;
      stop_category = c;
    }
    stop_at = 0;
    if (stop_category && stop_index < window_start_) {
      std::copy(std::begin(first_[stop_category].counts), std::end(first_[stop_category].counts), std::begin(kept));
      place = first_[stop_category].place;
      return;
    }
    // Else the first record of the window that its pair does not hold whole.
    stop_category = 0;
    stop_at = window_.size();
    std::copy(std::begin(window_counts_), std::end(window_counts_), std::begin(kept));
    for (size_t j = 0; j < window_.size(); ++j) {
      const int c = window_[j];
      if (kept[c] >= whole[c]) {
        stop_category = c;
        place = window_places_[j];
        stop_at = j;
        return;
      }
      ++kept[c];
    }
  };
  // Records before it that are still buffered are handed over first, as
  // single appends would have written them; each round makes a pair hold
  // more or fail, so a few rounds settle it.
  for (int round = 0; round <= kCategories; ++round) {
    find_stop(true);
    bool buffered = false;
    for (int c = 1; c <= kCategories; ++c)
      buffered = buffered || (targets_[c] && !targets_[c]->Broken() && targets_[c]->InFiles() < kept[c]);
    if (!buffered) break;
    try {
      HandWindow(stop_at);
    } catch (const RunError&) {
      LogCaught("writing the records before a failure");
    }
  }
  find_stop(false);
  bool cut = true;
  for (int c = 1; c <= kCategories; ++c) {
    if (!targets_[c]) continue;
    try {
      targets_[c]->Keep(kept[c]);
    } catch (const RunError&) {
      LogCaught("cutting a pair back to the records before a failure");
      cut = false;
    }
  }
  Stop stop;
  stop.category = stop_category;
  stop.place = place;
  if (cut && RemoveRunNote()) {
    for (int c = 1; c <= kCategories; ++c) stop.kept[c] = kept[c];
    FinishTargets();
    stop_ = stop;
  } else {
    TakeBack();  // not even that could be written
  }
}

// The commit: true once the run's note is gone.
bool AppendRun::RemoveRunNote() {
  const std::string path = RunNotePath(dir_.path);
  try {
    DeleteFile(path);
  } catch (const RunError&) {
    // Committed only when the note is known to be gone.
    bool gone = false;
    try {
      gone = !FileExists(path);
    } catch (const RunError&) {
    }
    if (!gone) {
      LogCaught("committing a run of appends");
      return false;
    }
  }
  try {
    SyncDirectoryOf(path);
  } catch (const RunError&) {
    // The commit stands for every program that opens the files; only a
    // power cut before the directory reaches the disk could undo it (the
    // commit tries once more when its pairs are done).
    LogCaught("putting a run's commit on disk");
    commit_unsynced_ = true;
  }
  return true;
}

// The pairs closed with their notes, which take every append of the run
// back; done now where it can be, else at the next opening. The run's first
// record is the first one not kept.
void AppendRun::TakeBack() {
  Stop stop;
  for (int c = 1; c <= kCategories; ++c) {
    if (first_[c].seen && (!stop.category || first_[c].index < first_[stop.category].index)) stop.category = c;
    if (!targets_[c]) continue;
    stop.kept[c] = targets_[c]->Alone();
    targets_[c]->Abandon();
  }
  if (stop.category) stop.place = first_[stop.category].place;
  Reset();
  try {
    UndoCutWrites(dir_);
  } catch (const RunError&) {
    LogCaught("taking back a run of appends");
  }
  stop_ = stop;
}

// The pairs of a committed run closed; what fails now loses nothing.
void AppendRun::FinishTargets() {
  for (int c = 1; c <= kCategories; ++c) {
    if (!targets_[c]) continue;
    try {
      targets_[c]->Finish();
    } catch (const RunError&) {
      LogCaught("closing a pair of a committed run");
    }
  }
  Reset();
}

void AppendRun::Reset() {
  id_ = 0;
  commit_unsynced_ = false;
  for (int c = 1; c <= kCategories; ++c) {
    targets_[c].reset();
    counts_[c] = 0;
    window_counts_[c] = 0;
    first_[c] = First{};
  }
  index_ = 0;
  window_.clear();
  window_places_.clear();
  window_start_ = 0;
  pending_ = 0;
}
