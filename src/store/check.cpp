/*
 * Compares the sizes of each category's two files, then sorts the directory's other names into
 * kinds of finding, and last asks the trash for damage. Findings therefore come in that order,
 * pairs first. Apart from the trash, files are judged by size and name alone, not by content. Name
 * tests work on lower-cased copies, while a finding about a directory entry keeps the name as the
 * directory spells it.
 */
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
  // The cast matters because tolower is undefined for a negative char, and file names may hold
  // bytes above 127.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Gives -1 for a missing path or one that is no regular file, so an empty file (0) stays distinct
// from none.
int64_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
}

// "KTLGA.jnl.3" -> true: a note set aside under a number.
bool SetAside(const std::string& name, const std::string& note) {
  const std::string l = Lower(name), n = Lower(note);
  // At least one character must follow the dot, as the digit search would accept an empty tail:
  // "ktlga.jnl." has 10 characters against 9 + 1 and fails, "ktlga.jnl.3" has 11 and goes on.
  if (l.size() <= n.size() + 1 || l.compare(0, n.size(), n) != 0 || l[n.size()] != '.') return false;
  return l.find_first_not_of("0123456789", n.size() + 1) == std::string::npos;
}

}  // namespace

bool IsConflictCopy(const std::string& name, const std::string& file) {
  const std::string l = Lower(name), f = Lower(file);
  const std::string stem = f.substr(0, f.rfind('.'));
  // The character after the stem must not be a letter or digit: for the stem "ktlgas",
  // "ktlgas2.mer" is another name, not a copy.
  if (stem.empty() || l == f || l == f + ".new" || l.size() <= stem.size() || l.compare(0, stem.size(), stem) != 0 ||
      std::isalnum(static_cast<unsigned char>(l[stem.size()])))
    return false;
  // A stem of one letter (a memo file, "A.tmp") or the program's own dot
  // files begin many names: there a sync tool's mark must show.
  const bool marked = l.find("conflict") != std::string::npos || l.find("copy") != std::string::npos ||
                      l.find('(') != std::string::npos;
  // With the stem "a", "a.txt" has no mark and is passed over, while "a (1).tmp" counts.
  return marked || (stem.size() > 1 && stem[0] != '.');
}

const char* CheckKindWord(CheckKind kind) {
  switch (kind) {
    case CheckKind::kMissingPartner:
    case CheckKind::kPairDisagrees:
    case CheckKind::kHalfRecord:
      return "pair";
    case CheckKind::kCutNote:
      return "note";
    case CheckKind::kNoteSetAside:
      return "note-set-aside";
    case CheckKind::kLeftover:
      return "leftover";
    case CheckKind::kConflictCopy:
      return "conflict-copy";
    case CheckKind::kTrashDamaged:
      return "trash";
    case CheckKind::kMemoUnreadable:
      return "memo";
    case CheckKind::kTitlesUnparsable:
      return "titles";
  }
  // Reached only by a value outside the enumerators.
  return "";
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
    // A category with neither file is simply unused and gives no finding.
    if (kw < 0 && tx < 0) continue;
    // Division drops a partial record: 3 and a half records against 3 agree here, and only the
    // half is reported below.
    const long long keywords = kw < 0 ? 0 : kw / kKeywordLength, texts = tx < 0 ? 0 : tx / kTextRecordLength;
    if (kw < 0 || tx < 0)
      found.push_back({kw < 0 ? kw_name : tx_name, CheckKind::kMissingPartner, keywords, texts});
    else if (keywords != texts)
      found.push_back({kw_name, CheckKind::kPairDisagrees, keywords, texts});
    // The test for > 0 also keeps out the -1 of a missing file, whose remainder would not be zero.
    if (kw > 0 && kw % kKeywordLength) found.push_back({kw_name, CheckKind::kHalfRecord, kw});
    if (tx > 0 && tx % kTextRecordLength) found.push_back({tx_name, CheckKind::kHalfRecord, tx});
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
      // The trash under its own name is a live file, so only its numbered copies are reported.
      if (n != kTrashName && l == Lower(n)) {
        found.push_back({e.name, CheckKind::kCutNote});
        named = true;
      } else if (SetAside(e.name, n)) {
        found.push_back({e.name, CheckKind::kNoteSetAside});
        named = true;
      }
    }
    if (named) continue;
    if (IsDeadRunLeftover(e.name)) {
      found.push_back({e.name, CheckKind::kLeftover});
      continue;
    }
    bool copy_of_delete = false;
    for (const std::string& f : data_files)
      if (l == Lower(f) + ".new") copy_of_delete = true;
    if (copy_of_delete) {
      found.push_back({e.name, CheckKind::kLeftover});
      continue;
    }
    // The first data file that matches ends the search, so a copy is reported once.
    for (const std::string& f : data_files)
      if (IsConflictCopy(e.name, f)) {
        found.push_back({e.name, CheckKind::kConflictCopy, 0, 0, f});
        break;
      }
  }
  const TrashState trash = InspectTrash(dir.path);
  // A negative offset means no damage was found; 0 is damage from the first byte.
  if (trash.damaged_at >= 0)
    found.push_back({kTrashName, CheckKind::kTrashDamaged, trash.damaged_at});
  return found;
}
