// The trash file: a sequence of frames of fixed size, each a note frame
// (store/note.h) told apart by its magic. Frames are only appended, except
// when the trash is trimmed or a write that was undone takes its frame back;
// then the file is written anew beside itself and renamed over it.
#include "store/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "base/log.h"
#include "base/run_error.h"
#include "dos/directory.h"
#include "dos/dos.h"
#include "store/note.h"
#include "store/store.h"

namespace {

constexpr char kHeadMagic[4] = {'M', 'T', 'H', '1'};   // the next id, after a rewrite
constexpr char kEntryMagic[4] = {'M', 'T', 'K', '1'};  // a kept record
constexpr char kTakenMagic[4] = {'M', 'T', 'R', '1'};  // an entry taken out again
constexpr size_t kHeadSize = 4 + 8 + 4;
constexpr size_t kEntrySize = 4 + 6 * 8 + kKeywordLength + kTextRecordLength + 4;
constexpr size_t kTakenSize = 4 + 3 * 8 + 4;
// Frames beyond the bound before the trash is trimmed, so that a full trash
// is not written anew for every delete.
constexpr size_t kTrimSlack = 100;
constexpr int64_t kDay = 24 * 60 * 60;

struct Frame {
  enum Kind { kHead, kEntry, kTaken } kind = kHead;
  size_t offset = 0, size = 0;
  uint64_t ticket = 0;
  int64_t id = 0;
  TrashEntry entry;  // kEntry
};

struct Parsed {
  bool present = false;
  std::string bytes;
  std::vector<Frame> frames;
  size_t valid_end = 0;  // where the frames that read back end
  int64_t next_id = 1;
  // Bytes after the frames that are more than one cut-off append.
  bool Damaged() const { return bytes.size() - valid_end > kEntrySize; }
};

std::string TrashPath(const std::string& dir) { return dir + kTrashName; }

std::string ReadAll(const std::string& path, bool& present) {
  present = FileExists(path);
  if (!present) return {};
  RecordFile f(path, 1, true);
  std::string bytes(size_t(f.Length()), '\0');
  if (!bytes.empty()) f.ReadMany(1, int64_t(bytes.size()), bytes.data());
  return bytes;
}

bool ParseFrame(const std::string& bytes, size_t at, Frame& frame) {
  if (bytes.size() - at < 4) return false;
  const std::string magic = bytes.substr(at, 4);
  NoteReader in;
  int64_t ticket = 0;
  frame = Frame{};
  frame.offset = at;
  if (magic == std::string(kHeadMagic, 4)) {
    frame.kind = Frame::kHead, frame.size = kHeadSize;
  } else if (magic == std::string(kEntryMagic, 4)) {
    frame.kind = Frame::kEntry, frame.size = kEntrySize;
  } else if (magic == std::string(kTakenMagic, 4)) {
    frame.kind = Frame::kTaken, frame.size = kTakenSize;
  } else {
    return false;
  }
  if (bytes.size() - at < frame.size) return false;
  const std::string one = bytes.substr(at, frame.size);
  if (!in.Open(one, magic.c_str())) return false;
  switch (frame.kind) {
    case Frame::kHead:
      in.Int(frame.id);
      break;
    case Frame::kTaken:
      in.Int(frame.id);
      in.Int(ticket);
      in.Int(frame.entry.time);
      break;
    case Frame::kEntry: {
      TrashEntry& e = frame.entry;
      int64_t category = 0, reason = 0;
      in.Int(e.id);
      in.Int(e.time);
      in.Int(category);
      in.Int(e.record);
      in.Int(reason);
      in.Int(ticket);
      std::string slot;
      in.Bytes(kKeywordLength + kTextRecordLength, slot);
      if (category < 1 || category > kCategories || (reason != 0 && reason != 1) || e.record < 1) return false;
      e.category = int(category);
      e.reason = TrashReason(reason);
      e.rec = RecordFromBytes(slot);
      frame.id = e.id;
      break;
    }
  }
  frame.ticket = uint64_t(ticket);
  return in.AtEnd() && frame.id >= 1;
}

Parsed Parse(const std::string& dir) {
  Parsed p;
  p.bytes = ReadAll(TrashPath(dir), p.present);
  size_t at = 0;
  Frame frame;
  while (ParseFrame(p.bytes, at, frame)) {
    p.next_id = std::max(p.next_id, frame.kind == Frame::kHead ? frame.id : frame.id + 1);
    p.frames.push_back(std::move(frame));
    at += p.frames.back().size;
  }
  p.valid_end = at;
  return p;
}

// The entries not taken out, newest first, within the bound.
std::vector<const Frame*> Live(const Parsed& p, int64_t now) {
  std::set<int64_t> taken;
  for (const Frame& f : p.frames)
    if (f.kind == Frame::kTaken) taken.insert(f.id);
  std::vector<const Frame*> live;
  for (auto f = p.frames.rbegin(); f != p.frames.rend() && live.size() < size_t(kTrashKeep); ++f)
    if (f->kind == Frame::kEntry && !taken.count(f->id) && f->entry.time > now - kTrashDays * kDay)
      live.push_back(&*f);
  return live;
}

// The trash written anew beside itself from `frames`, then renamed over it.
void Rewrite(const std::string& dir, const Parsed& p, const std::vector<const Frame*>& frames) {
  std::string out = NoteWriter(kHeadMagic).Int(p.next_id).Framed();
  for (const Frame* f : frames) out.append(p.bytes, f->offset, f->size);
  TextWriter w(TrashPath(dir), TextWriter::kReplace);
  w.Raw(out);
  w.Commit();
}

// Bytes that read as nothing are set aside (kept, never read again) before
// the trash is written, so no entry behind them is thrown away.
void SetDamageAside(const std::string& dir, Parsed& p) {
  if (!p.Damaged()) return;
  LogError(kErrPastEnd, "writing the trash", TrashPath(dir) + ": damaged at byte " + std::to_string(p.valid_end));
  std::vector<const Frame*> all;
  for (const Frame& f : p.frames) all.push_back(&f);
  SetNoteAside(TrashPath(dir));
  Rewrite(dir, p, all);
  p = Parse(dir);
}

// Adds one frame at the end of the frames that read back (a cut-off one
// before it is cut away); on disk when it returns, the old trash on failure.
void AddFrame(const std::string& dir, const std::string& frame) {
  const WriteHold hold(dir);
  Parsed p = Parse(dir);
  SetDamageAside(dir, p);
  const std::string path = TrashPath(dir);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) RaiseErrno(errno, path);
  int err = 0;
  if (ftruncate(fd, off_t(p.valid_end)) != 0) err = errno;
  for (size_t done = 0; !err && done < frame.size();) {
    const ssize_t n = pwrite(fd, frame.data() + done, frame.size() - done, off_t(p.valid_end + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) err = n < 0 ? errno : EIO;
    else done += size_t(n);
  }
  if (!err && fsync(fd) != 0 && errno != EINVAL) err = errno;
  if (err && ftruncate(fd, off_t(p.valid_end)) != 0) LogCaught("cutting the trash back");
  close(fd);
  if (err) {
    if (!p.present) unlink(path.c_str());  // a trash that never held an entry is not left behind
    RaiseErrno(err, path);
  }
  if (!p.present) SyncDirectoryOf(path);
}

}  // namespace

