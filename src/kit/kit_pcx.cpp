// PCX pictures: decoding 16-colour pictures, drawing them into screen memory
// and writing the screen as a 4-plane picture. Decoding is bounded by the
// header's dimensions, kPcxMaxSide and the bytes there are, drawing by the
// screen memory, so a damaged file draws what it can and never reads beyond
// its data.
#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <cstdio>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "dos/dos.h"
#include "kit/pcx.h"
#include "kit/screen.h"

namespace {

constexpr size_t kHeaderSize = 128;
constexpr size_t kMaxFileSize = 16u << 20;  // far more than a full screen needs
constexpr int kVgaTrailer = 769;            // 0x0C + 256 RGB entries

int Le16(std::span<const uint8_t> d, size_t at) { return d[at] | (d[at + 1] << 8); }

// The path goes through the DOS layer: drive letters, and a name whose case
// differs from the file's. A file that is not there, or is no regular file
// (a FIFO, a device), is no picture; at most kMaxFileSize bytes are read.
bool OpenPicture(const std::string& file, std::vector<uint8_t>& data) {
  if (file.empty() || !FileReadable(file)) return false;
  try {
    RecordFile f(file, 1, true);
    data.assign(size_t(std::min<int64_t>(f.Length(), int64_t(kMaxFileSize))), 0);
    if (!data.empty()) f.ReadMany(1, int64_t(data.size()), reinterpret_cast<char*>(data.data()));
  } catch (const RunError&) {
    return false;
  }
  return true;
}

// The run-length stream of the picture data; runs may cross line ends.
class RleStream {
 public:
  RleStream(std::span<const uint8_t> d, size_t begin, size_t end, bool packed)
      : d_(d), pos_(begin), end_(end), packed_(packed) {}
  bool Next(uint8_t& byte) {
    while (run_ == 0) {  // an empty run (0xC0) carries nothing
      if (pos_ >= end_) return false;
      uint8_t b = d_[pos_++];
      if (packed_ && (b & 0xC0) == 0xC0) {
        if (pos_ >= end_) return false;
        run_ = b & 0x3F;
        value_ = d_[pos_++];
      } else {
        run_ = 1;
        value_ = b;
      }
    }
    --run_;
    byte = value_;
    return true;
  }

 private:
  std::span<const uint8_t> d_;
  size_t pos_, end_;
  bool packed_;
  int run_ = 0;
  uint8_t value_ = 0;
};

void RlePut(std::string& out, uint8_t value, int count) {
  while (count > 0) {
    int n = std::min(count, 63);
    if (n > 1 || (value & 0xC0) == 0xC0) out += static_cast<char>(0xC0 | n);
    out += static_cast<char>(value);
    count -= n;
  }
}

}  // namespace

