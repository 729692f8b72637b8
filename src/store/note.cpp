/*
 * Builds, checks, reads and stores small framed notes on disk. A writer collects fields in memory
 * and Framed adds the CRC-32; a reader first matches the magic, then takes the fields out in the
 * same order, which the caller must know because no field carries a tag. The file functions below
 * move such byte strings to and from disk without looking into them. A note that is not to be
 * applied is renamed rather than deleted.
 */
#include "store/note.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <zlib.h>

#include "base/log.h"
#include "base/run_error.h"
#include "dos/dos.h"

NoteWriter::NoteWriter(const char magic[4]) : out_(magic, 4) {}

NoteWriter& NoteWriter::Int(int64_t v) {
  // Low byte first, so 258 is stored as 02 01 and six zero bytes. The cast to unsigned lets
  // negative values go through the same shifts, and NoteReader::Int reverses it.
  for (int i = 0; i < 8; ++i) out_ += char((uint64_t(v) >> (8 * i)) & 0xff);
  return *this;
}

NoteWriter& NoteWriter::Bytes(const std::string& bytes) {
  out_ += bytes;
  return *this;
}

NoteWriter& NoteWriter::String(const std::string& text) {
  Int(int64_t(text.size()));
  return Bytes(text);
}

uint32_t Crc32(uint32_t crc, const char* bytes, size_t size) {
  uLong out = crc;
  for (size_t at = 0; at < size;) {  // uInt counts less than a size_t
    // Pieces of at most 1 GiB fit zlib's length type; feeding each result into the next call gives
    // the same CRC as one pass.
    const size_t part = std::min<size_t>(size - at, size_t(1) << 30);
    out = crc32(out, reinterpret_cast<const Bytef*>(bytes + at), uInt(part));
    at += part;
  }
  return uint32_t(out);
}

uint32_t NoteCrc(const std::string& bytes, size_t size) { return Crc32(0, bytes.data(), size); }

