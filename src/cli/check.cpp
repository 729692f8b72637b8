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

int Check(const Options& o, const DataDir&, const Io& io) {
  if (!o.operands.empty()) throw UsageError(Tr("check takes no operands"));
  DataDir d(o.dir.empty() ? DefaultDataDir() : o.dir);
  if (d.path.empty()) throw Failure(Tr("no data directory: HOME is not set; name one with -d DIR"));
  if (d.path.back() != '/') d.path += '/';
  if (!DirExists(d.path)) throw RunError(kErrPathNotFound, Msg("%1: no data directory", {d.path}));
  const ReadHold hold(d.path);
  std::vector<CheckFinding> found = CheckStoreFiles(d);
  // The memo files and the title file read back as the window reads them.
  for (int scope : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, kScopeAllSearch}) {
    const std::string path = MemoFileName(d, scope);
    if (!FileExists(path)) continue;
    try {
      ReadMemoFile(path);
    } catch (const RunError& e) {
      found.push_back({path.substr(d.path.size()), "memo", "does not read back (error %1)", std::to_string(e.number)});
    }
  }
  if (FileExists(ResolvePath(d.path + kTitleFileName))) {
    try {
      std::string titles[kCategories + 1];
      ReadTitleFile(d, titles);
    } catch (const RunError& e) {
      found.push_back({kTitleFileName, "titles", "does not parse (error %1)", std::to_string(e.number)});
    }
  }
  for (const CheckFinding& f : found) {
    std::string what = f.what;
    const std::string text = Msg(what.c_str(), {f.detail});
    Put(io.out, o.json ? "{\"file\":" + JsonString(f.file) + ",\"kind\":\"" + f.kind + "\",\"what\":" +
                             JsonString(text) + "}\n"
                       : f.file + ": " + text + "\n");
  }
  return found.empty() ? kDone : kNothingFound;
}

}  // namespace cli
