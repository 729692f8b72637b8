// Plain-text import sources in UTF-8 or code page 437.
#include <algorithm>
#include <memory>
#include <string>

#include "exchange/import_reader.h"
#include "text/cp437.h"

namespace {

// Where a multi-byte sequence that the end of `bytes` cuts off begins
// (bytes.size() when none is cut off), so that blocks are judged and
// converted in whole characters.
size_t CutSequenceStart(const std::string& bytes) {
  const size_t n = bytes.size();
  for (size_t back = 1; back <= std::min<size_t>(3, n); ++back) {
    const unsigned char c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? n - back : n;
  }
  return n;
}

// Reads a file in blocks of whole characters: the bytes of a sequence cut at
// the end of a block are held back for the next one.
class CharacterBlocks : public FileLines {
 public:
  CharacterBlocks(const std::string& path, size_t block) : FileLines(path, block) {}
  // The next block; false at the end. `cut` is true when the file ends
  // inside a sequence (those bytes are in the last block).
  bool Next(std::string& bytes, bool& cut) {
    std::string raw;
    cut = false;
    if (!FileLines::Refill(raw)) {
      if (held_.empty()) return false;
      bytes.swap(held_);
      held_.clear();
      cut = true;
      return true;
    }
    raw.insert(0, held_);
    const size_t keep = CutSequenceStart(raw);
    held_ = raw.substr(keep);
    raw.resize(keep);
    bytes.swap(raw);
    return true;
  }

 private:
  std::string held_;
};

// A UTF-8 file's lines in code page 437.
class Utf8Lines : public CharacterBlocks {
 public:
  Utf8Lines(const std::string& path, size_t block) : CharacterBlocks(path, block) {}

 protected:
  bool Refill(std::string& bytes) override {
    std::string raw;
    bool cut;  // never, in a file found valid
    // An empty block would end the source: read on until one gives text.
    while (Next(raw, cut)) {
      // Blocks of 4 bytes or more: the first holds a whole mark.
      if (!bom_checked_) {
        bom_checked_ = true;
        if (raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
      }
      bytes = Utf8ToCp437Plain(raw, '?');
      if (!bytes.empty()) return true;
    }
    return false;
  }

 private:
  bool bom_checked_ = false;
};

}  // namespace

bool FileLooksLikeUtf8(const std::string& path, size_t block) {
  CharacterBlocks blocks(path, std::max<size_t>(block, 4));
  std::string bytes;
  bool cut, multi = false;
  while (blocks.Next(bytes, cut)) {
    if (cut) return false;
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) continue;
    // Any valid non-ASCII byte is part of a multi-byte sequence.
    if (!LooksLikeUtf8(bytes)) return false;
    multi = true;
  }
  return multi;
}

std::unique_ptr<LineSource> OpenTextSource(const std::string& path, size_t block) {
  if (FileLooksLikeUtf8(path, block)) return std::make_unique<Utf8Lines>(path, std::max<size_t>(block, 4));
  return std::make_unique<FileLines>(path, block);
}
