// Deleting a record: the pair rewritten without it beside the old files,
// then renamed over them under a note, so that a crash or a kill leaves the
// old pair or the new one, never a mixture.
//
// The note (stem + ".del") is written in two steps. First its head: the
// record and each file to replace with the length its new copy gets; then
// the new copies (name + ".new") are written and put on disk, and only then
// the line "ready" with a checksum of the head is added. The renames follow;
// the note is removed last. At the next opening a ready note has its renames
// finished; a note that is not ready has its new copies removed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/run_error.h"
#include "dos/dos.h"
#include "globals.h"
#include "store/store.h"

namespace {

constexpr char kMagic[] = "MERVIK delete 1";
constexpr char kNewSuffix[] = ".new";
constexpr size_t kCopyBlock = 256 * 1024;
constexpr int kMaxFollowers = 4;

constinit DeleteFollower g_followers[kMaxFollowers] = {};

struct Replacement {
  std::string name;  // in the data directory
  int64_t length;    // of the new copy
};

std::string DirOf(const std::string& path) { return path.substr(0, path.find_last_of('/') + 1); }
std::string BaseOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// A note names files of its own directory only: a plain name, no path.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\0\n", 3)) == std::string::npos;
}

std::string Checksum(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

std::string NoteHead(long record, const std::vector<Replacement>& files) {
  std::string head = std::string(kMagic) + "\nrecord " + std::to_string(record) + "\n";
  for (const Replacement& f : files) head += "file " + std::to_string(f.length) + " " + f.name + "\n";
  return head;
}

// What a note says: the files it names, and whether it is ready.
struct Note {
  std::vector<Replacement> files;
  bool ready = false;
};

Note ParseNote(const std::string& text) {
  Note note;
  // The head is what comes before a last line "ready <checksum of the head>".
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
    if (i == 0 ? line != kMagic : line.rfind("record ", 0) != 0 && line.rfind("file ", 0) != 0) break;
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

std::string ReadWhole(const std::string& path) {
  RecordFile f(path, 1, true);
  std::string bytes(size_t(f.Length()), '\0');
  if (!bytes.empty()) f.ReadMany(1, int64_t(bytes.size()), bytes.data());
  return bytes;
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

// The file at `from` without the bytes [gap, gap + gap_length), into `to`,
// a block at a time; on disk when it returns.
void CopyWithout(const std::string& from, const std::string& to, int64_t gap, int64_t gap_length) {
  RecordFile in(from, 1, true);
  const int64_t length = in.Length();
  RemoveBefore(to);
  TextWriter out(to, TextWriter::kCreate);
  std::string block;
  auto copy = [&](int64_t start, int64_t end) {
    for (int64_t at = start; at < end;) {
      const int64_t n = std::min<int64_t>(int64_t(kCopyBlock), end - at);
      block.resize(size_t(n));
      in.ReadMany(at + 1, n, block.data());
      out.Raw(block);
      at += n;
    }
  };
  copy(0, std::min(gap, length));
  copy(std::min(gap + gap_length, length), length);
  out.Commit();
}

int64_t LengthWithout(int64_t length, int64_t gap, int64_t gap_length) {
  return length - std::clamp<int64_t>(length - gap, 0, gap_length);
}

// Finishes the renames of a ready note; true when one was made.
bool RollForward(const std::string& dir, const Note& note) {
  bool renamed = false;
  for (const Replacement& f : note.files) {
    const std::string fresh = dir + f.name + kNewSuffix;
    if (!FileExists(fresh)) continue;  // renamed before the cut
    RecordFile copy(fresh, 1, true);
    if (copy.Length() != f.length) {
      LogError(kErrPastEnd, "finishing a delete", fresh + ": not the length its note gives");
      continue;
    }
    copy.Close();
    RenameFile(fresh, dir + f.name);
    renamed = true;
  }
  return renamed;
}

}  // namespace

DeleteFollowerRegistration::DeleteFollowerRegistration(DeleteFollower follower) {
  for (DeleteFollower& slot : g_followers)
    if (!slot || slot == follower) {
      slot = follower;
      return;
    }
}

std::string DeleteNoteName(const std::string& dir, int category) { return dir + CategoryStem[category] + ".del"; }

bool FinishDelete(const std::string& dir, int category) {
  if (!FileExists(DeleteNoteName(dir, category))) return false;
  const std::string note_path = ResolvePath(DeleteNoteName(dir, category));
  const std::string real_dir = DirOf(note_path);
  const Note note = ParseNote(ReadWhole(note_path));
  bool renamed = false;
  if (note.ready) {
    renamed = RollForward(real_dir, note);
    SyncDirectoryOf(note_path);
  } else {
    // Cut off before every new copy was on disk: the old files stay.
    for (const Replacement& f : note.files) RemoveQuietly(real_dir + f.name + kNewSuffix, "removing a new copy of a delete");
    for (const std::string& pair_file : {KeywordFileName(real_dir, category), TextFileName(real_dir, category)})
      RemoveQuietly(ResolvePath(pair_file) + kNewSuffix, "removing a new copy of a delete");
  }
  DeleteFile(note_path);
  SyncDirectoryOf(note_path);
  return renamed;
}

void DeleteRecord(const std::string& dir, int category, long record) {
  if (category < 1 || category > kCategories)
    throw RunError(kErrBadArgument, dir + ": category " + std::to_string(category));
  // A category without files has no record to delete; none are made for it.
  if (!FileExists(KeywordFileName(dir, category)) && !FileExists(TextFileName(dir, category)))
    throw RunError(kErrBadRecordNumber, KeywordFileName(dir, category) + ": no records");
  std::string keyword_path, text_path;
  int64_t keyword_length, text_length;
  {
    CategoryPair pair(dir, category);  // sets right what a cut-off write left
    keyword_path = pair.keywords.Path();
    text_path = pair.texts.Path();
    keyword_length = pair.keywords.Length();
    text_length = pair.texts.Length();
    pair.Close();
  }
  // A record exists while either file holds a byte of it.
  const long last = long(std::max((keyword_length + kKeywordLength - 1) / kKeywordLength,
                                  (text_length + kTextRecordLength - 1) / kTextRecordLength));
  if (record < 1 || record > last)
    throw RunError(kErrBadRecordNumber,
                   keyword_path + ": record " + std::to_string(record) + " of " + std::to_string(last));

  const std::string real_dir = DirOf(keyword_path);
  const int64_t keyword_gap = int64_t(record - 1) * kKeywordLength;
  const int64_t text_gap = int64_t(record - 1) * kTextRecordLength;
  std::vector<FollowingFile> following;
  for (DeleteFollower follower : g_followers)
    if (follower)
      for (FollowingFile& f : follower(real_dir, category, record))
        if (PlainName(f.name)) following.push_back(std::move(f));

  std::vector<Replacement> files = {
      {BaseOf(keyword_path), LengthWithout(keyword_length, keyword_gap, kKeywordLength)},
      {BaseOf(text_path), LengthWithout(text_length, text_gap, kTextRecordLength)}};
  for (const FollowingFile& f : following) files.push_back({f.name, f.length});
  const std::string note_path = ResolvePath(DeleteNoteName(real_dir, category));
  const std::string head = NoteHead(record, files);

  bool ready = false;
  try {
    {
      TextWriter note(note_path, TextWriter::kCreate);
      note.Raw(head);
      note.Commit();
    }
    SyncDirectoryOf(note_path);
    CopyWithout(keyword_path, keyword_path + kNewSuffix, keyword_gap, kKeywordLength);
    CopyWithout(text_path, text_path + kNewSuffix, text_gap, kTextRecordLength);
    for (const FollowingFile& f : following) {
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
    {
      TextWriter note(note_path, TextWriter::kAppend);
      note.Raw("ready " + Checksum(head) + "\n");
      note.Commit();
    }
    ready = true;
    RollForward(real_dir, Note{files, true});
    SyncDirectoryOf(note_path);
    DeleteFile(note_path);
    SyncDirectoryOf(note_path);
  } catch (...) {
    // Not ready: nothing was renamed, the old files stay. Ready: the next
    // opening finishes the renames.
    if (!ready) {
      for (const Replacement& f : files) RemoveQuietly(real_dir + f.name + kNewSuffix, "removing a new copy of a delete");
      RemoveQuietly(note_path, "removing the note of a failed delete");
    }
    throw;
  }
}
