// Draws the start picture by code with the kit and writes it as a
// 16-colour PCX file. Usage: mkpcx OUT.pcx
//
// The screens use the palette indices by meaning, so the palette is chosen
// here: 0 background, 1 dialog text, 4 the title and button strips (the
// program erases buttons by filling with 4, so the strips are solid 4),
// 6/14 highlight, 7/8 button faces and shadows, 9 list bands, 15 white.
// At start-up the program prints over rows 4-7 from column 25 on, so that
// part of the work area stays black.
#include <cmath>
#include <cstdio>
#include <string>

#include "kit/kit.h"

namespace {

constexpr Rgb kPalette[16] = {
    {0x00, 0x00, 0x00},  // 0 background
    {0x14, 0x24, 0x8C},  // 1 dialog text, dark blue
    {0x1E, 0x8C, 0x3C},  // 2 green
    {0x14, 0x8C, 0x96},  // 3 cyan
    {0x7C, 0x20, 0x24},  // 4 strips, calm dark red
    {0x8C, 0x28, 0x8C},  // 5 magenta
    {0xA0, 0x64, 0x14},  // 6 brown, highlight shadow
    {0xC0, 0xC0, 0xC0},  // 7 light grey, button faces
    {0x5A, 0x5A, 0x5A},  // 8 dark grey, button shadows
    {0x78, 0x9C, 0xE6},  // 9 light blue, list bands
    {0x5A, 0xDC, 0x6E},  // 10 light green
    {0x64, 0xE1, 0xE6},  // 11 light cyan
    {0xF0, 0x64, 0x5A},  // 12 light red
    {0xE6, 0x6E, 0xE6},  // 13 light magenta
    {0xFF, 0xDC, 0x5A},  // 14 yellow, highlight
    {0xFF, 0xFF, 0xFF},  // 15 white
};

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

// A card-index box with cards standing in it, each with a coloured tab.
void CardBox(int left, int top) {
  const int width = 200, wall_top = top + 100, bottom = top + 165;
  // Shadow on the table.
  KitFillBox(left + 8, bottom + 1, left + width + 12, bottom + 5, 8);
  // Back wall and the inside of the box.
  KitFillBox(left + 16, top + 52, left + width - 16, wall_top, 6);
  KitLine(left + 16, top + 52, left + width - 16, top + 52, 14);
  // Cards from the back to the front, each a little lower and wider.
  struct Tab { int offset; int colour; const char* label; };
  const Tab tabs[] = {{8, 9, "A"},   {48, 14, "D"},  {88, 10, "G"},  {128, 12, "K"},
                      {28, 11, "N"}, {68, 13, "R"},  {108, 9, "U"},  {148, 14, "Z"}};
  for (int i = 0; i < 8; ++i) {
    int x1 = left + 22 - i, x2 = left + width - 22 + i, y = top + 10 + 9 * i;
    const Tab& t = tabs[i];
    int tx = x1 + 4 + t.offset * (x2 - x1 - 34) / 150;
    KitFillBox(tx, y - 9, tx + 26, y, t.colour);
    KitLine(tx, y - 9, tx + 26, y - 9, 15);
    KitLine(tx + 26, y - 9, tx + 26, y, 8);
    KitTextOut(y - 8, tx + 10, 0, 3, 8, t.label);
    KitFillBox(x1, y, x2, wall_top, 15);
    KitLine(x1, y, x2, y, 7);
    KitLine(x1, y, x1, wall_top, 8);
    KitLine(x2, y, x2, wall_top, 8);
  }
  // Ruled lines on the front card.
  for (int y = top + 86; y < wall_top; y += 5) KitLine(left + 20, y, left + width - 20, y, 9);
  // Side walls, slanting back.
  for (int y = top + 52; y <= bottom; ++y) {
    int inset = y < wall_top ? 16 * (wall_top - y) / (wall_top - top - 52) : 0;
    KitLine(left + inset, std::max(y, top + 52), left + 16, y, 6);
    KitLine(left + width - 16, y, left + width - inset, y, 6);
  }
  // The front wall with its rim and label holder.
  KitFillBox(left, wall_top, left + width, bottom, 6);
  KitLine(left, wall_top, left + width, wall_top, 14);
  KitLine(left, wall_top + 1, left + width, wall_top + 1, 14);
  KitLine(left, wall_top, left, bottom, 14);
  KitLine(left + width, wall_top, left + width, bottom, 8);
  KitLine(left, bottom, left + width, bottom, 8);
  int lx = left + width / 2 - 30, ly = wall_top + 22;
  KitFillBox(lx, ly, lx + 60, ly + 20, 7);
  KitLine(lx, ly, lx + 60, ly, 8);
  KitLine(lx, ly, lx, ly + 20, 8);
  KitLine(lx + 60, ly, lx + 60, ly + 20, 15);
  KitLine(lx, ly + 20, lx + 60, ly + 20, 15);
  KitTextOut(ly + 4, lx + 18, 1, 2, 14, "A-Z");
  // A handle hole above the label.
  KitFillBox(left + width / 2 - 14, wall_top + 8, left + width / 2 + 14, wall_top + 13, 0);
}

void Draw() {
  KitInit();
  std::copy(std::begin(kPalette), std::end(kPalette), KitScreen().palette);
  // Strips and the border round the work area all in the strip colour.
  KitFillBox(0, 0, kScreenWidth - 1, kScreenHeight - 1, kStrip);
  KitFillBox(kWorkLeft, kWorkTop, kWorkRight, kWorkBottom, 0);

  CardBox(40, 104);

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
