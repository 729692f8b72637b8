// The DOS services over Linux: paths and drives, record files, text files,
// directories, free space. Every failure becomes a RunError with the DOS
// error number the program's handler knows.
#include "dos/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "base/dirs.h"
#include "base/log.h"
#include "base/run_error.h"
#include "text/cp437.h"

namespace {

// A field or a line ends at the latest after this many bytes: a damaged
// file (or one without line ends) must neither eat the memory nor keep a
// reader busy.
constexpr size_t kMaxField = 4096;
constexpr size_t kMaxLine = 65536;

bool EntryExists(const std::string& p) {
  struct stat st;
  return lstat(p.empty() ? "." : p.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& p) {
  struct stat st;
  return stat(p.empty() ? "." : p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ParentOf(const std::string& p) {
  size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

// Where the link at p points (relative to the link's directory), or p
// itself when it is no link.
std::string LinkedPath(const std::string& p) {
  char target[4096];
  const ssize_t n = readlink(p.c_str(), target, sizeof target - 1);
  if (n <= 0) return p;
  const std::string to(target, size_t(n));
  return to[0] == '/' ? to : ParentOf(p) + "/" + to;
}

bool HasHighBytes(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// An entry of dir that equals name but for case (code page 437 capitals;
// UTF-8 names are compared through the code page). The first in sorted
// order wins; "" when there is none.
std::string MatchCase(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return "";
  const std::string want = UpperCase(name);
  std::string best;
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    bool same = UpperCase(entry) == want ||
                (HasHighBytes(entry) && UpperCase(Utf8ToCp437(entry, '\x01')) == want);
    if (same && (best.empty() || entry < best)) best = entry;
  }
  closedir(d);
  return best;
}

}  // namespace

// fsync of the directory holding p, so that a name made or changed there
// survives a power loss. A directory that cannot be opened is left alone (a
// file can be created where the directory cannot be read); a failing flush
// is raised, because the name may then not be on the disk.
void SyncDirectoryOf(const std::string& p) {
  const std::string dir = ParentOf(p);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  int err = fsync(fd) != 0 ? errno : 0;
  close(fd);
  if (err && err != EINVAL && err != EROFS) RaiseErrno(err, dir);
}

bool MayFollowLink(unsigned link_owner, unsigned user) { return link_owner == user || link_owner == 0; }

namespace {

// The kernel's own links to open files (/proc/self/fd/N: a spooled input,
// a locked directory): links by name only, which lead to the open file
// itself, through no other name, and cannot be read as a path.
bool KernelLink(const std::string& p) {
  struct statfs fs;
  return statfs(ParentOf(p).c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

}  // namespace

std::string FollowOwnLinks(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(p.empty() ? "." : p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    if (!MayFollowLink(st.st_uid, geteuid()))
      throw RunError(kErrAccessDenied,
                     p + ": a link that belongs to another user (uid " + std::to_string(st.st_uid) + "), not followed");
    if (KernelLink(p)) return p;
    const std::string next = LinkedPath(p);
    struct stat again;
    // A link is never changed, only replaced: the same inode after reading
    // it means the target read is the checked link's.
    if (next == p || lstat(p.c_str(), &again) != 0 || again.st_ino != st.st_ino || again.st_dev != st.st_dev)
      continue;
    p = next;
  }
  RaiseErrno(ELOOP, path);
}

namespace {

// What an open takes: data files are regular files only; an export target
// named by the user may also be a device or a FIFO that has a reader.
enum class Kind { kRegular, kAny };

// open() of a resolved path that never waits: a FIFO would block the open
// or every read, a device may never end. The open itself does not block
// (O_NONBLOCK, which regular files ignore, is cleared again). With
// Kind::kRegular anything but a regular file is refused with errno EISDIR (a
// directory) or ENXIO, both "cannot be opened" (75). With O_CREAT and
// without O_EXCL a file that is created has its name flushed to the
// directory before this returns. -1 with errno set on failure.
int OpenNoWait(const std::string& path, int flags, Kind kind = Kind::kRegular) {
  // The open itself follows no link: one found is checked and followed by
  // hand (FollowOwnLinks), and the open tried again where it leads.
  const int base = flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  const bool create_new = (flags & O_CREAT) && !(flags & O_EXCL);
  std::string p = path;
  bool created = false;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 6; ++attempt) {
    if (!create_new) {
      fd = open(p.c_str(), base, 0644);
    } else {
      // First without O_CREAT, so that a new file is known to be new.
      fd = open(p.c_str(), base & ~O_CREAT);
      if (fd < 0 && errno == ENOENT) {
        fd = open(p.c_str(), base | O_EXCL, 0644);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST) continue;  // made meanwhile: opened as it is
      }
    }
    if (fd >= 0 || errno != ELOOP) break;
    const std::string target = FollowOwnLinks(p);
    if (target == p && KernelLink(p)) {
      fd = open(p.c_str(), base & ~(O_NOFOLLOW | O_CREAT));
      break;
    }
    if (target == p) break;  // no link (any more): the error stays
    p = target;
  }
  if (fd < 0) return -1;
  struct stat st;
  int err = fstat(fd, &st) != 0                           ? errno
            : S_ISREG(st.st_mode)                         ? 0
            : S_ISDIR(st.st_mode)                         ? EISDIR
            : kind == Kind::kAny && !S_ISSOCK(st.st_mode) ? 0
                                                          : ENXIO;
  if (!err && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) err = errno;
  if (!err && created) {
    try {
      SyncDirectoryOf(p);  // where the links led: a link's file is made where it points
    } catch (...) {
      close(fd);
      throw;
    }
  }
  if (err) {
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// 0 when the resolved path is a regular file that can be opened for reading.
int ReadableError(const std::string& p) {
  int fd = OpenNoWait(p, O_RDONLY);
  if (fd < 0) {
    int err = errno;
    return DosErrorFromErrno(err, err == ENOENT && !IsDirectory(ParentOf(p)));
  }
  close(fd);
  return 0;
}

void CheckOpen(int fd, const std::string& path) {
  if (fd < 0) throw RunError(kErrBadFileNumber, path + ": not open");
}

// Reads size bytes at offset; bytes beyond the end of the file read as 0.
void ReadAt(int fd, int64_t offset, char* buf, size_t size, const std::string& path) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, buf + done, size - done, offset + int64_t(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno, path);
    }
    if (n == 0) break;
    done += size_t(n);
  }
  std::memset(buf + done, 0, size - done);
}

int64_t RecordOffset(int64_t n, int reclen, const std::string& path) {
  if (n < 1 || n - 1 > std::numeric_limits<int64_t>::max() / reclen)
    throw RunError(kErrBadArgument, path + ": record " + std::to_string(n));
  return (n - 1) * reclen;
}

}  // namespace

// ---- errors ----------------------------------------------------------------

int DosErrorFromErrno(int err, bool directory_missing) {
  switch (err) {
    case ENOENT: return directory_missing ? kErrPathNotFound : kErrFileNotFound;
    case ENOSPC:
    case EDQUOT: return kErrDiskFull;
    case EROFS:
    case EACCES:
    case EPERM: return kErrWriteProtected;
    case ENOTDIR: return kErrPathNotFound;
    case ENAMETOOLONG:
    case EINVAL: return kErrBadFileName;
    case EIO: return kErrDeviceIo;
    case EBUSY:
    case ETXTBSY:
    case EISDIR:  // a directory used as a file: DOS says access denied
    case ENXIO: return kErrAccessDenied;  // a FIFO, device or socket where a file belongs
    case ENOMEM: return kErrOutOfMemory;
    default: return kErrDeviceIo;
  }
}

void RaiseErrno(int err, const std::string& path) {
  // Through a link, the directory is the one it points into.
  bool directory_missing = err == ENOENT && !IsDirectory(ParentOf(LinkedPath(path)));
  throw RunError(DosErrorFromErrno(err, directory_missing), path + ": " + std::strerror(err));
}

// ---- paths and drives ------------------------------------------------------

std::string DriveRoot(char letter) {
  char drive = char(std::toupper(static_cast<unsigned char>(letter)));
  if (drive == 'C') return "/";
  if (drive < 'A' || drive > 'Z') return "";
  const char* value = std::getenv((std::string("MERVIK_DRIVE_") + drive).c_str());
  if (!value || !*value || !IsDirectory(value)) return "";
  std::string root = value;
  if (root.back() != '/') root += '/';
  return root;
}

std::string ResolvePath(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
    std::string root = DriveRoot(p[0]);
    if (root.empty()) throw RunError(kErrNotReady, path);
    size_t start = p.find_first_not_of('/', 2);
    p = root + (start == std::string::npos ? "" : p.substr(start));
  }
  if (p.empty() || EntryExists(p)) return p;

  // Walk the components: an existing one is kept, a missing one is looked up
  // without regard to case, and from the first one that is truly missing on
  // the rest stays as given (a new file keeps its name). Where the folder
  // exists as given, only the name is looked up (as most lookups go: a
  // file of the data directory that is not there).
  const size_t last = p.find_last_of('/');
  if (last != std::string::npos && last > 0 && EntryExists(p.substr(0, last))) {
    const std::string dir = p.substr(0, last + 1), name = p.substr(last + 1);
    if (name.empty() || name == "." || name == "..") return p;
    const std::string match = MatchCase(dir, name);
    return dir + (match.empty() ? name : match);
  }
  std::string out;
  size_t pos = 0;
  if (p[0] == '/') {
    out = "/";
    pos = 1;
  }
  for (;;) {
    size_t slash = p.find('/', pos);
    std::string comp = p.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (!comp.empty() && comp != "." && comp != ".." && !EntryExists(out + comp)) {
      std::string match = MatchCase(out, comp);
      if (match.empty()) return out + p.substr(pos);
      comp = match;
    }
    out += comp;
    if (slash == std::string::npos) return out;
    out += '/';
    pos = slash + 1;
  }
}

bool TargetExists(const std::string& path) {
  try {
    struct stat st;
    return stat(ResolvePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  } catch (const RunError&) {
    return false;
  }
}

bool FileExists(const std::string& path) {
  const std::string p = ResolvePath(path);
  const int fd = OpenNoWait(p, O_RDONLY);
  if (fd >= 0) {
    close(fd);
    return true;
  }
  // Through a dangling link of the user's own, ENOENT too: a writer makes
  // the file where it points.
  if (errno == ENOENT) return false;
  RaiseErrno(errno, p);
}

bool FileReadable(const std::string& path) {
  try {
    return FileExists(path);
  } catch (const RunError&) {
    return false;
  }
}

bool DirExists(const std::string& path) {
  try {
    return IsDirectory(ResolvePath(path));
  } catch (const RunError&) {
    return false;
  }
}

void DeleteFile(const std::string& path) {
  std::string p = ResolvePath(path);
  if (unlink(p.c_str()) != 0) RaiseErrno(errno, p);
}

void RenameFile(const std::string& from, const std::string& to) {
  std::string f = ResolvePath(from), t = ResolvePath(to);
  if (rename(f.c_str(), t.c_str()) != 0) RaiseErrno(errno, f);
}

void SetHidden(const std::string&) {
  // Linux has no hidden attribute; renaming to a dot name would break the
  // file names the program relies on.
}

std::string DefaultDataDir() {
  const std::string data = XdgBaseDir("XDG_DATA_HOME", ".local/share");
  return data.empty() ? "" : data + "/mervik/";
}

std::string CurrentDirectory() {
  std::string buf(256, '\0');
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) RaiseErrno(errno, ".");
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::strlen(buf.c_str()));
  if (buf.empty() || buf.back() != '/') buf += '/';
  return buf;
}

std::vector<DirEntry> ListDirectory(const std::string& dir) {
  std::string p = dir.empty() ? "." : ResolvePath(dir);
  DIR* d = opendir(p.c_str());
  if (!d) {
    int err = errno;
    if (err == ENOENT) throw RunError(kErrPathNotFound, p);  // a missing directory is a missing path
    RaiseErrno(err, p);
  }
  std::string prefix = p.back() == '/' ? p : p + "/";
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    dirent* e = readdir(d);
    if (!e) {
      int err = errno;
      closedir(d);
      if (err != 0) RaiseErrno(err, p);
      break;
    }
    std::string name = e->d_name;
    bool hidden = name[0] == '.' && name != "." && name != "..";
    entries.push_back({name, IsDirectory(prefix + name), hidden});
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

// ---- record files ----------------------------------------------------------

RecordFile::RecordFile(const std::string& path, int record_length, bool read_only)
    : reclen_(record_length), path_(ResolvePath(path)), writable_(!read_only) {
  if (record_length < 1) throw RunError(kErrBadArgument, path_ + ": record length");
  if (read_only) {
    fd_ = OpenNoWait(path_, O_RDONLY);
  } else {
    fd_ = OpenNoWait(path_, O_RDWR | O_CREAT);
    if (fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      // As on a write-protected diskette: reading works, writing fails.
      int err = errno;
      fd_ = OpenNoWait(path_, O_RDONLY);
      if (fd_ < 0) RaiseErrno(err, path_);
      writable_ = false;
    }
  }
  if (fd_ < 0) RaiseErrno(errno, path_);
}

RecordFile::~RecordFile() {
  if (fd_ >= 0) ::close(fd_);
}

RecordFile::RecordFile(RecordFile&& other) noexcept
    : fd_(other.fd_), reclen_(other.reclen_), path_(std::move(other.path_)), writable_(other.writable_) {
  other.fd_ = -1;
}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    reclen_ = other.reclen_;
    path_ = std::move(other.path_);
    writable_ = other.writable_;
    other.fd_ = -1;
  }
  return *this;
}

