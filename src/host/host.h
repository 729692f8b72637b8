// The machine under the kit: a window (SDL), a scripted headless host, or
// a null host for unit tests. Only window/ knows SDL, only host/ the script format.
#pragma once
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "art/screen_format.h"

constexpr int kVideoHeight = 819;    // rows 350.. are off-screen

// How the desktop asks the program to end: the window's close request (the
// program may ask first), or SIGTERM, SIGHUP or SIGINT (it ends at once).
enum class EndRequest { kNone, kClose, kSignal };

// A desktop action that comes in order with the keys: paste the clipboard's
// text (Ctrl+V, the middle button's selection) or copy what is shown (Ctrl+C).
struct DesktopRequest {
  enum Kind { kPaste, kCopy } kind = kPaste;
  std::string text;  // kPaste: UTF-8 as the desktop gave it
};

// Keys and desktop requests in the order they came, for the hosts: a key
// is not taken while a request comes before it, and the other way round.
class InputQueue {
 public:
  void PushKey(std::string key) { items_.push_back({false, std::move(key), {}}); }
  void PushRequest(DesktopRequest r) { items_.push_back({true, {}, std::move(r)}); }
  bool NextKey(std::string& key);
  bool NextRequest(DesktopRequest& r);
  bool Empty() const { return items_.empty(); }

 private:
  struct Item {
    bool is_request;
    std::string key;
    DesktopRequest request;
  };
  std::deque<Item> items_;
};

// A printout, complete: its title for the spooler's queue (code page 437),
// and what to do now and then while the spooler takes it (the window's
// events; it may throw ProgramEnd, which abandons the job).
struct PrintJobEnd {
  std::string title;
  std::function<void()> waiting;
};

class Host {
 public:
  // A host owns its machine's resources (a window, a script's state): a copy
  // would free them twice, so a host is neither copied nor moved.
  Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  virtual ~Host() = default;

  // Each call says whether it may wait; those that do not return at once.

  // True when a pointing device is there (the start-up question depends on it). No wait.
  virtual bool HasMouse() = 0;

  // Shows the visible 640 x 350 of the screen memory (one colour index a pixel,
  // row stride 640) with the 16-entry palette. No wait.
  virtual void Present(const uint8_t* pixels, const Rgb* palette) = 0;

  // Takes the events that have arrived. No wait.
  virtual void Pump() = 0;
  // Next key: one byte, or NUL + PC scan code; false when none is queued
  // (or a desktop request comes before it). No wait.
  virtual bool NextKey(std::string& key) = 0;
  // The desktop request at the head of the input, before the next key. No wait.
  virtual bool NextRequest(DesktopRequest&) { return false; }
  // The end the desktop asked for since the last call (taken once). No wait.
  virtual EndRequest TakeEndRequest() { return EndRequest::kNone; }
  // Puts UTF-8 text on the desktop's clipboard. No wait.
  virtual void SetClipboard(const std::string& utf8) {}
  // Mouse: bit 0 left, bit 1 right; position in 640 x 350 coordinates. No wait,
  // and no time passes.
  virtual int MouseButtons() = 0;
  virtual int MouseX() = 0;
  virtual int MouseY() = 0;
  // No wait; the pointer changes at the next wait.
  virtual void SetPointerVisible(bool visible) = 0;

  // May wait: the program is about to poll the buttons again. With a button
  // held it waits up to 1 ms for the window (the scripted host lets 1 ms pass
  // a poll and feeds its next step every 20 polls of a held `press`).
  virtual void PollWait() = 0;
  // May wait: the program polled and found nothing new; waits for the next
  // event, at most max_ms. The scripted host feeds its next script step here
  // and throws ScriptEnd when the script is used up.
  virtual void Idle(int max_ms) = 0;
  // May wait: a real pause (button flashes); the screen was presented before.
  virtual void Pause(int ms) = 0;
  // Monotonic milliseconds (virtual in the scripted host). No wait.
  virtual uint64_t Millis() = 0;
  // Wall clock for dates and times. No wait.
  virtual std::time_t Now() = 0;
  // No wait (the sound plays on its own).
  virtual void Beep() = 0;

  // Printer: one line (code page 437, without line end); End closes the job.
  // Failures throw RunError 27, 25 or 57. May wait: the file write, the
  // spooler taking the job at End (bounded, calling end.waiting meanwhile).
  virtual void PrintLine(const std::string& line) = 0;
  virtual void PrintEnd(const PrintJobEnd& end) = 0;
};

// The host the kit runs on; set once by main() or a test.
Host& TheHost();
void SetHost(Host* host);

// Printer sink shared by the hosts: MERVIK_PRINTER names a file that the raw
// lines are appended to, byte for byte; otherwise every job goes to `lp` as
// UTF-8 without trailing blanks, at 12 characters and 7 lines an inch (78
// columns fit within the usual margins of A4 and Letter), titled. `lp` that
// has not taken the job after timeout_ms is stopped: printer error 27, as
// when it fails; its own message is the error's detail, for the log.
class PrinterSink {
 public:
  static constexpr int kSpoolTimeoutMs = 20000;
  explicit PrinterSink(int timeout_ms = kSpoolTimeoutMs) : timeout_ms_(timeout_ms) {}
  void Line(const std::string& cp437);
  void End(const PrintJobEnd& end = {});
 private:
  std::vector<std::string> job_;
  int timeout_ms_;
};

// A host that shows nothing and never has input, on a counting clock; Idle
// throws ScriptEnd. Test hosts derive from it and override what they need.
class QuietHost : public Host {
 public:
  bool HasMouse() override { return false; }
  void Present(const uint8_t*, const Rgb*) override {}
  void Pump() override {}
  bool NextKey(std::string&) override { return false; }
  int MouseButtons() override { return 0; }
  int MouseX() override { return 0; }
  int MouseY() override { return 0; }
  void SetPointerVisible(bool) override {}
  void PollWait() override {}
  void Idle(int) override;
  void Pause(int ms) override { clock_ += uint64_t(ms); }
  uint64_t Millis() override { return ++clock_; }
  std::time_t Now() override { return 0; }
  void Beep() override {}
  void PrintLine(const std::string&) override {}
  void PrintEnd(const PrintJobEnd&) override {}

 protected:
  uint64_t clock_ = 0;
};

std::unique_ptr<Host> MakeNullHost();

// SIGTERM, SIGHUP and SIGINT mark an end request instead of killing the
// process; TakeEndSignal reports (once) that one came. For the window host.
void WatchEndSignals();
bool TakeEndSignal();
