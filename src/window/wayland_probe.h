// A look at the Wayland display before SDL connects to it: SDL 2.26 crashes
// in SDL_Init on a compositor that offers no input seat.
#pragma once
#include <string>

// The display SDL would connect to: WAYLAND_DISPLAY, else "wayland-0".
std::string WaylandDisplayName();

// True when the compositor answers and offers an input seat (wl_seat);
// false with the reason otherwise. Waits at most timeout_ms for its answer.
bool WaylandUsable(std::string& why, int timeout_ms = 5000);