int64_t RecordFile::Length() const {
  CheckOpen(fd_, path_);
  struct stat st;
  if (fstat(fd_, &st) != 0) RaiseErrno(errno, path_);
  return st.st_size;
}

int64_t RecordFile::Count() const { return Length() / reclen_; }

void RecordFile::Read(int64_t n, char* buf) const {
  CheckOpen(fd_, path_);
  ReadAt(fd_, RecordOffset(n, reclen_, path_), buf, size_t(reclen_), path_);
}

void RecordFile::ReadMany(int64_t first, int64_t count, char* buf) const {
  CheckOpen(fd_, path_);
  if (count < 0 || count > std::numeric_limits<int64_t>::max() / reclen_)
    throw RunError(kErrBadArgument, path_ + ": record count");
  if (count == 0) return;
  int64_t offset = RecordOffset(first, reclen_, path_);
  RecordOffset(first + count - 1, reclen_, path_);  // the last one must be addressable too
  ReadAt(fd_, offset, buf, size_t(count * reclen_), path_);
}

void RecordFile::Write(int64_t n, const char* buf) {
  CheckOpen(fd_, path_);
  if (!writable_) throw RunError(kErrWriteProtected, path_ + ": opened for reading only");
  int64_t offset = RecordOffset(n, reclen_, path_);
  size_t done = 0, size = size_t(reclen_);
  while (done < size) {
    ssize_t w = pwrite(fd_, buf + done, size - done, offset + int64_t(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno, path_);
    }
    if (w == 0) RaiseErrno(ENOSPC, path_);
    done += size_t(w);
  }
}

