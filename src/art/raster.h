// Line tracing shared by the kit and the icon buffer, so that both draw
// the same pixels.
#pragma once
#include <cstdlib>

// Calls plot(x, y) for every point of the line from (x1, y1) to (x2, y2),
// both ends included, in the kit's order.
template <class Plot>
void TraceLine(int x1, int y1, int x2, int y2, Plot plot) {
  int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    plot(x1, y1);
    if (x1 == x2 && y1 == y2) break;
    int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x1 += sx; }
    if (e2 <= dx) { err += dx; y1 += sy; }
  }
}
