// Deleting a record, under a note (stem + ".del") so that a crash or a kill
// leaves the old pair or the new one, never a mixture.
//
// The last record is cut off: the note names the lengths before and after,
// and the files are truncated. Any other record: the pair is copied beside
// itself without the record (name + ".new", beside the file a link points
// to), put on disk, and renamed over the old files. The files of the layers
// above that follow a delete (the memo files) are written beside theirs the
// same way.
//
// A following file whose start the delete leaves as it is (a memo whose
// last hits go) is cut in place instead, as the pair's last record is: the
// note names its length before and after and the head written over its
// start.
//
// The note is written in two steps: first its head (the record, the pair's
// lengths before and after, how the pair changes, each following file with
// the length of its new copy, and each file cut in place); then, once every
// new copy is on disk, again with a ready mark after the head. Only then are
// the files changed; the note is removed last. At the next opening a ready note that fits the
// pair has its work finished; a note that is not ready changed nothing and
// has its new copies removed; a note that fits nothing is set aside.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/run_error.h"
#include "dos/directory.h"
#include "dos/dos.h"
#include "globals.h"
#include "store/note.h"
#include "store/store.h"
#include "store/trash.h"

namespace {

constexpr char kNoteMagic[4] = {'M', 'J', 'D', '3'};     // with a nonce, so no two notes are alike
constexpr char kCutsMagic[4] = {'M', 'J', 'D', '4'};     // the same, with files cut in place
constexpr char kNonceFreeMagic[4] = {'M', 'J', 'D', '2'};  // earlier versions
constexpr char kReadyMagic[4] = {'M', 'J', 'R', '2'};
constexpr char kOldMagic[] = "MERVIK delete 1";  // the text layout of earlier versions
constexpr char kNewSuffix[] = ".new";
constexpr size_t kCopyBlock = 1 << 20;
constexpr int kMaxFollowers = 4;
constexpr size_t kMaxName = 255;
constexpr size_t kMaxFiles = 32;
// The largest note a delete writes (or wrote): a head with kMaxFiles names
// of kMaxName bytes and the ready mark, in either layout. A larger one is
// set aside unread.
constexpr size_t kMaxCutHead = 128;
constexpr size_t kMaxNoteSize = 64 + kMaxFiles * (16 + kMaxName + 8) + kMaxFiles * (24 + kMaxName + 16 + kMaxCutHead) + 32;
constexpr size_t kReadySize = 4 + 8 + 4;

constinit DeleteFollower g_followers[kMaxFollowers] = {};

struct Replacement {
  std::string name;  // in the data directory
  int64_t length;    // of the new copy
};

// A following file cut in place.
struct Cut {
  std::string name;  // in the data directory
  int64_t before, after;
  std::string head;  // written over its start
};

enum class Change : int64_t { kCopies = 0, kCut = 1 };

// What a note says.
struct Note {
  bool legacy = false;         // the text layout: every file named, the pair among them
  bool ready = false;
  Change change = Change::kCopies;
  int64_t record = 0;
  int64_t kw_before = 0, tx_before = 0, kw_after = 0, tx_after = 0;
  std::vector<Replacement> files;  // the following files (legacy: all files)
  int64_t nonce = 0;  // the trash entry's ticket is the head's hash: unique with it
  uint64_t ticket = 0;  // that hash
  std::vector<Cut> cuts;           // following files cut in place
};

std::string DirOf(const std::string& path) { return path.substr(0, path.find_last_of('/') + 1); }

// A note names files of its own directory only: a plain name, no path.
bool PlainName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxName && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0\n", 3)) == std::string::npos;
}

// A note without cuts keeps the layout of the versions before them.
std::string NoteHead(const Note& note) {
  NoteWriter out(note.cuts.empty() ? kNoteMagic : kCutsMagic);
  out.Int(note.record).Int(note.kw_before).Int(note.tx_before).Int(note.kw_after).Int(note.tx_after);
  out.Int(int64_t(note.change)).Int(int64_t(note.files.size()));
  for (const Replacement& f : note.files) out.Int(f.length).String(f.name);
  out.Int(note.nonce);
  if (!note.cuts.empty()) out.Int(int64_t(note.cuts.size()));
  for (const Cut& c : note.cuts) out.Int(c.before).Int(c.after).String(c.name).String(c.head);
  return out.Framed();
}

std::string ReadyMark(const std::string& head) {
  return NoteWriter(kReadyMagic).Int(NoteCrc(head, head.size())).Framed();
}

