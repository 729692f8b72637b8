#include "art/artwork.h"

#include <algorithm>

const Rgb kArtPalette[16] = {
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

void DrawCardBox(ArtPen& pen, int left, int top) {
  const int width = 200, wall_top = top + 100, bottom = top + 165;
  // Shadow on the table.
  pen.Box(left + 8, bottom + 1, left + width + 12, bottom + 5, 8);
  // Back wall and the inside of the box.
  pen.Box(left + 16, top + 52, left + width - 16, wall_top, 6);
  pen.Line(left + 16, top + 52, left + width - 16, top + 52, 14);
  // Cards from the back to the front, each a little lower and wider.
  struct Tab { int offset; int colour; const char* label; };
  const Tab tabs[] = {{8, 9, "A"},   {48, 14, "D"},  {88, 10, "G"},  {128, 12, "K"},
                      {28, 11, "N"}, {68, 13, "R"},  {108, 9, "U"},  {148, 14, "Z"}};
  for (int i = 0; i < 8; ++i) {
    int x1 = left + 22 - i, x2 = left + width - 22 + i, y = top + 10 + 9 * i;
    const Tab& t = tabs[i];
    int tx = x1 + 4 + t.offset * (x2 - x1 - 34) / 150;
    pen.Box(tx, y - 9, tx + 26, y, t.colour);
    pen.Line(tx, y - 9, tx + 26, y - 9, 15);
    pen.Line(tx + 26, y - 9, tx + 26, y, 8);
    pen.Text(y - 8, tx + 10, 0, 3, 8, t.label);
    pen.Box(x1, y, x2, wall_top, 15);
    pen.Line(x1, y, x2, y, 7);
    pen.Line(x1, y, x1, wall_top, 8);
    pen.Line(x2, y, x2, wall_top, 8);
  }
  // Ruled lines on the front card.
  for (int y = top + 86; y < wall_top; y += 5) pen.Line(left + 20, y, left + width - 20, y, 9);
  // Side walls, slanting back.
  for (int y = top + 52; y <= bottom; ++y) {
    int inset = y < wall_top ? 16 * (wall_top - y) / (wall_top - top - 52) : 0;
    pen.Line(left + inset, std::max(y, top + 52), left + 16, y, 6);
    pen.Line(left + width - 16, y, left + width - inset, y, 6);
  }
  // The front wall with its rim and label holder.
  pen.Box(left, wall_top, left + width, bottom, 6);
  pen.Line(left, wall_top, left + width, wall_top, 14);
  pen.Line(left, wall_top + 1, left + width, wall_top + 1, 14);
  pen.Line(left, wall_top, left, bottom, 14);
  pen.Line(left + width, wall_top, left + width, bottom, 8);
  pen.Line(left, bottom, left + width, bottom, 8);
  int lx = left + width / 2 - 30, ly = wall_top + 22;
  pen.Box(lx, ly, lx + 60, ly + 20, 7);
  pen.Line(lx, ly, lx + 60, ly, 8);
  pen.Line(lx, ly, lx, ly + 20, 8);
  pen.Line(lx + 60, ly, lx + 60, ly + 20, 15);
  pen.Line(lx, ly + 20, lx + 60, ly + 20, 15);
  pen.Text(ly + 4, lx + 18, 1, 2, 14, "A-Z");
  // A handle hole above the label.
  pen.Box(left + width / 2 - 14, wall_top + 8, left + width / 2 + 14, wall_top + 13, 0);
}
