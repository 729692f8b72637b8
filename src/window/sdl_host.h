// The program in a desktop window (SDL): the 640 x 350 screen shown with
// the 4:3 shape of the old monitor, keys and mouse from the window.
#pragma once
#include <memory>
#include <string>

#include "host/host.h"

// Connects to the desktop's display: native Wayland where WAYLAND_DISPLAY is
// set and the compositor has an input seat, else X11 where DISPLAY is set;
// the drivers SDL_VIDEODRIVER names instead, when it is set. False with one
// line naming every display tried when there is none.
bool OpenDisplay(std::string& why);

// The window on the display (OpenDisplay first, if not done yet); nullptr
// with the reason when it cannot be opened. Closing it, SIGTERM, SIGHUP and
// SIGINT become end requests (TakeEndRequest), nothing ends the process.
std::unique_ptr<Host> MakeSdlHost(const std::string& title, std::string& why);

// "MERVIK - " and the data directory, the home directory shortened to "~".
std::string WindowTitle(const std::string& data_dir, const std::string& home);

// The smallest window, in which the 640 x 350 screen is still readable, in
// pixels.
constexpr int kMinWindowWidth = 640, kMinWindowHeight = 480;
struct WindowSize { int w, h; };
// The smallest window in the units windows are sized in, with this many
// pixels to a unit (2 on a Wayland output of scale 2, else 1).
WindowSize MinimumWindowSize(double pixels_per_unit);
// The usable area in window units: SDL 2.26 gives it so on Wayland; an area
// that would be larger than the output's pixels counts pixels, not units,
// and is divided by the pixels a unit has.
WindowSize UsableInUnits(WindowSize usable, double pixels_per_unit, WindowSize output_pixels);
// The first window: the largest 4:3 size within 85 % of the display's
// usable area (in window units), at least the smallest window.
WindowSize FirstWindowSize(int usable_w, int usable_h, double pixels_per_unit = 1.0);

// Where the screen is shown in a window of w x h pixels: the largest 4:3
// rectangle, centred, the rest black.
struct ViewRect { int x, y, w, h; };
ViewRect LetterboxRect(int window_w, int window_h);

// A window position (same pixels as the view) in 640 x 350 screen
// coordinates, clamped to the screen.
void WindowToScreen(const ViewRect& view, int wx, int wy, int& x, int& y);
