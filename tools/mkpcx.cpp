// Draws the start picture by code with the kit and writes it as a
// 16-colour PCX file. Usage: mkpcx OUT.pcx
//
// The palette and the card box are the shared artwork (art/artwork.h).
// The program erases buttons by filling with 4, so the strips are solid 4.
// At start-up the program prints over rows 4-7 from column 25 on, so that
// part of the work area stays black.
#include <cmath>
#include <cstdio>
#include <string>

#include "art/artwork.h"
#include "kit/pcx.h"
#include "kit/screen.h"
#include "kit/text.h"

namespace {

constexpr int kStrip = 4;
constexpr int kWorkTop = 36, kWorkBottom = 295, kWorkLeft = 7, kWorkRight = 632;

// A line of the given width, stamped square by square.
void ThickLine(double x1, double y1, double x2, double y2, int width, int colour) {
  int steps = static_cast<int>(std::ceil(std::max(std::fabs(x2 - x1), std::fabs(y2 - y1)))) + 1;
  for (int i = 0; i <= steps; ++i) {
    int x = static_cast<int>(std::lround(x1 + (x2 - x1) * i / steps));
    int y = static_cast<int>(std::lround(y1 + (y2 - y1) * i / steps));
    KitFillBox(x, y, x + width - 1, y + width - 1, colour);
  }
}

// The product name in large stroke letters on a grid 4 units wide and 7 high.
struct Stroke { double x1, y1, x2, y2; };
struct Letter { char c; std::initializer_list<Stroke> strokes; };
const Letter kLetters[] = {
    {'M', {{0, 7, 0, 0}, {0, 0, 2, 4}, {2, 4, 4, 0}, {4, 0, 4, 7}}},
    {'E', {{0, 0, 0, 7}, {0, 0, 4, 0}, {0, 3.5, 3, 3.5}, {0, 7, 4, 7}}},
    {'R', {{0, 7, 0, 0}, {0, 0, 3, 0}, {3, 0, 4, 1}, {4, 1, 4, 2.5}, {4, 2.5, 3, 3.5},
           {3, 3.5, 0, 3.5}, {1.8, 3.5, 4, 7}}},
    {'V', {{0, 0, 2, 7}, {2, 7, 4, 0}}},
    {'I', {{2, 0, 2, 7}, {1, 0, 3, 0}, {1, 7, 3, 7}}},
    {'K', {{0, 0, 0, 7}, {4, 0, 0, 4.4}, {1.4, 2.9, 4, 7}}},
};

void BigWord(const std::string& word, int x, int y, int ux, int uy, int stroke, int advance,
             int colour) {
  for (char ch : word)
    for (const Letter& l : kLetters) {
      if (l.c != ch) continue;
      for (const Stroke& s : l.strokes)
        ThickLine(x + s.x1 * ux, y + s.y1 * uy, x + s.x2 * ux, y + s.y2 * uy, stroke, colour);
      x += advance;
    }
}

// The shared artwork drawn with the kit into the screen memory.
class KitPen : public ArtPen {
 public:
  void Box(int x1, int y1, int x2, int y2, int colour) override { KitFillBox(x1, y1, x2, y2, colour); }
  void Line(int x1, int y1, int x2, int y2, int colour) override { KitLine(x1, y1, x2, y2, colour); }
  void Text(int y, int x, int colour, int font, int size, const std::string& text) override {
    KitTextOut(y, x, colour, font, size, text);
  }
};

void Draw() {
  KitInit();
  std::copy(std::begin(kArtPalette), std::end(kArtPalette), KitScreen().palette);
  // Strips and the border round the work area all in the strip colour.
  KitFillBox(0, 0, kScreenWidth - 1, kScreenHeight - 1, kStrip);
  KitFillBox(kWorkLeft, kWorkTop, kWorkRight, kWorkBottom, 0);

  KitPen pen;
  DrawCardBox(pen, kCardBoxLeft, kCardBoxTop);

  const std::string name = "MERVIK";
  const int ux = 11, uy = 10, stroke = 9, advance = 56;
  const int wx = 286, wy = 128;
  BigWord(name, wx + 4, wy + 4, ux, uy, stroke, advance, 6);  // shadow
  BigWord(name, wx, wy, ux, uy, stroke, advance, 14);
  const int word_width = advance * 5 + 4 * ux + stroke;
  KitFillBox(wx, wy + 86, wx + word_width, wy + 88, 6);
  KitFillBox(wx, wy + 89, wx + word_width, wy + 89, 14);
  const std::string subtitle = "Die elektronische Kartei";
  int sx = wx + (word_width - 8 * static_cast<int>(subtitle.size())) / 2;
  KitTextOut(wy + 100, sx, 7, 2, 14, subtitle);
  const std::string version = "V 1.0 d";
  KitTextOut(wy + 122, wx + word_width - 8 * static_cast<int>(version.size()), 8, 3, 8, version);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkpcx OUT.pcx\n");
    return 2;
  }
  Draw();
  std::string pcx = KitEncodePcx(KitScreen(), kScreenWidth, kScreenHeight);
  FILE* f = std::fopen(argv[1], "wb");
  bool ok = f && std::fwrite(pcx.data(), 1, pcx.size(), f) == pcx.size();
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
