// The export engines: one record, all records or a range of a category, as
// plain text or as the category's file pair in another directory.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "dos/directory.h"
#include "dos/dos.h"
#include "exchange/engines.h"
#include "exchange/export_parts.h"
#include "globals.h"
#include "store/store.h"
#include "store/trash.h"
#include "text/cp437.h"

namespace {

// Both paths name the same file on disk (links included).
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(ResolvePath(a), ResolvePath(b), ec);
}

// A target that is one of the files read would be written while it is read:
// refused as the open file it is (55, "Datei bereits geöffnet").
void RefuseOpenFile(const ExportJob& job, const std::string& target) {
  for (const std::string& open :
       {KeywordFileName(job.data_dir, job.category), TextFileName(job.data_dir, job.category)})
    if (SameFile(target, open)) throw RunError(kErrFileOpen, target + ": a file of the open category");
}

// A name of a file the data directory owns, in any letter case: the pairs
// of every category, the title and last-use files, the memo files, the
// notes, the lock file, and the copies made of them beside (a note set
// aside as ".1", a delete's ".new", a last-use file's ".new-PID").
bool DataDirectoryName(const DataDir& data_dir, const std::string& name) {
  std::string n = UpperCase(name);
  for (bool cut = true; cut;) {
    const size_t dot = n.rfind('.');
    const std::string last = dot == std::string::npos ? "" : n.substr(dot + 1);
    cut = !last.empty() && dot > 0 &&
          (last == "NEW" || last.rfind("NEW-", 0) == 0 || last.find_first_not_of("0123456789") == std::string::npos);
    if (cut) n.erase(dot);
  }
  if (n == "MERTITEL.DAT" || n == "WORKING.TMP" || n == ".WORKING.TMP" || n == UpperCase(kLockFileName) ||
      n == UpperCase(kRunNoteName) || n == UpperCase(kTrashName))
    return true;
  if (n.size() == 5 && n.substr(1) == ".TMP" && ((n[0] >= 'A' && n[0] <= 'J') || n[0] == 'O')) return true;
  for (int c = 1; c <= kCategories; ++c) {
    const std::string stem = UpperCase(data_dir.stems[size_t(c)]);
    for (const char* end : {"S.MER", "T.MER", ".JNL", ".DEL"})
      if (n == stem + end) return true;
  }
  return false;
}

// The path with the links of its last part followed ("" at a loop).
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec)) return path;
    const std::filesystem::path to = std::filesystem::read_symlink(path, ec);
    if (ec) return path;
    path = to.is_absolute() ? to.string() : (std::filesystem::path(path).parent_path() / to).string();
  }
  return "";
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A plain-text target is replaced or extended without looking at what it
// holds: never a file the data directory owns, whether it exists yet or
// not, by whatever name, link or second hard link it is reached (55).
void RefuseDataDirectoryFile(const DataDir& data_dir, const std::string& target) {
  const std::string path = FollowLinks(ResolvePath(target));
  if (path.empty()) throw RunError(kErrFileOpen, target + ": a loop of links");
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (DataDirectoryName(data_dir, name) && SameDirectory(dir, data_dir.path))
    throw RunError(kErrFileOpen, target + ": a file of the data directory");
  struct stat at {};
  if (stat(path.c_str(), &at) != 0 || !S_ISREG(at.st_mode)) return;
  // A second hard link: the data directory's files by their inodes.
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(ResolvePath(data_dir.path), ec), end; !ec && it != end; it.increment(ec))
    if (DataDirectoryName(data_dir, it->path().filename().string())) names.push_back(it->path().string());
  for (int c = 1; c <= kCategories; ++c)  // a directory that cannot be listed
    for (const std::string& owned : {KeywordFileName(data_dir, c), TextFileName(data_dir, c)}) names.push_back(owned);
  for (const std::string& owned : names) {
    struct stat st {};
    if (stat(ResolvePath(owned).c_str(), &st) == 0 && SameInode(st, at))
      throw RunError(kErrFileOpen, target + ": a file of the data directory");
  }
}

