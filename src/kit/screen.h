// Screen memory and drawing into it: the palette, colours and frames,
// boxes, lines, points, scrolling, copying and shading. The host only shows it.
#pragma once
#include <cstdint>
#include <string>

#include "host/host.h"
#include "kit/colours.h"

// ---- screen memory -------------------------------------------------------
struct ScreenMemory {
  uint8_t pixels[kVideoHeight][kScreenWidth];  // colour indices 0..15
  Rgb palette[16];
  bool dirty;
};
ScreenMemory& KitScreen();
// The standard EGA palette (the screen's until a picture sets one).
extern const Rgb kEgaPalette[16];

void KitInit();            // clears screen memory, areas, region stack; EGA palette

// ---- colours and frames ------------------------------------------------
void KitSetColor(int c);
void KitSetFrameColors(int shadow, int face, int light, int outline);
void KitFrameScheme(int n);   // 1: blue, light blue, light grey  4: dark grey, light grey, white
void KitDrawFrame(int style); // 0, 1, 3, 4, 13 on the current rectangle
void KitDrawButton(int style, int font, int size, const std::string& text);

// ---- plain drawing -------------------------------------------------------
void KitFillBox(int x1, int y1, int x2, int y2, int colour);  // corners sorted, clipped
void KitLine(int x1, int y1, int x2, int y2, int colour);
void KitPset(int x, int y, int colour);

// ---- scrolling, copying, shading ----------------------------------------
void KitSetScrollStep(int lines);
void KitScrollUp(int n);     // the current rectangle; freed lines get the current colour
void KitScrollDown(int n);
void KitCopyRect(int x1, int y1, int x2, int y2, int x, int y);  // rows 350.. off-screen
void KitShadeRect(int x1, int y1, int x2, int y2);  // 0-6,8 -> 0; 7 -> 8; 9-15 -> c-8