bool ParseHead(const std::string& head, Note& note) {
  NoteReader in;
  const bool cuts = in.Open(head, kCutsMagic);
  const bool nonce = cuts || in.Open(head, kNoteMagic);
  if (!nonce && !in.Open(head, kNonceFreeMagic)) return false;
  int64_t change = 0, count = 0;
  for (int64_t* v : {&note.record, &note.kw_before, &note.tx_before, &note.kw_after, &note.tx_after, &change, &count})
    if (!in.Int(*v)) return false;
  if (note.record < 1 || note.kw_before < 0 || note.tx_before < 0 || note.kw_after < 0 || note.tx_after < 0 ||
      note.kw_after > note.kw_before || note.tx_after > note.tx_before || (change != 0 && change != 1) || count < 0 ||
      uint64_t(count) > kMaxFiles)
    return false;
  note.change = Change(change);
  for (int64_t i = 0; i < count; ++i) {
    Replacement f;
    if (!in.Int(f.length) || !in.String(kMaxName, f.name) || f.length < 0 || !PlainName(f.name)) return false;
    note.files.push_back(f);
  }
  if (nonce && !in.Int(note.nonce)) return false;
  int64_t cut_count = 0;
  if (cuts && (!in.Int(cut_count) || cut_count < 1 || uint64_t(cut_count) > kMaxFiles)) return false;
  for (int64_t i = 0; i < cut_count; ++i) {
    Cut c;
    if (!in.Int(c.before) || !in.Int(c.after) || !in.String(kMaxName, c.name) || !in.String(kMaxCutHead, c.head) ||
        c.after < int64_t(c.head.size()) || c.before < c.after || !PlainName(c.name))
      return false;
    note.cuts.push_back(c);
  }
  return in.AtEnd();
}

std::string Checksum(const std::string& text) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(NoteTicket(text)));
  return buf;
}

// The text layout: a head of lines (the magic, "record N", "file LENGTH
// NAME" for each file) and, once ready, "ready <checksum of the head>".
Note ParseLegacy(const std::string& text) {
  Note note;
  note.legacy = true;
  std::string head = text;
  const size_t last_line = text.size() >= 2 ? text.rfind('\n', text.size() - 2) : std::string::npos;
  if (last_line != std::string::npos && text.back() == '\n' && text.compare(last_line + 1, 6, "ready ") == 0) {
    head = text.substr(0, last_line + 1);
    note.ready = text.substr(last_line + 7, text.size() - last_line - 8) == Checksum(head);
  }
  size_t at = 0;
  for (int i = 0; at < head.size(); ++i) {
    const size_t end = head.find('\n', at);
    if (end == std::string::npos) break;  // a line cut off: not part of the note
    const std::string line = head.substr(at, end - at);
    at = end + 1;
    if (i == 0 ? line != kOldMagic : line.rfind("record ", 0) != 0 && line.rfind("file ", 0) != 0) break;
    if (line.rfind("file ", 0) != 0) continue;
    const size_t blank = line.find(' ', 5);
    if (blank == std::string::npos) break;
    char* number_end = nullptr;
    const long long length = std::strtoll(line.c_str() + 5, &number_end, 10);
    const std::string name = line.substr(blank + 1);
    if (number_end != line.c_str() + blank || length < 0 || !PlainName(name)) break;
    note.files.push_back({name, length});
  }
  if (at < head.size()) note.ready = false;  // a head not read to its end is no ready note
  if (note.files.size() < 2) note.ready = false;
  return note;
}

// The note's bytes as a note; nothing when they are none this program
// writes or wrote.
std::optional<Note> ParseNote(const std::string& bytes) {
  if (bytes.rfind(kOldMagic, 0) == 0) return ParseLegacy(bytes);
  Note note;
  if (bytes.size() > kReadySize) {
    const std::string head = bytes.substr(0, bytes.size() - kReadySize);
    if (bytes.compare(head.size(), kReadySize, ReadyMark(head)) == 0 && ParseHead(head, note)) {
      note.ready = true;
      note.ticket = NoteTicket(head);
      return note;
    }
    note = Note{};
  }
  if (!ParseHead(bytes, note)) return std::nullopt;
  note.ticket = NoteTicket(bytes);
  return note;
}

void RemoveQuietly(const std::string& path, const char* what) {
  try {
    if (FileExists(path)) DeleteFile(path);
  } catch (const RunError&) {
    LogCaught(what);
  }
}