std::optional<PcxPicture> KitDecodePcx(std::span<const uint8_t> d) {
  if (d.size() < kHeaderSize) return std::nullopt;
  const int version = d[1], encoding = d[2], bpp = d[3], planes = d[65];
  const int bpl = Le16(d, 66);
  if (d[0] != 0x0A || version > 5 || encoding > 1) return std::nullopt;
  const bool planar = bpp == 1 && planes >= 1 && planes <= 4;
  const bool chunky = (bpp == 4 || bpp == 8) && planes == 1;
  if (!planar && !chunky) return std::nullopt;

  PcxPicture picture;
  picture.width = Le16(d, 8) - Le16(d, 4) + 1;
  picture.height = Le16(d, 10) - Le16(d, 6) + 1;
  size_t end = d.size();
  const bool vga_trailer = bpp == 8 && d.size() >= kHeaderSize + kVgaTrailer &&
                           d[d.size() - kVgaTrailer] == 0x0C;
  if (vga_trailer) end -= kVgaTrailer;
  const uint8_t* rgb = vga_trailer ? &d[d.size() - kVgaTrailer + 1] : &d[16];
  for (int i = 0; i < 16; ++i) picture.palette[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
  if (picture.width <= 0 || picture.height <= 0 || bpl <= 0) return picture;

  const int line_bytes = planes * bpl;
  // Pixels a line can hold, of those the ones kept.
  const int stored = std::min({picture.width, bpl * 8 / bpp, kPcxMaxSide});
  const int rows = std::min(picture.height, kPcxMaxSide);
  RleStream stream(d, kHeaderSize, end, encoding == 1);
  std::vector<uint8_t> line(line_bytes);
  for (int r = 0; r < rows; ++r) {
    int got = 0;
    while (got < line_bytes && stream.Next(line[got])) ++got;
    // A pixel is there when the data reached every byte it takes.
    int there = stored;
    if (planar) there = std::min(there, got > (planes - 1) * bpl ? (got - (planes - 1) * bpl) * 8 : 0);
    else if (bpp == 4) there = std::min(there, got * 2);
    else there = std::min(there, got);
    std::vector<uint8_t>& row = picture.rows.emplace_back(size_t(there));
    for (int x = 0; x < there; ++x) {
      int colour = 0;
      if (planar) {
        for (int p = 0; p < planes; ++p)
          if (line[p * bpl + x / 8] & (0x80 >> (x % 8))) colour |= 1 << p;
      } else if (bpp == 4) {
        colour = x % 2 ? line[x / 2] & 15 : line[x / 2] >> 4;
      } else {
        colour = line[x] & 15;
      }
      row[x] = static_cast<uint8_t>(colour);
    }
    if (got < line_bytes) break;  // the data ends here
  }
  return picture;
}

void KitDrawPcx(int y, int xbyte, const PcxPicture& picture, int flags) {
  ScreenMemory& screen = KitScreen();
  if ((flags & 0xC0) == 0xC0) std::copy(std::begin(picture.palette), std::end(picture.palette), screen.palette);
  if (picture.rows.empty()) return;
  screen.dirty = true;
  const int x0 = 8 * xbyte;
  const int rows = int(picture.rows.size());
  for (int r = std::max(0, -y); r < rows && y + r < kVideoHeight; ++r) {
    const std::vector<uint8_t>& row = picture.rows[r];
    const int first = std::max(0, -x0);
    const int last = std::min(int(row.size()), kScreenWidth - x0);  // exclusive
    for (int x = first; x < last; ++x) screen.pixels[y + r][x0 + x] = row[x];
  }
}

void KitLoadPcx(int y, int xbyte, const std::string& file, int flags) {
  std::vector<uint8_t> bytes;
  if (!OpenPicture(file, bytes)) return;
  if (const std::optional<PcxPicture> picture = KitDecodePcx(bytes)) KitDrawPcx(y, xbyte, *picture, flags);
}

std::string KitEncodePcx(const ScreenMemory& screen, int width, int height) {
  width = std::clamp(width, 1, kScreenWidth);
  height = std::clamp(height, 1, kVideoHeight);
  const int bpl = ((width + 7) / 8 + 1) & ~1;  // even, as readers expect
  std::string out(kHeaderSize, '\0');
  auto put16 = [&](size_t at, int v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  out[0] = 0x0A;
  out[1] = 5;
  out[2] = 1;
  out[3] = 1;
  put16(8, width - 1);
  put16(10, height - 1);
  put16(12, width);
  put16(14, height);
  for (int i = 0; i < 16; ++i) {
    out[16 + 3 * i] = static_cast<char>(screen.palette[i].r);
    out[17 + 3 * i] = static_cast<char>(screen.palette[i].g);
    out[18 + 3 * i] = static_cast<char>(screen.palette[i].b);
  }
  out[65] = 4;
  put16(66, bpl);
  put16(68, 1);
  std::vector<uint8_t> plane(bpl);
  for (int y = 0; y < height; ++y) {
    for (int p = 0; p < 4; ++p) {
      std::fill(plane.begin(), plane.end(), 0);
      for (int x = 0; x < width; ++x)
        if (screen.pixels[y][x] & (1 << p)) plane[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      for (int i = 0; i < bpl;) {
        int j = i;
        while (j < bpl && plane[j] == plane[i]) ++j;
        RlePut(out, plane[i], j - i);
        i = j;
      }
    }
  }
  return out;
}
