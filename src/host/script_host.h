// The headless host: runs the real program on a virtual clock, fed by a
// script (keys, typed text, mouse, waits, snapshots). See docs/replay.md.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"

class ScriptHost : public Host {
 public:
  // Parses the script; throws std::runtime_error with the line number for a
  // bad line. `base_dir` is where relative snapshot file names are written.
  explicit ScriptHost(const std::string& script, const std::string& base_dir = ".");
  ~ScriptHost() override;

  // The 25 x 80 cells as UTF-8 text (25 lines), provided by the layer that
  // can read cells back (the replay tool, the test harness).
  std::function<std::string()> cells_text;

  // What has been printed so far (code page 437 lines), jobs in order.
  const std::vector<std::string>& Printed() const;
  int PrintJobs() const;
  // The title of each job, in order (code page 437).
  const std::vector<std::string>& PrintTitles() const;
  // The last presented screen (640 x 350 colour indices) and palette.
  const std::vector<uint8_t>& LastScreen() const;
  const Rgb* LastPalette() const;
  int Beeps() const;
  // Whether the pointer is shown now (the last SetPointerVisible).
  bool PointerVisible() const;
  // The clipboard: the `clipboard` text, or what the program copied last.
  const std::string& Clipboard() const;

  bool HasMouse() override;
  void Present(const uint8_t* pixels, const Rgb* palette) override;
  void Pump() override;
  bool NextKey(std::string& key) override;
  bool NextRequest(DesktopRequest& r) override;
  EndRequest TakeEndRequest() override;
  void SetClipboard(const std::string& utf8) override;
  int MouseButtons() override;
  int MouseX() override;
  int MouseY() override;
  void SetPointerVisible(bool visible) override;
  void PollWait() override;
  void Idle(int max_ms) override;
  void Pause(int ms) override;
  uint64_t Millis() override;
  std::time_t Now() override;
  void Beep() override;
  void PrintLine(const std::string& line) override;
  void PrintEnd(const PrintJobEnd& end) override;

  struct Impl;
 private:
  Impl* impl_;
};
