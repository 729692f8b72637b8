// PCX pictures: drawn into screen memory, and the screen encoded as one.
#pragma once
#include <string>

#include "kit/screen.h"

// ---- pictures ------------------------------------------------------------
// 16-colour PCX at row y, column 8 * xbyte; flags 0xC0 takes its palette.
// A missing file draws nothing; a damaged one draws what it can.
void KitLoadPcx(int y, int xbyte, const std::string& file, int flags);
// Encodes the visible screen as a 16-colour PCX (4 planes, version 5).
std::string KitEncodePcx(const ScreenMemory& screen, int width, int height);

