// The memo screen: the hits of the last search of a scope, read back from
// its memo file, or the box that there is none.
#include <optional>
#include <string>

#include "dos/dos.h"
#include "kit/areas.h"
#include "search/engine.h"
#include "search/search.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/ui.h"

std::optional<Memo> LoadMemo(const DataDir& dir, int scope) {
  const std::string path = MemoFileName(dir, scope);
  if (KitDosCheck(2, path) != 0) {
    static const std::string kLine2 = Utf8ToCp437("      Temporäre Memodatei");
    // The box leaves the pointer hidden; the screen below waits with it shown.
    MessageBox(200, 100, "", kLine2, "        nicht vorhanden");
    KitMouseShow();
    return std::nullopt;
  }
  return ReadMemoFile(path);
}
