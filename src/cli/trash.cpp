// The trash on the command line: listing what deletes and changes kept, and
// putting a kept record back.
#include <ctime>
#include <string>

#include "cli/commands.h"
#include "cli/json.h"
#include "cli/language.h"
#include "store/trash.h"

namespace cli {

namespace {

// Local time, as "2027-01-04 09:30:00"; for JSON as ISO 8601 with its offset.
std::string TimeText(int64_t seconds, bool iso) {
  const std::time_t t = std::time_t(seconds);
  std::tm local{};
  // localtime_r fills the caller's own struct, so no static buffer is shared as it would be with
  // localtime.
  localtime_r(&t, &local);
  char buf[40];
  std::strftime(buf, sizeof buf, iso ? "%Y-%m-%dT%H:%M:%S%z" : "%Y-%m-%d %H:%M:%S", &local);
  std::string text = buf;
  if (iso && text.size() > 5) text.insert(text.size() - 2, 1, ':');  // +0100 -> +01:00
  return text;
}

// Any reason other than kDelete reads as "change"; both output formats print these words.
const char* ReasonName(TrashReason r) { return r == TrashReason::kDelete ? "delete" : "change"; }

}  // namespace

int Trash(const Options& o, const DataDir& d, const Io& io) {
  if (!o.operands.empty()) throw UsageError(Tr("trash takes no operands"));
  const auto entries = ReadTrash(d.path, int64_t(std::time(nullptr)));
  for (const TrashEntry& e : entries) {
    const std::string id = std::to_string(e.id), c = std::to_string(e.category), r = std::to_string(e.record);
    if (o.json) {
      // One JSON object per entry, each on its own line with no array around them, so the output
      // can be read line by line. JsonString supplies the quotes for its values; the three numbers
      // stay bare.
      std::string line = "{\"id\":" + id + ",\"time\":" + JsonString(TimeText(e.time, true)) + ",\"category\":" + c +
                         ",\"record\":" + r + ",\"keyword\":" + JsonString(ShownField(e.rec.keyword)) +
                         ",\"reason\":\"" + ReasonName(e.reason) + "\",\"lines\":[";
      // Text lines count from 1, as index 0 is not used here; the comma goes before each line but
      // the first.
      for (int i = 1; i <= kLines; ++i) line += std::string(i > 1 ? "," : "") + JsonString(ShownField(e.rec.lines[i]));
      Put(io.out, line + "]}\n");
    } else {
      // Tab-separated for reading and cutting; the record's text lines appear only in the JSON
      // form.
      Put(io.out, id + "\t" + TimeText(e.time, false) + "\t" + c + "\t" + r + "\t" + ShownField(e.rec.keyword) + "\t" +
                      ReasonName(e.reason) + "\n");
    }
  }
  // An empty trash prints nothing and is told apart by the exit code alone.
  return entries.empty() ? kNothingFound : kDone;
}

int Restore(const Options& o, const DataDir& d, const Io& io) {
  if (o.operands.size() != 1) throw UsageError(Tr("restore needs the ID of an entry of \"mervik trash\""));
  const long id = WholeNumber(o.operands[0]);
  // IDs start at 1, so 0 is a usage error, while 7 with no such entry is a Failure below.
  if (id < 1) throw UsageError(Msg("no entry %1 in the trash", {o.operands[0]}));
  const auto kept = ReadTrash(d.path, int64_t(std::time(nullptr)));
  // Looked up first, so an unknown ID ends here before RestoreFromTrash is called.
  if (std::none_of(kept.begin(), kept.end(), [&](const TrashEntry& e) { return e.id == id; }))
    throw Failure(Msg("no entry %1 in the trash", {o.operands[0]}));
  // The category and record number reported below come from the returned entry, not from the list
  // read above.
  const TrashEntry back = RestoreFromTrash(d, id, int64_t(std::time(nullptr)));
  PutEntry(io, false, back.category, long(back.record), back.rec.keyword);
  Put(io.err, "mervik: " + Msg("entry %1 of the trash is record %2 of category %3 again",
                               {std::to_string(id), std::to_string(back.record), std::to_string(back.category)}) + "\n");
  return kDone;
}

}  // namespace cli
