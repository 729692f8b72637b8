#include "store/check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "dos/dos.h"
#include "globals.h"
#include "store/store.h"
#include "store/trash.h"

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

int64_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
}

// "KTLGA.jnl.3" -> true: a note set aside under a number.
bool SetAside(const std::string& name, const std::string& note) {
  const std::string l = Lower(name), n = Lower(note);
  if (l.size() <= n.size() + 1 || l.compare(0, n.size(), n) != 0 || l[n.size()] != '.') return false;
  return l.find_first_not_of("0123456789", n.size() + 1) == std::string::npos;
}

}  // namespace

bool IsConflictCopy(const std::string& name, const std::string& file) {
  const std::string l = Lower(name), f = Lower(file);
  const std::string stem = f.substr(0, f.rfind('.'));
  if (stem.empty() || l == f || l == f + ".new" || l.size() <= stem.size() || l.compare(0, stem.size(), stem) != 0 ||
      std::isalnum(static_cast<unsigned char>(l[stem.size()])))
    return false;
  // A stem of one letter (a memo file, "A.tmp") or the program's own dot
  // files begin many names: there a sync tool's mark must show.
  const bool marked = l.find("conflict") != std::string::npos || l.find("copy") != std::string::npos ||
                      l.find('(') != std::string::npos;
  return marked || (stem.size() > 1 && stem[0] != '.');
}

std::vector<CheckFinding> CheckStoreFiles(const DataDir& dir) {
  std::vector<CheckFinding> found;
  const std::vector<DirEntry> entries = ListDirectory(dir.path);
  std::vector<std::string> data_files;
  for (int c = 1; c <= kCategories; ++c) {
    const std::string kw_name = dir.stems[c] + "S.mer", tx_name = dir.stems[c] + "T.mer";
    data_files.push_back(kw_name);
    data_files.push_back(tx_name);
    const int64_t kw = SizeOf(ResolvePath(dir.path + kw_name)), tx = SizeOf(ResolvePath(dir.path + tx_name));
    if (kw < 0 && tx < 0) continue;
    const std::string counts = std::to_string(kw < 0 ? 0 : kw / kKeywordLength) + " / " +
                               std::to_string(tx < 0 ? 0 : tx / kTextRecordLength);
    if (kw < 0 || tx < 0)
      found.push_back({kw < 0 ? kw_name : tx_name, "pair", "missing beside its partner (%1 records)", counts});
    else if (kw / kKeywordLength != tx / kTextRecordLength)
      found.push_back({kw_name, "pair", "the keyword and the text file disagree (%1 records)", counts});
    if (kw > 0 && kw % kKeywordLength)
      found.push_back({kw_name, "pair", "ends in half a record (%1 bytes)", std::to_string(kw)});
    if (tx > 0 && tx % kTextRecordLength)
      found.push_back({tx_name, "pair", "ends in half a record (%1 bytes)", std::to_string(tx)});
  }
  for (const char* other : {"mertitel.dat", "working.tmp", "A.tmp", "B.tmp", "C.tmp", "D.tmp", "E.tmp", "F.tmp",
                            "G.tmp", "H.tmp", "I.tmp", "J.tmp", "O.tmp", kTrashName})
    data_files.push_back(other);

  std::vector<std::string> notes = {kRunNoteName, kTrashName};
  for (int c = 1; c <= kCategories; ++c) {
    notes.push_back(dir.stems[c] + ".jnl");
    notes.push_back(dir.stems[c] + ".del");
  }
  for (const DirEntry& e : entries) {
    if (e.is_dir) continue;
    const std::string l = Lower(e.name);
    bool named = false;
    for (const std::string& n : notes) {
      if (n != kTrashName && l == Lower(n)) {
        found.push_back({e.name, "note", "a note of a write that was cut off (put right at the next write)", ""});
        named = true;
      } else if (SetAside(e.name, n)) {
        found.push_back({e.name, "note-set-aside", "a note set aside: it fitted no file and was not applied", ""});
        named = true;
      }
    }
    if (named) continue;
    if (IsDeadRunLeftover(e.name)) {
      found.push_back({e.name, "leftover", "a leftover of a run that died", ""});
      continue;
    }
    bool copy_of_delete = false;
    for (const std::string& f : data_files)
      if (l == Lower(f) + ".new") copy_of_delete = true;
    if (copy_of_delete) {
      found.push_back({e.name, "leftover", "a leftover of a run that died", ""});
      continue;
    }
    for (const std::string& f : data_files)
      if (IsConflictCopy(e.name, f)) {
        found.push_back({e.name, "conflict-copy", "a copy a sync tool left beside %1", f});
        break;
      }
  }
  const TrashState trash = InspectTrash(dir.path);
  if (trash.damaged_at >= 0)
    found.push_back({kTrashName, "trash", "does not read back from byte %1 on", std::to_string(trash.damaged_at)});
  return found;
}