void DeleteTextTarget(const ExportJob& job) {
  // A device or a pipe typed as target is written anew, never removed:
  // only a file is deleted.
  if (FileReadable(job.TextPath())) DeleteFile(job.TextPath());
}

// The one record of a single-record run: the one given, else read as the
// record display reads it.
RecordText ReadSingle(const ExportJob& job) {
  if (job.record) return *job.record;
  CategoryPair source(job.data_dir, job.category, true);
  RecordText rec;
  source.Read(job.first, rec);
  return rec;
}

// Reads each record of a many-record run and hands it to `write`; the
// report hears of each record before it is read.
template <class F>
void ForEachRecord(const ExportJob& job, ExportReport& report, F write) {
  if (job.first > job.last) return;
  CategoryPair source(job.data_dir, job.category, true);
  PairReader reader(source, job.last);
  RecordText rec;
  for (long n = job.first; n <= job.last; ++n) {
    report.Record(n);
    reader.Read(n, rec);
    write(rec);
  }
}

// Lines ended by CR LF, in UTF-8 and ended by LF.
void AppendUtf8Lines(std::string& out, const std::string& dos) {
  size_t start = 0;
  for (size_t end; (end = dos.find("\r\n", start)) != std::string::npos; start = end + 2) {
    out += Cp437ToUtf8(dos.substr(start, end - start));
    out += '\n';
  }
}

// Where plain text goes: the target file, or the job's open stream.
class TextOut {
 public:
  TextOut(const ExportJob& job, bool append) : stream_(job.out), given_(job.writer) {
    if (!stream_ && !given_) file_.emplace(job.TextPath(), append ? TextWriter::kAppend : TextWriter::kCreate);
  }
  void Raw(const std::string& bytes) {
    if (file_ || given_) {
      (given_ ? *given_ : *file_).Raw(bytes);
      return;
    }
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) Fail();
  }
  void Commit() {
    if (given_) {
      given_->Flush();  // its owner commits it
      return;
    }
    if (file_) {
      file_->Commit();
      return;
    }
    errno = 0;
    if (std::fflush(stream_) != 0) Fail();
  }

 private:
  [[noreturn]] static void Fail() { RaiseErrno(errno ? errno : EIO, "output stream"); }
  std::FILE* stream_;
  TextWriter* given_;
  std::optional<TextWriter> file_;
};

// A record as plain text, as the target gets it (code page 437 with CR LF,
// or UTF-8 with LF), added to `out`.
void AppendPlainRecord(const ExportJob& job, const std::string& category_text, const RecordText& rec,
                       std::string& out, std::string& scratch) {
  if (!job.utf8_lf) {
    AppendTextRecord(out, category_text, rec);
    return;
  }
  scratch.clear();
  AppendTextRecord(scratch, category_text, rec);
  AppendUtf8Lines(out, scratch);
}

// The length of a regular file at `path`, -1 for anything else.
int64_t RegularLength(const std::string& path) {
  std::error_code ec;
  const std::string real = ResolvePath(path);
  if (!std::filesystem::is_regular_file(real, ec)) return -1;
  const auto size = std::filesystem::file_size(real, ec);
  return ec ? -1 : int64_t(size);
}

// How many records of the run, from job.first on, lie whole in the first
// `bytes` bytes they were written as.
long WholePlainRecords(const ExportJob& job, int64_t bytes) {
  CategoryPair source(job.data_dir, job.category, true);
  PairReader reader(source, job.last);
  const std::string category_text = NumText(job.category);
  std::string text, scratch;
  RecordText rec;
  int64_t end = 0;
  long whole = 0;
  for (long n = job.first; n <= job.last; ++n, ++whole) {
    reader.Read(n, rec);
    text.clear();
    AppendPlainRecord(job, category_text, rec, text, scratch);
    end += int64_t(text.size());
    if (end > bytes) break;
  }
  return whole;
}