// A new copy starts as a new file: whatever lay there (a link, say) is
// removed, not written through.
void RemoveBefore(const std::string& path) {
  try {
    DeleteFile(path);
  } catch (const RunError& e) {
    if (e.number != kErrFileNotFound) throw;
  }
}

// Closes fd on every way out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// `size` bytes from `in` at `from` to the end of `out`: inside the kernel
// where it can, else a large block at a time.
void CopyRange(int in, int64_t from, int out, int64_t size, const std::string& to) {
  std::vector<char> block;
  bool kernel = true;
  while (size > 0) {
    ssize_t n;
    if (kernel) {
      loff_t at = from;
      n = copy_file_range(in, &at, out, nullptr, size_t(std::min<int64_t>(size, int64_t(1) << 30)), 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        kernel = false;
        continue;
      }
    } else {
      block.resize(kCopyBlock);
      n = pread(in, block.data(), size_t(std::min<int64_t>(size, int64_t(kCopyBlock))), from);
      for (ssize_t done = 0; n > 0 && done < n;) {
        const ssize_t w = write(out, block.data() + done, size_t(n - done));
        if (w < 0) {
          if (errno == EINTR) continue;
          RaiseErrno(errno, to);
        }
        done += w;
      }
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno, to);
    }
    if (n == 0) RaiseErrno(EIO, to);  // the file got shorter under us
    from += n;
    size -= n;
  }
}

// The file at `from` without the bytes [gap, gap + gap_length), into `to`
// (a new file, with the old one's mode); on disk when it returns.
void CopyWithout(const std::string& from, const std::string& to, int64_t gap, int64_t gap_length) {
  Fd in{open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};  // its links followed before
  struct stat st;
  if (in.fd < 0 || fstat(in.fd, &st) != 0) RaiseErrno(errno, from);
  const int64_t length = st.st_size;
  RemoveBefore(to);
  Fd out{open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777)};
  if (out.fd < 0) RaiseErrno(errno, to);
  const int64_t head = std::min(gap, length), rest = std::min(gap + gap_length, length);
  CopyRange(in.fd, 0, out.fd, head, to);
  CopyRange(in.fd, rest, out.fd, length - rest, to);
  if (fsync(out.fd) != 0 && errno != EINVAL) RaiseErrno(errno, to);
  const int fd = out.fd;
  out.fd = -1;
  if (close(fd) != 0) RaiseErrno(errno, to);
}

int64_t LengthWithout(int64_t length, int64_t gap, int64_t gap_length) {
  return length - std::clamp<int64_t>(length - gap, 0, gap_length);
}

int64_t LengthOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
}

// Renames the new copies in `dir` that are there with their note's length;
// true when one was made.
bool RenameCopies(const std::string& dir, const std::vector<Replacement>& files) {
  bool renamed = false;
  for (const Replacement& f : files) {
    const std::string fresh = dir + f.name + kNewSuffix;
    if (!FileExists(fresh)) continue;  // renamed before the cut
    if (LengthOf(fresh) != f.length) {
      LogError(kErrPastEnd, "finishing a delete", fresh + ": not the length its note gives");
      continue;
    }
    RenameFile(fresh, dir + f.name);
    renamed = true;
  }
  return renamed;
}

// The pair's two files (where their bytes are) with their lengths before
// and after, as a note gives them.
struct PairFile {
  std::string path;
  int64_t before, after;
};

std::vector<PairFile> PairFiles(const std::string& keywords, const std::string& texts, const Note& note) {
  return {{FollowOwnLinks(keywords), note.kw_before, note.kw_after},
          {FollowOwnLinks(texts), note.tx_before, note.tx_after}};
}

// Each pair file as the note left it or as it makes it (with its copy
// beside it when the copies are renamed).
bool PairFits(const std::vector<PairFile>& pair, Change change) {
  for (const PairFile& f : pair) {
    const int64_t now = LengthOf(f.path);
    const bool copy_waits = change == Change::kCopies && LengthOf(f.path + kNewSuffix) == f.after;
    if (now == f.after && (change == Change::kCut || !copy_waits || f.after == f.before)) continue;
    if (now == f.before && (change == Change::kCut || copy_waits)) continue;
    return false;
  }
  return true;
}

