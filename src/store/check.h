// What a check of a data directory finds in the files the store owns: pairs
// that disagree or hold half a record, notes of writes cut off or set
// aside, leftovers of runs that died, a damaged trash, and the copies sync
// tools leave beside a data file. It reads and changes nothing.
#pragma once
#include <string>
#include <vector>

struct DataDir;

// What is wrong, as a value: the command line words it in the run's language.
enum class CheckKind {
  kMissingPartner,  // one file of a pair alone: `first` keyword, `second` text records
  kPairDisagrees,   // `first` keyword records against `second` text records
  kHalfRecord,      // `first` bytes, not a whole number of records
  kCutNote,         // a note of a write cut off
  kNoteSetAside,    // a note that fitted no file
  kLeftover,        // of a run that died
  kConflictCopy,    // a sync tool's copy of `of`
  kTrashDamaged,    // unreadable from byte `first` on
  kMemoUnreadable,  // error `first`
  kTitlesUnparsable,  // error `first`
};

struct CheckFinding {
  std::string file;  // the name in the directory
  CheckKind kind;
  long long first = 0, second = 0;
  std::string of = "";  // the data file a copy belongs to
};

// The word for scripts: "pair", "note", "note-set-aside", "leftover",
// "conflict-copy", "trash", "memo", "titles".
const char* CheckKindWord(CheckKind kind);

std::vector<CheckFinding> CheckStoreFiles(const DataDir& dir);

// Whether a name is a sync tool's copy of the data file `file`: it starts
// with the file's stem, followed by a character that is no part of a name
// ("KTLGAS.sync-conflict-20270104.mer", "KTLGAS (conflicted copy).mer"),
// and is not one of the program's own names for that file.
bool IsConflictCopy(const std::string& name, const std::string& file);
