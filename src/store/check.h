// What a check of a data directory finds in the files the store owns: pairs
// that disagree or hold half a record, notes of writes cut off or set
// aside, leftovers of runs that died, a damaged trash, and the copies sync
// tools leave beside a data file. It reads and changes nothing.
#pragma once
#include <string>
#include <vector>

struct DataDir;

struct CheckFinding {
  std::string file;  // the name in the directory
  std::string kind;  // a word for scripts: "pair", "note", "note-set-aside", "leftover", "trash", "conflict-copy"
  std::string what;  // English, for the message catalogue: what is wrong
  std::string detail;  // numbers and names that go into `what` as %1
};

std::vector<CheckFinding> CheckStoreFiles(const DataDir& dir);

// Whether a name is a sync tool's copy of the data file `file`: it starts
// with the file's stem, followed by a character that is no part of a name
// ("KTLGAS.sync-conflict-20270104.mer", "KTLGAS (conflicted copy).mer"),
// and is not one of the program's own names for that file.
bool IsConflictCopy(const std::string& name, const std::string& file);
