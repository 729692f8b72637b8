// Fonts and text on the screen: glyphs of code page 437, text at pixels
// or cells, and reading back the character a cell shows.
#pragma once
#include <cstdint>
#include <string>

// ---- fonts -------------------------------------------------------------
// Glyph rows of code page 437, bit 7 = leftmost pixel.
const uint8_t* KitGlyph8x14(int code);  // 14 bytes
const uint8_t* KitGlyph8x8(int code);   // 8 bytes

// ---- text --------------------------------------------------------------
// font 3/size 8: 8 x 8; font 2/size 14: 8 x 14. Glyph pixels only.
void KitTextOut(int y, int x, int colour, int font, int size, const std::string& text);
// Text at a cell (row, col from 1), 8 x 14 font, glyph pixels only.
void KitPrintAt(int row, int col, int colour, const std::string& text);
// The program's ordinary cell printing: foreground on background, each cell
// filled first, so a written blank clears the cell.
void KitTextColor(int fg, int bg);
void KitPrintCell(int row, int col, const std::string& text);
// The character shown in a cell: its 8 x 14 pixels (not 0 = set) matched
// against the font; 0 for an empty or unmatched cell.
int KitReadCell(int row, int col);