// The pair's changes of a ready note made (again: each step may have been
// made before the cut).
void ChangePair(const std::vector<PairFile>& pair, Change change) {
  for (const PairFile& f : pair) {
    if (change == Change::kCopies) {
      if (FileExists(f.path + kNewSuffix)) RenameFile(f.path + kNewSuffix, f.path);
      continue;
    }
    RecordFile file(f.path, 1);
    if (file.Length() > f.after) file.Truncate(f.after);
    file.Sync();
  }
  // Renames reach the disk with their directories; a cut has none.
  if (change == Change::kCopies)
    for (size_t i = 0; i < pair.size(); ++i)
      if (i == 0 || DirOf(pair[i].path) != DirOf(pair[0].path)) SyncDirectoryOf(pair[i].path);
}

// Each pair file still at its length before the delete: nothing of the pair
// changed yet.
bool PairUnchanged(const std::vector<PairFile>& pair) {
  return std::all_of(pair.begin(), pair.end(), [](const PairFile& f) { return LengthOf(f.path) == f.before; });
}

// Whether the note is the delete whose step the trash holds: that step is
// the category's latest in the trash, and each pair file the delete has not
// changed yet still holds, at the note's record, the record the entry keeps.
// A note copied back after its delete stood (a sync tool's copy of an
// earlier moment) fails one of them and takes nothing back. A note without
// a step in the trash (cut off before it, or a pair emptied) is judged by
// the files alone.
bool ProvesItsStep(const TrashStep& step, const Note& note, const std::vector<PairFile>& pair) {
  if (!step.found) return true;
  if (!step.latest || !step.has_record) return false;
  const std::string kept = RecordBytes(step.rec);
  for (size_t i = 0; i < pair.size(); ++i) {
    const PairFile& f = pair[i];
    if (f.before == f.after || LengthOf(f.path) != f.before) continue;  // nothing of it to remove, or removed
    const int reclen = i == 0 ? kKeywordLength : kTextRecordLength;
    std::string now(size_t(reclen), '\0');
    RecordFile(f.path, reclen, true).Read(note.record, now.data());
    if (kept.compare(i == 0 ? 0 : kKeywordLength, size_t(reclen), now) != 0) return false;
  }
  return true;
}

void RemoveCopies(const std::string& dir, const std::vector<Replacement>& files,
                  const std::vector<std::string>& pair) {
  for (const Replacement& f : files) RemoveQuietly(dir + f.name + kNewSuffix, "removing a new copy of a delete");
  for (const std::string& p : pair) RemoveQuietly(p + kNewSuffix, "removing a new copy of a delete");
}

// The files a ready note cuts in place, cut (again: each step may have been
// made before the cut-off): the head first, so that a reader in between finds
// the hits it names whole. A file of neither length is another's: left alone.
void ApplyCuts(const std::string& dir, const std::vector<Cut>& cuts) {
  for (const Cut& c : cuts) {
    const std::string path = dir + c.name;
    const int64_t now = LengthOf(path);
    if (now != c.before && now != c.after) {
      LogError(kErrPastEnd, "finishing a delete", path + ": not a length its note gives");
      continue;
    }
    RecordFile file(path, int(std::max<size_t>(1, c.head.size())));
    if (!c.head.empty()) file.Write(1, c.head.data());
    if (file.Length() > c.after) file.Truncate(c.after);
    file.Sync();
  }
}

// The pair's lengths, once what a cut-off write or delete left is set right.
struct OpenedPair {
  std::string keyword_path, text_path;
  int64_t keyword_length, text_length;
};

OpenedPair OpenPair(const DataDir& dir, int category) {
  CategoryPair pair(dir, category);
  OpenedPair opened{pair.keywords.Path(), pair.texts.Path(), pair.keywords.Length(), pair.texts.Length()};
  pair.Close();
  return opened;
}

