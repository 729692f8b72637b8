// Files, paths and drives over Linux, as the program's DOS services.
// Every failure is raised as RunError with the mapped DOS error number.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// errno -> error number: ENOENT 53 (76 when the directory is missing),
// ENOSPC/EDQUOT 61, EROFS/EACCES/EPERM 70, ENOTDIR 76, ENAMETOOLONG/EINVAL 64,
// EIO 57, EBUSY/ETXTBSY 75; anything else 57.
int DosErrorFromErrno(int err, bool directory_missing);
[[noreturn]] void RaiseErrno(int err, const std::string& path);

// A program path to a Linux path: "\" becomes "/", "X:" is resolved through
// the drive mapping (C: is "/", X: is $MERVIK_DRIVE_X), and when the exact
// name does not exist an existing entry that differs only in case is taken,
// component by component. Throws RunError 71 for a drive that is not ready.
std::string ResolvePath(const std::string& path);
// The directory a drive letter maps to ("/" for C), "" when not ready.
std::string DriveRoot(char letter);
// A link is followed only when it belongs to the user who runs the program
// or to root (the rule the kernel keeps for shared sticky directories, kept
// here everywhere): in a directory that others may write, another member
// could otherwise make the owner read or write the owner's own files
// through a link planted in place of a data file.
bool MayFollowLink(unsigned link_owner, unsigned user);
// Where a resolved path leads when its last part is a link (links of links
// followed, each one checked): the path itself when it is no link, where a
// dangling link points; a link of the kernel's to an open file
// (/proc/self/fd/N) as it is. A link that may not be followed raises 75
// naming it.
std::string FollowOwnLinks(const std::string& path);
// Whether a regular file is at the name: false only when nothing is there
// (no entry, or a dangling link of the user's own). Whatever else keeps it
// from being read is raised naming it, as an open for reading would raise
// it: another user's link, a FIFO, a device or a directory (75), a failing
// device (57), no permission (70), a drive not ready (71). A file that
// cannot be read is never taken for one that is not there.
bool FileExists(const std::string& path);
// The lenient form, for files the program can do without (a start picture,
// the help text, what to delete before writing anew): a regular file that
// can be opened for reading, false for anything else.
bool FileReadable(const std::string& path);
// Something other than a directory is there: a file, or a device or pipe
// that the user names as an export target.
bool TargetExists(const std::string& path);
bool DirExists(const std::string& path);
void DeleteFile(const std::string& path);   // raises 53 when missing
// Renames over an existing file in one step (both in one directory).
void RenameFile(const std::string& from, const std::string& to);
// Puts the directory's entries (new, renamed, removed files) on disk; best effort.
void SyncDirectoryOf(const std::string& path);  // the directory `path` is in
void SetHidden(const std::string& path);    // the hidden mark: no effect on Linux
// A large file about to be replaced gives back the memory that caches it,
// beside the program (on a thread of its own), so that the replace later
// does not wait for it. The file itself is untouched; a file that is not
// there or not a regular file is left alone.
void ForgetCache(const std::string& path);
std::string CurrentDirectory();             // with closing "/"
// The data directory when none is named, with closing "/": $XDG_DATA_HOME/mervik/
// (an absolute XDG_DATA_HOME), else $HOME/.local/share/mervik/; "" when
// neither variable gives one.
std::string DefaultDataDir();

// Random-access file of fixed-length records numbered from 1, no header.
// Only a regular file is opened (a FIFO or device is error 75), and no open
// waits; a file it creates has its name flushed to the directory.
class RecordFile {
 public:
  RecordFile() = default;
  // Opens for reading and writing, creating a missing file (read_only: must exist).
  RecordFile(const std::string& path, int record_length, bool read_only = false);
  ~RecordFile();
  RecordFile(RecordFile&& other) noexcept;
  RecordFile& operator=(RecordFile&& other) noexcept;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int64_t Length() const;               // bytes
  int64_t Count() const;                // whole records: length / record length
  // Record n into buf (record_length bytes); beyond the end reads as zero bytes.
  void Read(int64_t n, char* buf) const;
  // Reads records first.. into buf in one go (count records); missing bytes are 0.
  void ReadMany(int64_t first, int64_t count, char* buf) const;
  void Write(int64_t n, const char* buf);
  void Truncate(int64_t length);
  void Sync();
  void Close();
  const std::string& Path() const { return path_; }
  int RecordLength() const { return reclen_; }
  bool IsWritable() const { return writable_; }   // false when only reading was permitted