std::vector<TrashEntry> ReadTrash(const std::string& dir, int64_t now) {
  const Parsed p = Parse(dir);
  std::vector<TrashEntry> out;
  for (const Frame* f : Live(p, now)) out.push_back(f->entry);
  return out;
}

void AddToTrash(const std::string& dir, TrashEntry entry, uint64_t ticket) {
  const WriteHold hold(dir);
  entry.id = Parse(dir).next_id;
  NoteWriter out(kEntryMagic);
  out.Int(entry.id).Int(entry.time).Int(entry.category).Int(entry.record).Int(int64_t(entry.reason));
  out.Int(int64_t(ticket)).Bytes(RecordBytes(entry.rec));
  AddFrame(dir, out.Framed());
}

void TakeFromTrash(const std::string& dir, int64_t id, uint64_t ticket) {
  AddFrame(dir, NoteWriter(kTakenMagic).Int(id).Int(int64_t(ticket)).Int(0).Framed());
}

void DropFromTrash(const std::string& dir, uint64_t ticket) {
  const WriteHold hold(dir);
  const Parsed p = Parse(dir);
  std::vector<const Frame*> kept;
  size_t first_dropped = p.bytes.size();
  for (const Frame& f : p.frames) {
    if (f.kind != Frame::kHead && f.ticket == ticket)
      first_dropped = std::min(first_dropped, f.offset);
    else
      kept.push_back(&f);
  }
  if (first_dropped == p.bytes.size()) return;
  if (!kept.empty() && kept.back()->offset > first_dropped) {
    Rewrite(dir, p, kept);
    return;
  }
  // The frames of the ticket are the last ones: cut off, which needs no room;
  // a trash left with nothing is no trash.
  if (first_dropped == 0) {
    DeleteFile(TrashPath(dir));
    SyncDirectoryOf(TrashPath(dir));
    return;
  }
  RecordFile f(TrashPath(dir), 1);
  f.Truncate(int64_t(first_dropped));
  f.Sync();
}

