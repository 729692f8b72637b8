// The program in a desktop window (SDL): the 640 x 350 screen shown with
// the 4:3 shape of the old monitor, keys and mouse from the window.
#pragma once
#include <memory>

#include "host/host.h"

// nullptr when there is no display to open a window on.
std::unique_ptr<Host> MakeSdlHost();

// Where the screen is shown in a window of w x h pixels: the largest 4:3
// rectangle, centred, the rest black.
struct ViewRect { int x, y, w, h; };
ViewRect LetterboxRect(int window_w, int window_h);

// A window position (same pixels as the view) in 640 x 350 screen
// coordinates, clamped to the screen.
void WindowToScreen(const ViewRect& view, int wx, int wy, int& x, int& y);
