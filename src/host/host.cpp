#include "host/host.h"

#include "host/run_error.h"

namespace {
Host* g_host = nullptr;

class NullHost : public QuietHost {};
}  // namespace

void QuietHost::Idle(int) { throw ScriptEnd(); }

Host& TheHost() {
  static NullHost fallback;
  return g_host ? *g_host : fallback;
}

void SetHost(Host* host) { g_host = host; }

std::unique_ptr<Host> MakeNullHost() { return std::make_unique<NullHost>(); }
