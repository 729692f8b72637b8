// The trash: every record a delete removes and every record text a change
// writes over, kept with its category, number and time in one file of the
// data directory (kTrashName), so that a slip can be undone. Its entries are
// written in the same all-or-nothing step as the write they belong to: a
// kill leaves the write and its entry, or neither. The format is described
// in docs/trash.md.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "globals.h"

struct DataDir;

// In the data directory; a name the old program never touches.
inline constexpr const char* kTrashName = ".mervik.trash";
// What is kept: the newest kTrashKeep entries of the last kTrashDays days.
inline constexpr int kTrashKeep = 1000;
inline constexpr int kTrashDays = 90;

enum class TrashReason : int64_t { kDelete = 0, kChange = 1 };

struct TrashEntry {
  int64_t id = 0;      // given by the trash, never used twice in one file
  int64_t time = 0;    // seconds since 1970 (UTC)
  int category = 0;    // 1..10
  int64_t record = 0;  // its number when it was kept
  TrashReason reason = TrashReason::kDelete;
  RecordText rec;      // keyword 60 bytes, lines 78 bytes, exactly as stored
};

// The entries kept in dir (ends in "/"), newest first, bounded as above
// (`now` in seconds, for the 90 days). A missing trash is empty. Damaged
// bytes end the list where they begin.
std::vector<TrashEntry> ReadTrash(const std::string& dir, int64_t now);

// ---- for the writes of the store ------------------------------------------
// A write ties its trash step to its note by the note's ticket (NoteTicket):
// the step runs once the note is on disk and before the data files change;
// a write that is undone drops what its ticket added (DropFromTrash).

// Adds `entry` (its id is given here) to the trash of dir, on disk when it
// returns. A failure (a full disk) raises its error and leaves the trash as
// it was.
void AddToTrash(const std::string& dir, TrashEntry entry, uint64_t ticket);
// Marks entry `id` as taken out (restored), on disk when it returns.
void TakeFromTrash(const std::string& dir, int64_t id, uint64_t ticket);
// Removes what the write with `ticket` added (an entry or a taking out).
// Raises when the trash cannot be written; nothing to drop is no error.
void DropFromTrash(const std::string& dir, uint64_t ticket);
// What the trash of dir holds of the write with `ticket` to `category`, so
// that a note found at an opening can show that it is that write's own
// before its step is taken back.
struct TrashStep {
  bool found = false;   // the write added a frame
  // No frame of a later write of the category follows: a cut-off write
  // is put right before its category is written again, so a note whose
  // step is followed is a copy of an earlier moment, and its write stood.
  bool latest = false;
  bool has_record = false;  // an entry: the record it keeps
  RecordText rec;
};
TrashStep FindTrashStep(const std::string& dir, uint64_t ticket, int category);
// Drops what is beyond the bound, when no write of dir is cut off (a cut-off
// write's ticket may still be needed). Before a write takes its note; best
// effort (logged).
void TrimTrash(const DataDir& dir, int64_t now);

// Appends entry `id` of the trash to its category, byte for byte, and takes
// it out of the trash in the same step. Returns the entry with `record` set
// to its new number. An id that is not in the trash raises 63.
TrashEntry RestoreFromTrash(const DataDir& dir, int64_t id, int64_t now);

// What a check finds in the trash file: nothing wrong, or what is not sound.
struct TrashState {
  bool present = false;
  int64_t entries = 0;          // live entries
  int64_t damaged_at = -1;      // offset of bytes that do not read back, or -1
};
TrashState InspectTrash(const std::string& dir);
