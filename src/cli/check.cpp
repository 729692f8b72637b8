// mervik check: what is not sound in a data directory, one finding a line.
// It reads under the directory's read hold (whole records, as of one
// moment) and changes nothing: no note is applied, no leftover removed, and
// no lock file is made where there is none.
#include <string>
#include <vector>

#include "base/run_error.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/json.h"
#include "cli/language.h"
#include "dos/directory.h"
#include "dos/dos.h"
#include "search/engine.h"
#include "store/titles.h"
#include "store/check.h"

namespace cli {

// A finding in the run's language.
std::string Wording(const CheckFinding& f) {
  const std::string first = std::to_string(f.first), counts = first + " / " + std::to_string(f.second);
  switch (f.kind) {
    case CheckKind::kMissingPartner:
      return Msg("missing beside its partner (%1 records)", {counts});
    case CheckKind::kPairDisagrees:
      return Msg("the keyword and the text file disagree (%1 records)", {counts});
    case CheckKind::kHalfRecord:
      return Msg("ends in half a record (%1 bytes)", {first});
    case CheckKind::kCutNote:
      return Tr("a note of a write that was cut off (put right at the next write)");
    case CheckKind::kNoteSetAside:
      return Tr("a note set aside: it fitted no file and was not applied");
    case CheckKind::kLeftover:
      return Tr("a leftover of a run that died");
    case CheckKind::kConflictCopy:
      return Msg("a copy a sync tool left beside %1", {f.of});
    case CheckKind::kTrashDamaged:
      return Msg("does not read back from byte %1 on", {first});
    case CheckKind::kMemoUnreadable:
      return Msg("does not read back (error %1)", {first});
    case CheckKind::kTitlesUnparsable:
      return Msg("does not parse (error %1)", {first});
  }
  return "";
}

int Check(const Options& o, const DataDir&, const Io& io) {
  if (!o.operands.empty()) throw UsageError(Tr("check takes no operands"));
  DataDir d(DataDirPath(o.dir));
  if (FirstRun(o.dir, d.path)) return kDone;  // nothing written yet: nothing unsound
  if (!DirExists(d.path)) throw RunError(kErrPathNotFound, Msg("%1: no data directory", {d.path}));
  const ReadHold hold(d.path);
  std::vector<CheckFinding> found = CheckStoreFiles(d);
  // The memo files and the title file read back as the window reads them.
  for (int scope : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, kScopeAllSearch}) {
    const std::string path = MemoFileName(d, scope);
    try {
      if (!FileExists(path)) continue;
      ReadMemoFile(path);
    } catch (const RunError& e) {
      found.push_back({path.substr(d.path.size()), CheckKind::kMemoUnreadable, e.number});
    }
  }
  try {
    std::string titles[kCategories + 1];
    if (FileExists(ResolvePath(d.path + kTitleFileName))) ReadTitleFile(d, titles);
  } catch (const RunError& e) {
    found.push_back({kTitleFileName, CheckKind::kTitlesUnparsable, e.number});
  }
  for (const CheckFinding& f : found) {
    const std::string text = Wording(f);
    Put(io.out, o.json ? "{\"file\":" + JsonString(f.file) + ",\"kind\":\"" + CheckKindWord(f.kind) + "\",\"what\":" +
                             JsonString(text) + "}\n"
                       : f.file + ": " + text + "\n");
  }
  return found.empty() ? kDone : kNothingFound;
}

}  // namespace cli