TrashStep FindTrashStep(const std::string& dir, uint64_t ticket, int category) {
  const Parsed p = Parse(dir);
  std::map<int64_t, int> category_of;  // of each entry, for the frames that take one out
  for (const Frame& f : p.frames)
    if (f.kind == Frame::kEntry) category_of[f.id] = f.entry.category;
  // A taking out of an entry no longer kept may be of any category.
  auto of_category = [&](const Frame& f) {
    if (f.kind == Frame::kEntry) return f.entry.category == category;
    const auto it = category_of.find(f.id);
    return f.kind == Frame::kTaken && (it == category_of.end() || it->second == category);
  };
  TrashStep step;
  for (const Frame& f : p.frames) {
    if (f.kind != Frame::kHead && f.ticket == ticket) {
      step.found = step.latest = true;
      if (f.kind == Frame::kEntry) {
        step.has_record = true;
        step.rec = f.entry.rec;
      }
    } else if (step.found && of_category(f)) {
      step.latest = false;
    }
  }
  return step;
}

void TrimTrash(const DataDir& dir, int64_t now) {
  try {
    if (HasCutWrites(dir)) return;
    const WriteHold hold(dir.path);
    Parsed p = Parse(dir.path);
    const bool old = std::any_of(p.frames.begin(), p.frames.end(), [&](const Frame& f) {
      return f.kind == Frame::kEntry && f.entry.time <= now - (kTrashDays + 1) * kDay;
    });
    if (p.frames.size() <= size_t(kTrashKeep) + kTrimSlack && !old) return;
    SetDamageAside(dir.path, p);
    std::vector<const Frame*> keep = Live(p, now);
    std::reverse(keep.begin(), keep.end());  // oldest first, as appended
    Rewrite(dir.path, p, keep);
  } catch (const RunError&) {
    LogCaught("trimming the trash");
  }
}

TrashEntry RestoreFromTrash(const DataDir& dir, int64_t id, int64_t now) {
  const WriteHold hold(dir.path);
  const Parsed p = Parse(dir.path);
  for (const Frame* f : Live(p, now)) {
    if (f->id != id) continue;
    TrashEntry entry = f->entry;
    CategoryPair pair(dir, entry.category);
    entry.record = pair.Append(entry.rec, [&](uint64_t ticket) { TakeFromTrash(dir.path, id, ticket); });
    pair.Close();
    return entry;
  }
  throw RunError(kErrBadRecordNumber, TrashPath(dir.path) + ": no entry " + std::to_string(id));
}

TrashState InspectTrash(const std::string& dir) {
  const Parsed p = Parse(dir);
  TrashState s;
  s.present = p.present;
  for (const Frame& f : p.frames) s.entries += f.kind == Frame::kEntry;
  if (p.valid_end != p.bytes.size()) s.damaged_at = int64_t(p.valid_end);
  return s;
}