void RecordFile::Truncate(int64_t length) {
  CheckOpen(fd_, path_);
  if (!writable_) throw RunError(kErrWriteProtected, path_ + ": opened for reading only");
  if (length < 0) throw RunError(kErrBadArgument, path_ + ": length");
  if (ftruncate(fd_, length) != 0) RaiseErrno(errno, path_);
}

void RecordFile::Sync() {
  CheckOpen(fd_, path_);
  if (fsync(fd_) != 0 && errno != EINVAL) RaiseErrno(errno, path_);
}

void RecordFile::Close() {
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) RaiseErrno(errno, path_);
}

// ---- text reading ----------------------------------------------------------

TextReader::TextReader(const std::string& path) : path_(ResolvePath(path)) {
  int fd = OpenNoWait(path_, O_RDONLY);
  if (fd < 0) RaiseErrno(errno, path_);
  f_ = fdopen(fd, "rb");
  if (!f_) {
    int err = errno;
    close(fd);
    RaiseErrno(err, path_);
  }
}

TextReader::~TextReader() {
  if (f_) std::fclose(f_);
}

void TextReader::Close() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
}

int TextReader::Get() {
  if (!f_) throw RunError(kErrBadFileNumber, path_ + ": not open");
  if (eof_mark_) return -1;
  int c = getc_unlocked(f_);
  if (c == EOF) {
    if (std::ferror(f_)) RaiseErrno(errno ? errno : EIO, path_);
    return -1;
  }
  if (c == 26) {  // the DOS end-of-file mark: nothing after it counts
    eof_mark_ = true;
    return -1;
  }
  return c;
}

