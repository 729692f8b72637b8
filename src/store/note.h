// The notes beside a category's pair: the write note (stem + ".jnl") and the
// delete note (stem + ".del"). One framing, one reader and one writer for
// both: a note is a 4-byte magic, numbers as 8 bytes little-endian, byte
// strings with their length, and a CRC-32 of all bytes before it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// A note's bytes being built: Put... in order, then Framed().
class NoteWriter {
 public:
  explicit NoteWriter(const char magic[4]);
  NoteWriter& Int(int64_t v);
  NoteWriter& Bytes(const std::string& bytes);   // as they are (a fixed size both sides know)
  NoteWriter& String(const std::string& text);   // its length, then its bytes
  // The bytes with their CRC-32 added.
  std::string Framed() const;

 private:
  std::string out_;
};

// A note's bytes being read: Open checks the magic and the CRC-32 of the
// whole of `bytes`; every Get after that stays inside them.
class NoteReader {
 public:
  // False when `bytes` are no frame of this magic (wrong magic, too short,
  // check does not match).
  bool Open(const std::string& bytes, const char magic[4]);
  // The first layout of the write note had no check: the magic only.
  bool OpenUnchecked(const std::string& bytes, const char magic[4]);
  // False once a read went past the end (the value read is then 0 / "").
  bool Int(int64_t& v);
  bool Bytes(size_t size, std::string& out);
  bool String(size_t max_size, std::string& out);
  bool AtEnd() const { return at_ == end_; }

 private:
  const std::string* bytes_ = nullptr;
  size_t at_ = 0, end_ = 0;  // end_: where the CRC begins
};

// The CRC-32 a frame ends with.
uint32_t NoteCrc(const std::string& bytes, size_t size);
// A CRC-32 carried on over `size` more bytes (0 to begin with), as a note
// records it of the bytes of a file.
uint32_t Crc32(uint32_t crc, const char* bytes, size_t size);

// A note's ticket: a 64-bit hash (FNV-1a) of its bytes, which ties the
// trash entry of a write to the write's note.
uint64_t NoteTicket(const std::string& bytes);

// What lies at a note's name.
struct NoteFile {
  enum class State { kMissing, kEmpty, kTooLarge, kRead } state = State::kMissing;
  std::string bytes;  // kRead: all of them
};
// Reads the note at `path`, but never more than `max_size` bytes: a larger
// one is kTooLarge without a byte of it read. A pipe or a device at the
// name is no note (kMissing). Raises what reading raises.
NoteFile ReadNoteFile(const std::string& path, size_t max_size);

// Writes `bytes` as the note at `path` and puts it on disk (its name too);
// a note written again over a shorter one of its own starts with the same
// bytes, so a cut-off rewrite still reads as the shorter one. On a failure
// nothing of a new note is left behind, and the error is raised.
void WriteNoteFile(const std::string& path, const std::string& bytes);
// Removes the note and puts its removal on disk; best effort (logged).
void RemoveNoteFile(const std::string& path);
// A note that does not belong to its files: kept under the first free name
// path + ".1", ".2", ... and never applied. Never replaces a note set aside
// before. Best effort: the files stay untouched either way.
void SetNoteAside(const std::string& path);