// Makes the change `note` describes: its new copies written and on disk, the
// note marked ready, the pair changed, the copies renamed, the note removed.
void ChangeUnderNote(const Note& note, const std::vector<PairFile>& pair, const std::string& real_dir,
                     const std::string& note_path, const std::vector<FollowingFile>& following,
                     int64_t keyword_gap, int64_t text_gap, const TiedStep& tied = {}) {
  const std::string head = NoteHead(note);
  const bool copies = note.change == Change::kCopies || !following.empty() || !note.cuts.empty() || tied;

  bool ready = false, tied_begun = false;
  try {
    if (copies) {
      WriteNoteFile(note_path, head);
      if (tied) {
        tied_begun = true;  // first: an entry written by a step that then fails goes too
        tied(NoteTicket(head));
      }
      if (note.change == Change::kCopies) {
        CopyWithout(pair[0].path, pair[0].path + kNewSuffix, keyword_gap, kKeywordLength);
        CopyWithout(pair[1].path, pair[1].path + kNewSuffix, text_gap, kTextRecordLength);
      }
      for (const FollowingFile& f : following) {
        if (f.before >= 0) continue;   // cut in place, once ready
        RemoveBefore(real_dir + f.name + kNewSuffix);
        TextWriter out(real_dir + f.name + kNewSuffix, TextWriter::kCreate);
        int64_t written = 0;
        f.write([&](const std::string& bytes) {
          out.Raw(bytes);
          written += int64_t(bytes.size());
        });
        // The note names the length: a follower that wrote another is no delete.
        if (written != f.length) throw RunError(kErrPastEnd, real_dir + f.name + ": changed while it was rewritten");
        out.Commit();
      }
    }
    WriteNoteFile(note_path, head + ReadyMark(head));
    ready = true;
    ChangePair(pair, note.change);
    ApplyCuts(real_dir, note.cuts);
    if (RenameCopies(real_dir, note.files)) SyncDirectoryOf(note_path);
    // Every change is on disk: a note that comes back after a crash finds
    // the files as it leaves them and is removed then, so its removal need
    // not wait for the disk.
    DeleteFile(note_path);
  } catch (...) {
    // Not ready: nothing was changed, the old files stay. Ready: the next
    // opening finishes the work.
    if (!ready) {
      RemoveCopies(real_dir, note.files, {pair[0].path, pair[1].path});
      if (tied_begun) {
        try {
          DropFromTrash(real_dir, NoteTicket(head));
        } catch (const RunError&) {
          LogCaught("taking a delete's trash entry back");  // the note stays for the next opening
          throw;
        }
      }
      RemoveNoteFile(note_path);
    }
    throw;
  }
}

}  // namespace

DeleteFollowerRegistration::DeleteFollowerRegistration(DeleteFollower follower) {
  for (DeleteFollower& slot : g_followers)
    if (!slot || slot == follower) {
      slot = follower;
      return;
    }
}

std::string DeleteNoteName(const DataDir& dir, int category) { return dir.path + dir.stems[category] + ".del"; }

bool FinishDelete(const DataDir& dir, int category) {
  if (!FileExists(DeleteNoteName(dir, category))) return false;
  const WriteHold hold(dir.path);
  const std::string note_path = ResolvePath(DeleteNoteName(dir, category));
  DataDir real = dir;
  real.path = DirOf(note_path);
  const std::string& real_dir = real.path;
  const std::string keywords = ResolvePath(KeywordFileName(real, category));
  const std::string texts = ResolvePath(TextFileName(real, category));
  const std::vector<std::string> pair_copies = {FollowOwnLinks(keywords), FollowOwnLinks(texts)};
  const NoteFile file = ReadNoteFile(note_path, kMaxNoteSize);
  std::optional<Note> note;
  if (file.state == NoteFile::State::kRead) note = ParseNote(file.bytes);
  // A note of today's layouts is ours only where the files and the trash
  // show its delete as it left them.
  std::vector<PairFile> pair;
  TrashStep step;
  if (note && !note->legacy) {
    pair = PairFiles(keywords, texts, *note);
    step = FindTrashStep(real_dir, note->ticket, category);
  }
  auto ours = [&](bool fits) { return note->legacy || (fits && ProvesItsStep(step, *note, pair)); };
  if (file.state == NoteFile::State::kEmpty || (note && !note->ready && ours(PairUnchanged(pair)))) {
    // Cut off before every new copy was on disk: nothing changed yet, the
    // old files stay, and the trash takes its entry back (a failure keeps
    // the note for the next time).
    if (step.found) DropFromTrash(real_dir, note->ticket);
    RemoveCopies(real_dir, note ? note->files : std::vector<Replacement>{}, pair_copies);
    RemoveNoteFile(note_path);
    return false;
  }
  bool renamed = false;
  if (note && note->legacy) {
    renamed = RenameCopies(real_dir, note->files);
  } else if (note && note->ready && ours(PairFits(pair, note->change))) {
    ChangePair(pair, note->change);
    ApplyCuts(real_dir, note->cuts);
    RenameCopies(real_dir, note->files);
    renamed = true;
  } else {
    // Not a note of ours, or of other files: never applied.
    SetNoteAside(note_path);
    if (note) RemoveCopies(real_dir, note->files, pair_copies);
    return false;
  }
  SyncDirectoryOf(note_path);
  RemoveNoteFile(note_path);
  return renamed;
}