int TextReader::Peek() {
  int c = Get();
  if (c >= 0) ungetc(c, f_);
  return c;
}

bool TextReader::AtEnd() { return Peek() < 0; }

std::string TextReader::ReadLine(size_t max_keep) {
  if (Peek() < 0) throw RunError(kErrPastEnd, path_);
  std::string line;
  for (size_t read = 0;; ++read) {
    int c = Peek();
    if (c < 0) break;
    if (read >= kMaxLine && c != '\n' && c != '\r') break;  // the rest is the next line
    Get();
    if (c == '\n') break;
    if (c == '\r') {
      if (Peek() == '\n') Get();
      break;
    }
    if (line.size() < max_keep) line += char(c);
  }
  return line;
}

// The field reader. A lone LF counts as a line end like CR (files edited
// on Linux); the LF of a CR LF belongs to its CR. A field ends after
// kMaxField bytes at the latest; the rest is the next field.
std::string TextReader::ReadField() {
  int c;
  for (size_t blanks = 0; (c = Peek()) == ' ' && blanks < kMaxField; ++blanks) Get();
  if (c < 0) throw RunError(kErrPastEnd, path_);
  std::string value;
  if (c == '"') {
    Get();
    for (size_t read = 0; (c = Get()) != '"'; ++read) {
      if (c < 0) throw RunError(kErrPastEnd, path_ + ": ends inside a quoted value");
      value += char(c);
      if (read + 1 >= kMaxField && Peek() != '"') return value;  // the rest is the next field
    }
    for (size_t blanks = 0; ((c = Peek()) == ' ' || c == '\t') && blanks < kMaxField; ++blanks) Get();
    if (c == ',' || c == '\n') {
      Get();
    } else if (c == '\r') {
      Get();
      if (Peek() == '\n') Get();
    }
    // Anything else starts the next field.
    return value;
  }
  for (size_t read = 0; (c = Peek()) >= 0; ++read) {
    const bool ends = c == ',' || c == '\n' || c == '\r';
    if (read >= kMaxField && !ends) break;  // the rest is the next field
    Get();
    if (ends) {
      if (c == '\r' && Peek() == '\n') Get();
      break;
    }
    if (c != '\t') value += char(c);
  }
  return value;
}

