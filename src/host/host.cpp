#include "host/host.h"

#include "host/run_error.h"

namespace {
Host* g_host = nullptr;

class NullHost : public Host {
 public:
  bool HasMouse() override { return false; }
  void Present(const uint8_t*, const Rgb*) override {}
  void Pump() override {}
  bool NextKey(std::string&) override { return false; }
  int MouseButtons() override { return 0; }
  int MouseX() override { return 0; }
  int MouseY() override { return 0; }
  void SetPointerVisible(bool) override {}
  void Idle(int) override { throw ScriptEnd(); }
  void Pause(int ms) override { clock_ += ms; }
  uint64_t Millis() override { return ++clock_; }
  std::time_t Now() override { return 0; }
  void Beep() override {}
  void PrintLine(const std::string&) override {}
  void PrintEnd() override {}
 private:
  uint64_t clock_ = 0;
};
}  // namespace

Host& TheHost() {
  static NullHost fallback;
  return g_host ? *g_host : fallback;
}

void SetHost(Host* host) { g_host = host; }

std::unique_ptr<Host> MakeNullHost() { return std::make_unique<NullHost>(); }