// PlanUndo computes this again from the note read back from disk, so equal bytes must give an
// equal ticket in every run of the program.
uint64_t NoteTicket(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string NoteWriter::Framed() const {
  std::string out = out_;
  const uint32_t crc = NoteCrc(out, out.size());
  for (int i = 0; i < 4; ++i) out += char((crc >> (8 * i)) & 0xff);
  return out;
}

bool NoteReader::Open(const std::string& bytes, const char magic[4]) {
  bytes_ = nullptr;
  // Eight bytes are the magic plus the CRC, the smallest frame. Testing the size first also keeps
  // the size() - 4 below from wrapping.
  if (bytes.size() < 8 || !std::equal(magic, magic + 4, bytes.begin())) return false;
  uint32_t crc = 0;
  for (int i = 3; i >= 0; --i) crc = (crc << 8) | uint8_t(bytes[bytes.size() - 4 + size_t(i)]);
  if (crc != NoteCrc(bytes, bytes.size() - 4)) return false;
  // Only the address is kept, so the caller's string must outlive the reader and stay unchanged.
  // It is set after the checks, which leaves a refused reader without bytes.
  bytes_ = &bytes;
  at_ = 4;
  end_ = bytes.size() - 4;
  return true;
}

bool NoteReader::OpenUnchecked(const std::string& bytes, const char magic[4]) {
  bytes_ = nullptr;
  if (bytes.size() < 4 || !std::equal(magic, magic + 4, bytes.begin())) return false;
  bytes_ = &bytes;
  at_ = 4;
  end_ = bytes.size();
  return true;
}

bool NoteReader::Int(int64_t& v) {
  v = 0;
  if (!bytes_ || end_ - at_ < 8) {
    at_ = end_ + 1;  // no later read succeeds, AtEnd is false
    return false;
  }
  uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = (u << 8) | uint8_t((*bytes_)[at_ + size_t(i)]);
  v = int64_t(u);
  at_ += 8;
  return true;
}

bool NoteReader::Bytes(size_t size, std::string& out) {
  out.clear();
  // The position is compared first because end_ - at_ is unsigned and would wrap to a huge number
  // once at_ lies past the end.
  if (!bytes_ || at_ > end_ || end_ - at_ < size) {
    at_ = end_ + 1;
    return false;
  }
  out.assign(*bytes_, at_, size);
  at_ += size;
  return true;
}

bool NoteReader::String(size_t max_size, std::string& out) {
  int64_t size = 0;
  // The negative test must precede the cast, which would turn -1 into a huge length. Bytes then
  // checks the length against what is left in the note.
  if (!Int(size) || size < 0 || uint64_t(size) > max_size) {
    out.clear();
    at_ = end_ + 1;
    return false;
  }
  return Bytes(size_t(size), out);
}

NoteFile ReadNoteFile(const std::string& path, size_t max_size) {
  NoteFile note;
  if (!FileExists(path)) return note;  // nor a pipe or a device at the name
  // With records of one byte, the file's length and the record count are the same number, and
  // record 1 is the first byte.
  RecordFile f(path, 1, true);
  const int64_t size = f.Length();  // bounded before a byte is read
  if (size == 0) {
    note.state = NoteFile::State::kEmpty;
  } else if (uint64_t(size) > max_size) {
    note.state = NoteFile::State::kTooLarge;
  } else {
    note.bytes.assign(size_t(size), '\0');
    f.ReadMany(1, size, note.bytes.data());
    note.state = NoteFile::State::kRead;
  }
  return note;
}

void WriteNoteFile(const std::string& path, const std::string& bytes) {
  // Asked before the file is opened for writing, so that the handler can tell a new note from one
  // that was there already; the latter is not removed on failure.
  const bool existed = FileExists(path);
  try {
    RecordFile f(path, int(bytes.size()));
    f.Write(1, bytes.data());
    // Cuts the tail of a longer earlier note: Open looks for the CRC in the last four bytes of the
    // file.
    if (f.Length() > int64_t(bytes.size())) f.Truncate(int64_t(bytes.size()));
    f.Sync();
  } catch (const RunError&) {
    // A note that could not be written whole (a full disk) must not stay
    // behind as an empty or cut-off note of a write that never began.
    if (!existed) RemoveNoteFile(path);
    throw;
  }
}

void RemoveNoteFile(const std::string& path) {
  // WriteNoteFile calls this from its handler, so a RunError here is logged and the write's own
  // error is the one raised.
  try {
    if (!FileExists(path)) return;
    DeleteFile(path);
    SyncDirectoryOf(path);
  } catch (const RunError&) {
    LogCaught("removing a note");
  }
}

namespace {

enum class Move { kMoved, kTaken, kFailed };

// Moves `from` to `to` unless something is at `to` already.
Move MoveIfFree(const std::string& from, const std::string& to) {
  // The kernel checks the target and renames in one step, so a file already there is not replaced.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Move::kMoved;
  if (errno == EEXIST) return Move::kTaken;
  // A file system without that kind of rename: a second name, then the old one removed.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return Move::kMoved;
  }
  if (errno == EEXIST) return Move::kTaken;
  if (access(to.c_str(), F_OK) == 0) return Move::kTaken;
  return std::rename(from.c_str(), to.c_str()) == 0 ? Move::kMoved : Move::kFailed;
}

}  // namespace

void SetNoteAside(const std::string& note) {
  const std::string path = ResolvePath(note);
  for (long i = 1; i < 1000000; ++i) {
    const std::string aside = path + "." + std::to_string(i);
    const Move move = MoveIfFree(path, aside);
    // Only a taken name leads to the next number: with .1 and .2 present, the note becomes .3.
    // Another failure ends the loop and is logged.
    if (move == Move::kTaken) continue;
    if (move == Move::kMoved) {
      SyncDirectoryOf(path);
      LogError(kErrPastEnd, "setting a note aside", path + ": kept as " + aside + ", not applied");
      return;
    }
    break;
  }
  LogError(kErrPastEnd, "setting a note aside", path + ": could not be kept under another name");
}