 private:
  int fd_ = -1;
  int reclen_ = 1;
  std::string path_;
  bool writable_ = true;   // false when only reading was permitted
};

// Sequential text reading of a regular file (else 75): lines end at CR LF,
// a lone CR or a lone LF; byte 26 ends the file. Reading past the end
// raises 62. A line ends after 64 KB, a field after 4 KB at the latest (the
// rest is the next line or field), so no file keeps a reader busy for long.
class TextReader {
 public:
  explicit TextReader(const std::string& path);   // raises 53 when missing
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  bool AtEnd();
  // The next line without its end; at most max_keep bytes are kept, the rest
  // of a longer line (up to the 64 KB bound) is skipped.
  std::string ReadLine(size_t max_keep = 65536);
  // The field reader of the last-use and title files (comma/CR separated,
  // quoted values, blanks skipped at the start).
  std::string ReadField();
  void Close();

 private:
  int Peek();
  int Get();
  FILE* f_ = nullptr;
  bool eof_mark_ = false;
  std::string path_;
};

// Text writing with CR LF line ends. Replace mode writes a new file beside
// the old one and renames it over the old one on Commit, so a failed write
// never loses the old file; only a regular file is replaced. Append mode
// adds to an existing file. Create and append also take a device or a FIFO
// with a reader (an export target); no open waits. A new name is flushed to
// its directory (on creation, and after the rename of a replace).
class TextWriter {
 public:
  enum Mode { kReplace, kCreate, kAppend };
  TextWriter(const std::string& path, Mode mode);
  ~TextWriter();   // without Commit: a replace leaves the old file untouched
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  void Line(const std::string& text);   // text + CR LF
  void Raw(std::string_view bytes);
  void Flush();                         // the buffered bytes to the file (not to disk)
  // Appends the bytes of the open file `fd` from offset `from` to its end,
  // copied inside the kernel where it can.
  void CopyFrom(int fd, int64_t from = 0);
  // Writes `bytes` at `offset` of what was written (a head kept free for
  // what is known last).
  void WriteAt(int64_t offset, const std::string& bytes);
  // Starts writing what was written so far to the disk, without waiting, so
  // that the Commit's wait for it is short.
  void StartWriteback();
  int Descriptor() const { return f_ ? fileno(f_) : -1; }
  // Flush, fsync, close (and rename). A replace whose renamed name cannot
  // be put on disk raises after the rename: the new file stands.
  void Commit();

 private:
  [[noreturn]] void Fail(int err);
  void Adopt(int fd);                   // the stream over an opened descriptor
  void DropTemp();                      // the new copy removed, if it has a name
  int GiveName(int fd);                 // the nameless new copy under temp_; 0 or errno
  FILE* f_ = nullptr;
  Mode mode_;
  std::string path_, temp_;
  bool nameless_ = false;               // the new copy has no name yet
};

// Directory entries for the file selection box.
struct DirEntry {
  std::string name;   // the real (Linux) name
  bool is_dir;
  bool hidden;        // a name starting with "." other than "." and ".."
};
std::vector<DirEntry> ListDirectory(const std::string& dir);  // raises on failure

// ---- DOS services over Linux --------------------------------------------
// code 2: 0 when the file can be opened for reading; 3: change directory;
// 4: root of the drive named by the first letter. 0 or a DOS error number.
int KitDosCheck(int code, const std::string& path);
long KitDiskFree(const std::string& drive);  // free kilobytes; "" current drive
long KitFreeMemory();                         // free main memory in bytes, for display