// ---- text writing ----------------------------------------------------------

TextWriter::TextWriter(const std::string& path, Mode mode) : mode_(mode), path_(ResolvePath(path)) {
  if (mode_ != kReplace) {
    // The plain-text export may name a device or a pipe; it is opened
    // without waiting all the same.
    int fd = OpenNoWait(path_, O_WRONLY | O_CREAT | (mode_ == kAppend ? O_APPEND : O_TRUNC), Kind::kAny);
    if (fd < 0) RaiseErrno(errno, path_);
    Adopt(fd);
    return;
  }
  // A link is replaced where it points, so the link itself survives.
  path_ = FollowOwnLinks(path_);
  struct stat st;
  // Only a regular file is replaced: never a directory, a FIFO or a device
  // (a link to /dev/zero must not make us rename over /dev/zero).
  const bool exists = stat(path_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) RaiseErrno(S_ISDIR(st.st_mode) ? EISDIR : ENXIO, path_);
  size_t slash = path_.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  temp_ = dir + "." + base + ".new-" + std::to_string(getpid());
  // A new file of our own, without a name until Commit gives it temp_, so a
  // run that dies leaves nothing behind; where the file system has no such
  // files, under temp_ at once: a leftover of a run that died is removed
  // first, and nothing that stands at the name is followed or opened.
  // Readable too: what is written can be copied on from it.
  int fd = open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  nameless_ = fd >= 0;
  if (!nameless_) {
    unlink(temp_.c_str());
    fd = OpenNoWait(temp_, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
  }
  if (fd < 0) {
    int err = errno;
    temp_.clear();
    RaiseErrno(err, path_);
  }
  if (exists) fchmod(fd, st.st_mode & 07777);
  Adopt(fd);
}

void TextWriter::DropTemp() {
  if (!temp_.empty() && !nameless_) unlink(temp_.c_str());
  temp_.clear();
}

namespace {
// The bytes of `from` from offset `at` to its end appended to `to`, copied
// inside the kernel where it can; 0 or the errno.
int CopyBytes(int from, loff_t at, int to) {
  for (;;) {
    const ssize_t n = copy_file_range(from, &at, to, nullptr, size_t(1) << 30, 0);
    if (n > 0) continue;
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    break;   // no copy in the kernel between these files: through a buffer
  }
  std::vector<char> buffer(size_t(1) << 20);
  for (;;) {
    const ssize_t n = pread(from, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    at += n;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(to, buffer.data() + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return w < 0 ? errno : EIO;
      done += w;
    }
  }
}
}  // namespace

int TextWriter::GiveName(int fd) {
  unlink(temp_.c_str());  // a leftover of a run that died
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    nameless_ = false;
    return 0;
  }
  // No way to name it (no /proc): its bytes into a file under the name.
  const int named = OpenNoWait(temp_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
  if (named < 0) return errno;
  nameless_ = false;
  struct stat st;
  if (fstat(fd, &st) == 0) fchmod(named, st.st_mode & 07777);
  int err = CopyBytes(fd, 0, named);
  if (!err && fsync(named) != 0 && errno != EINVAL) err = errno;
  if (close(named) != 0 && !err) err = errno;
  return err;
}

void TextWriter::Adopt(int fd) {
  f_ = fdopen(fd, mode_ == kAppend ? "ab" : "wb");
  if (f_) return;
  int err = errno;
  close(fd);
  DropTemp();
  RaiseErrno(err, path_);
}

TextWriter::~TextWriter() {
  if (f_) std::fclose(f_);
  DropTemp();
}

void TextWriter::Line(const std::string& text) {
  Raw(text);
  Raw("\r\n");
}

void TextWriter::Raw(std::string_view bytes) {
  if (!f_) throw RunError(kErrBadFileNumber, path_ + ": not open");
  if (std::fwrite(bytes.data(), 1, bytes.size(), f_) != bytes.size()) Fail(errno);
}

void TextWriter::Flush() {
  if (!f_) throw RunError(kErrBadFileNumber, path_ + ": not open");
  if (std::fflush(f_) != 0) Fail(errno);
}

void TextWriter::WriteAt(int64_t offset, const std::string& bytes) {
  Flush();
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = pwrite(fileno(f_), bytes.data() + done, bytes.size() - done, off_t(offset) + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(n < 0 ? errno : EIO);
    done += size_t(n);
  }
}

void TextWriter::StartWriteback() {
  Flush();
  // Only a hint: where the file system cannot, the Commit's fsync does it all.
  sync_file_range(fileno(f_), 0, 0, SYNC_FILE_RANGE_WRITE);
}

void TextWriter::CopyFrom(int fd, int64_t from) {
  Flush();
  if (const int err = CopyBytes(fd, from, fileno(f_))) Fail(err);
}

// A failed write closes the file; a replace drops its new copy.
void TextWriter::Fail(int err) {
  if (err == 0) err = EIO;
  std::fclose(f_);
  f_ = nullptr;
  DropTemp();
  RaiseErrno(err, path_);
}

namespace {

// Runs work(fd) and closes fd on a thread of its own when the file is a
// megabyte or more (nothing else of the program is touched there), else
// closes it at once: giving back a large file's pages and blocks takes
// milliseconds.
void Beside(int fd, void (*work)(int)) {
  constexpr off_t kLarge = off_t(1) << 20;
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size >= kLarge) {
    try {
      std::thread([fd, work] {
        work(fd);
        close(fd);
      }).detach();
      return;
    } catch (const std::system_error&) {
      // no thread to be had: closed here
    }
  }
  close(fd);
}

// A file that may be the last hold on a large file no longer named.
void CloseBeside(int fd) {
  Beside(fd, [](int) {});
}

}  // namespace

void ForgetCache(const std::string& path) {
  try {
    const int fd = OpenNoWait(ResolvePath(path), O_RDONLY);
    if (fd >= 0) Beside(fd, [](int f) { posix_fadvise(f, 0, 0, POSIX_FADV_DONTNEED); });
  } catch (const RunError&) {
    // another user's link, say: left alone
  }
}

void TextWriter::Commit() {
  if (!f_) return;
  FILE* f = f_;
  f_ = nullptr;
  int err = 0;
  if (std::fflush(f) != 0) err = errno;
  if (!err && fsync(fileno(f)) != 0 && errno != EINVAL) err = errno;
  if (!err && nameless_) err = GiveName(fileno(f));
  if (std::fclose(f) != 0 && !err) err = errno;
  // The file replaced stays held until the rename is done, so that its
  // pages and blocks are given back beside the program, not inside the
  // rename.
  const int old = !err && !temp_.empty() ? open(path_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (!err && !temp_.empty() && rename(temp_.c_str(), path_.c_str()) != 0) err = errno;
  if (old >= 0) CloseBeside(old);
  if (err) {
    DropTemp();
    RaiseErrno(err, path_);
  }
  const bool renamed = !temp_.empty();
  temp_.clear();
  if (!renamed) return;
  // The new file is in place and whole, but until its name is on the disk a
  // power cut can bring the old one back: that is a failure to report (the
  // new file stays, as any later run sees it).
  try {
    SyncDirectoryOf(path_);
  } catch (RunError& e) {
    e.detail = path_ + ": written, but its name may not be on the disk (" + e.detail + ")";
    throw;
  }
}

// ---- kit queries -----------------------------------------------------------

int KitDosCheck(int code, const std::string& path) {
  try {
    switch (code) {
      case 2:
        return ReadableError(ResolvePath(path));
      case 3: {
        std::string p = ResolvePath(path);
        if (chdir(p.empty() ? "" : p.c_str()) == 0) return 0;
        return errno == ENOENT ? kErrPathNotFound : DosErrorFromErrno(errno, true);
      }
      case 4: {
        std::string root = path.empty() ? "" : DriveRoot(path[0]);
        if (root.empty()) return kErrNotReady;
        return chdir(root.c_str()) == 0 ? 0 : DosErrorFromErrno(errno, true);
      }
      default:
        return kErrBadArgument;
    }
  } catch (const RunError& e) {
    return e.number;
  }
}

long KitDiskFree(const std::string& drive) {
  std::string where = ".";
  if (!drive.empty()) {
    if (std::isalpha(static_cast<unsigned char>(drive[0])) && (drive.size() == 1 || drive[1] == ':')) {
      where = DriveRoot(drive[0]);
      if (where.empty()) throw RunError(kErrNotReady, drive);
    } else {
      where = ResolvePath(drive);
    }
  }
  struct statvfs vfs;
  if (statvfs(where.c_str(), &vfs) != 0) RaiseErrno(errno, where);
  return long(uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize) / 1024);
}

long KitFreeMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  long kb;
  std::string unit;
  while (meminfo >> key >> kb) {
    if (key == "MemAvailable:") return kb * 1024;
    std::getline(meminfo, unit);
  }
  long pages = sysconf(_SC_AVPHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  return pages > 0 && page_size > 0 ? pages * page_size : 0;
}