// After a failed write of a many-record run: the report names the record
// being written then, the first one that did not reach the target whole
// (the records before it are held back in buffers until then).
void NameFailingRecord(const ExportJob& job, ExportReport& report, long whole) {
  if (job.many && job.first <= job.last) report.Record(std::clamp(job.first + whole, job.first, job.last));
}

void WritePlainText(const ExportJob& job, bool append, ExportReport& report) {
  constexpr size_t kFlushBytes = 256 * 1024;
  // Where this run's bytes begin in a file target (a pipe or a device: -1).
  const int64_t start = job.out || job.writer ? -1 : append ? RegularLength(job.TextPath()) : 0;
  TextOut out(job, append);
  if (append) report.Appending();
  const std::string category_text = NumText(job.category);
  std::string pending, dos;
  // The bytes to the target; a failing write names the record it stopped in.
  auto hand_over = [&](bool commit) {
    try {
      out.Raw(pending);
      pending.clear();
      if (commit) out.Commit();
    } catch (const RunError&) {
      const int64_t now = start < 0 || !job.many ? -1 : RegularLength(job.TextPath());
      if (now >= start) NameFailingRecord(job, report, WholePlainRecords(job, now - start));
      throw;
    }
  };
  auto write = [&](const RecordText& rec) {
    AppendPlainRecord(job, category_text, rec, pending, dos);
    if (pending.size() >= kFlushBytes) hand_over(false);
  };
  if (job.many) {
    report.Writing();
    ForEachRecord(job, report, write);
  } else {
    const RecordText rec = ReadSingle(job);
    report.Writing();
    write(rec);
  }
  hand_over(true);
}

void WriteOwnFormat(const ExportJob& job, bool replace, ExportReport& report) {
  RecordText single;
  if (!job.many) {
    single = ReadSingle(job);
    report.Writing();
  }
  // A replaced pair is emptied, not removed file by file: a kill leaves the
  // old pair or the empty one, never one file alone.
  PairAppender target(job.target_dir, job.category, job.data_dir,
                      replace ? PairAppender::kEmptyFirst : PairAppender::kAppend);
  auto write = [&](const RecordText& rec) { target.Append(rec); };
  try {
    if (job.many) {
      report.Writing();
      ForEachRecord(job, report, write);
    } else {
      write(single);
    }
    target.Finish();
  } catch (const RunError&) {
    // A failing append or flush has cut the pair back to the records both
    // files hold whole; a failing read has appended nothing of its record.
    NameFailingRecord(job, report, long(target.Appended()));
    throw;
  }
  report.Written(target.Count());
}

}  // namespace

void RefuseDataDirectoryTarget(const std::string& data_dir, const std::string& target) {
  RefuseDataDirectoryFile(DataDir(data_dir), target);
}

bool RunExport(const ExportJob& job, ExportReport& report) {
  const bool text = job.format == 1;
  if (text && (job.out || job.writer)) {
    WritePlainText(job, false, report);
    return true;
  }
  report.Checking();
  bool exists;
  if (text) {
    RefuseDataDirectoryFile(job.data_dir, job.TextPath());
    exists = TargetExists(job.TextPath());
  } else {
    RefuseOpenFile(job, KeywordFileName(job.target_dir, job.category));
    RefuseOpenFile(job, TextFileName(job.target_dir, job.category));
    exists = FileExists(KeywordFileName(job.target_dir, job.category));
  }
  bool append = false, replace = false;
  if (!exists) {
    report.Opening();
  } else {
    switch (report.AskExisting()) {
      case Existing::kAdd:
        append = true;
        break;
      case Existing::kReplace:
        replace = true;
        if (text) {
          DeleteTextTarget(job);
        } else {
          // Emptied where it lies: never through a link into the data directory.
          RefuseDataDirectoryFile(job.data_dir, KeywordFileName(job.target_dir, job.category));
          RefuseDataDirectoryFile(job.data_dir, TextFileName(job.target_dir, job.category));
        }
        report.Opening();
        break;
      default:
        return false;
    }
  }
  if (text)
    WritePlainText(job, append, report);
  else
    WriteOwnFormat(job, replace, report);
  return true;
}
