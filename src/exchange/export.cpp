// The export engines: one record, all records or a range of a category, as
// plain text or as the category's file pair in another directory.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "base/run_error.h"
#include "dos/dos.h"
#include "exchange/engines.h"
#include "exchange/export_parts.h"
#include "globals.h"
#include "store/store.h"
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

void DeleteTarget(const ExportJob& job) {
  if (job.format == 1) {
    // A device or a pipe typed as target is written anew, never removed:
    // only a file is deleted.
    if (FileExists(job.TextPath())) DeleteFile(job.TextPath());
    return;
  }
  DeleteFile(KeywordFileName(job.target_dir, job.category));
  // A pair without its text file is still replaced as asked.
  std::string text = TextFileName(job.target_dir, job.category);
  if (FileExists(text)) DeleteFile(text);
}

// The one record of a single-record run: the one given, else read as the
// record display reads it.
RecordText ReadSingle(const ExportJob& job) {
  if (job.record) return *job.record;
  CategoryPair source(job.data_dir, job.category, true);
  RecordText rec;
  source.Read(float(job.first), rec);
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
  TextOut(const ExportJob& job, bool append) : stream_(job.out) {
    if (!stream_) file_.emplace(job.TextPath(), append ? TextWriter::kAppend : TextWriter::kCreate);
  }
  void Raw(const std::string& bytes) {
    if (file_) {
      file_->Raw(bytes);
      return;
    }
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) Fail();
  }
  void Commit() {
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
  const int64_t start = job.out ? -1 : append ? RegularLength(job.TextPath()) : 0;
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

void WriteOwnFormat(const ExportJob& job, ExportReport& report) {
  RecordText single;
  if (!job.many) {
    single = ReadSingle(job);
    report.Writing();
  }
  PairAppender target(job.target_dir, job.category, job.data_dir);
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

bool RunExport(const ExportJob& job, ExportReport& report) {
  const bool text = job.format == 1;
  if (text && job.out) {
    WritePlainText(job, false, report);
    return true;
  }
  report.Checking();
  bool exists;
  if (text) {
    RefuseOpenFile(job, job.TextPath());
    exists = TargetExists(job.TextPath());
  } else {
    RefuseOpenFile(job, KeywordFileName(job.target_dir, job.category));
    RefuseOpenFile(job, TextFileName(job.target_dir, job.category));
    exists = FileExists(KeywordFileName(job.target_dir, job.category));
  }
  bool append = false;
  if (!exists) {
    report.Opening();
  } else {
    switch (report.AskExisting()) {
      case Existing::kAdd:
        append = true;
        break;
      case Existing::kReplace:
        DeleteTarget(job);
        report.Opening();
        break;
      default:
        return false;
    }
  }
  if (text)
    WritePlainText(job, append, report);
  else
    WriteOwnFormat(job, report);
  return true;
}
