/*
 * Opens a short connection of its own to the compositor and closes it again, to learn whether it
 * answers and announces a wl_seat. WaylandUsable requests the registry and lets Roundtrip wait;
 * meanwhile OnGlobal and OnDone set flags that live on the stack of the waiting functions. The
 * library's log handler is global, so it is diverted for the length of the look and set to
 * PrintMessage on each way out after that.
 */
#include "window/wayland_probe.h"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string WaylandDisplayName() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  return name && *name ? name : "wayland-0";
}

namespace {

// What the library would print on standard error, kept for the one line
// the program prints instead.
std::string last_library_message;

// Keeps the latest message only, trimmed to stand inside parentheses: "error: no socket.\n"
// becomes "no socket".
void KeepMessage(const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  last_library_message = text;
  while (!last_library_message.empty() &&
         (last_library_message.back() == '\n' || last_library_message.back() == '.'))
    last_library_message.pop_back();
  if (last_library_message.rfind("error: ", 0) == 0) last_library_message.erase(0, 7);
}

// Once the look is over, the library's messages go where they always went.
void PrintMessage(const char* format, va_list args) { std::vfprintf(stderr, format, args); }

void OnGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool*>(data) = true;
}
// Must exist although it does nothing: libwayland aborts when an event meets a null listener
// entry.
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void OnDone(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener kDoneListener = {OnDone};

// wl_display_roundtrip with a deadline: a compositor that hangs must not
// hang the program's start.
bool Roundtrip(wl_display* display, int timeout_ms) {
  bool done = false;
  // The compositor handles requests in order, so the globals asked for earlier arrive before this
  // callback's done event.
  wl_callback* sync = wl_display_sync(display);
  wl_callback_add_listener(sync, &kDoneListener, &done);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done) {
    // Nonzero means events are still queued; they must be dispatched before polling. After a zero,
    // each path has to read or cancel.
    if (wl_display_prepare_read(display) != 0) {  // events are queued already
      if (wl_display_dispatch_pending(display) < 0) break;
      continue;
    }
    // EAGAIN means the socket is full: the poll below then also waits for POLLOUT, and the loop
    // flushes again.
    const int flushed = wl_display_flush(display);
    if (flushed < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    pollfd p{wl_display_get_fd(display), short(POLLIN | (flushed < 0 ? POLLOUT : 0)), 0};
    const int ready = left > 0 ? poll(&p, 1, int(left)) : 0;
    if (ready <= 0 || !(p.revents & POLLIN)) {
      wl_display_cancel_read(display);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || (p.revents & (POLLERR | POLLHUP))) break;
      continue;  // only writable: flush again
    }
    if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) break;
  }
  // The listener points at the local done, so the callback must not outlive this function.
  wl_callback_destroy(sync);
  return done;
}

}  // namespace

bool WaylandUsable(std::string& why, int timeout_ms) {
  // A socket handed over by the parent can be taken only once: SDL's.
  if (const char* socket = std::getenv("WAYLAND_SOCKET"); socket && *socket) return true;
  last_library_message.clear();
  wl_log_set_handler_client(KeepMessage);
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    // Saved first, since later calls may overwrite errno.
    const int error = errno;
    wl_log_set_handler_client(PrintMessage);
    why = "cannot connect (" + (last_library_message.empty() ? std::string(std::strerror(error)) : last_library_message) +
          ")";
    return false;
  }
  bool seat = false;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &seat);
  const bool answered = Roundtrip(display, timeout_ms);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  wl_log_set_handler_client(PrintMessage);
  // Checked before the seat: without an answer, a missing seat proves nothing.
  if (!answered) {
    why = "the compositor does not answer";
    return false;
  }
  if (!seat) {
    why = "the compositor has no input seat";
    return false;
  }
  return true;
}