void DeleteRecord(const DataDir& dir, int category, long record) {
  if (category < 1 || category > kCategories)
    throw RunError(kErrBadArgument, dir.path + ": category " + std::to_string(category));
  const WriteHold hold(dir.path);  // readers see the old files or the new ones, whole
  // A category without files has no record to delete; none are made for it.
  if (!FileExists(KeywordFileName(dir, category)) && !FileExists(TextFileName(dir, category)))
    throw RunError(kErrBadRecordNumber, KeywordFileName(dir, category) + ": no records");
  const OpenedPair opened = OpenPair(dir, category);
  const std::string &keyword_path = opened.keyword_path, &text_path = opened.text_path;
  const int64_t keyword_length = opened.keyword_length, text_length = opened.text_length;
  // A record exists while either file holds a byte of it.
  const long last = long(std::max((keyword_length + kKeywordLength - 1) / kKeywordLength,
                                  (text_length + kTextRecordLength - 1) / kTextRecordLength));
  if (record < 1 || record > last)
    throw RunError(kErrBadRecordNumber,
                   keyword_path + ": record " + std::to_string(record) + " of " + std::to_string(last));

  DataDir real = dir;
  real.path = DirOf(keyword_path);
  const std::string& real_dir = real.path;
  const int64_t keyword_gap = int64_t(record - 1) * kKeywordLength;
  const int64_t text_gap = int64_t(record - 1) * kTextRecordLength;
  std::vector<FollowingFile> following;
  for (DeleteFollower follower : g_followers)
    if (follower)
      for (FollowingFile& f : follower(real_dir, category, record))
        if (PlainName(f.name) && following.size() < kMaxFiles) following.push_back(std::move(f));

  Note note;
  note.record = record;
  if (getentropy(&note.nonce, sizeof note.nonce) != 0) note.nonce = int64_t(std::time(nullptr)) ^ getpid();
  note.kw_before = keyword_length;
  note.tx_before = text_length;
  note.kw_after = LengthWithout(keyword_length, keyword_gap, kKeywordLength);
  note.tx_after = LengthWithout(text_length, text_gap, kTextRecordLength);
  // Nothing after the record in either file: the pair is cut, not copied.
  note.change = keyword_length <= keyword_gap + kKeywordLength && text_length <= text_gap + kTextRecordLength
                    ? Change::kCut
                    : Change::kCopies;
  for (const FollowingFile& f : following) {
    if (f.before < 0)
      note.files.push_back({f.name, f.length});
    else if (f.head.size() <= kMaxCutHead && f.length >= int64_t(f.head.size()) && f.before >= f.length)
      note.cuts.push_back({f.name, f.before, f.length, f.head});
    else
      throw RunError(kErrBadArgument, real_dir + f.name + ": no cut in place");
  }
  const std::string note_path = ResolvePath(DeleteNoteName(real, category));
  const std::vector<PairFile> pair = PairFiles(keyword_path, text_path, note);
  // The record goes to the trash in the same step (the trash is the data
  // directory's, where the names were given).
  TrashEntry kept;
  kept.time = int64_t(std::time(nullptr));
  kept.category = category;
  kept.record = record;
  kept.reason = TrashReason::kDelete;
  CategoryPair(dir, category, true).Read(record, kept.rec);
  TrimTrash(dir, kept.time);
  ChangeUnderNote(note, pair, real_dir, note_path, following, keyword_gap, text_gap,
                  [&](uint64_t ticket) { AddToTrash(dir.path, kept, ticket); });
}

void EmptyPair(const DataDir& dir, int category) {
  if (category < 1 || category > kCategories)
    throw RunError(kErrBadArgument, dir.path + ": category " + std::to_string(category));
  const WriteHold hold(dir.path);
  if (!FileExists(KeywordFileName(dir, category)) && !FileExists(TextFileName(dir, category))) return;
  const OpenedPair opened = OpenPair(dir, category);
  if (opened.keyword_length == 0 && opened.text_length == 0) return;
  // Both files cut from the first record on, as a delete cuts its last one.
  Note note;
  note.record = 1;
  note.kw_before = opened.keyword_length;
  note.tx_before = opened.text_length;
  note.change = Change::kCut;
  DataDir real = dir;
  real.path = DirOf(opened.keyword_path);
  ChangeUnderNote(note, PairFiles(opened.keyword_path, opened.text_path, note), real.path,
                  ResolvePath(DeleteNoteName(real, category)), {}, 0, 0);
}
