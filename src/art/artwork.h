// The program's own artwork: the palette of the start picture and the
// card-index box that stands in it. Drawn through a pen, so that the same
// drawing goes into the screen memory (the start picture) and into the
// icon buffer of any size.
#pragma once
#include <string>

#include "art/screen_format.h"

// Palette of the start picture; the screens use the indices by meaning:
// 0 background, 1 dialog text, 4 the title and button strips, 6/14
// highlight, 7/8 button faces and shadows, 9 list bands, 15 white.
extern const Rgb kArtPalette[16];

// Where the card box stands in the start picture.
constexpr int kCardBoxLeft = 40, kCardBoxTop = 104;

// The drawing operations of the artwork, in 640 x 350 screen pixels.
class ArtPen {
 public:
  virtual ~ArtPen() = default;
  virtual void Box(int x1, int y1, int x2, int y2, int colour) = 0;  // filled
  virtual void Line(int x1, int y1, int x2, int y2, int colour) = 0;
  // font 3/size 8 or font 2/size 14 as in the kit; a pen without fonts
  // leaves text out (the icon: letters a few pixels high are only noise).
  virtual void Text(int y, int x, int colour, int font, int size, const std::string& text) = 0;
};

// A card-index box with cards standing in it, each with a coloured tab.
void DrawCardBox(ArtPen& pen, int left, int top);
