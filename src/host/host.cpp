/*
 * Directs callers to the installed host or a silent fallback, hands out queued input in arrival
 * order, and turns end signals into a flag to poll.
 */
#include "host/host.h"

#include <signal.h>

#include "base/run_error.h"

namespace {
Host* g_host = nullptr;
volatile sig_atomic_t g_end_signal = 0;

void OnEndSignal(int) { g_end_signal = 1; }

class NullHost : public QuietHost {};
}  // namespace

void QuietHost::Idle(int) { throw ScriptEnd(); }

bool InputQueue::NextKey(std::string& key) {
  // With a paste queued before Enter, this fails until NextRequest has taken the paste.
  if (items_.empty() || items_.front().is_request) return false;
  key = std::move(items_.front().key);
  items_.pop_front();
  return true;
}

bool InputQueue::NextRequest(DesktopRequest& r) {
  if (items_.empty() || !items_.front().is_request) return false;
  r = std::move(items_.front().request);
  items_.pop_front();
  return true;
}

Host& TheHost() {
  static NullHost fallback;
  return g_host ? *g_host : fallback;
}

// Not owned: the host must outlive its use; null restores the fallback.
void SetHost(Host* host) { g_host = host; }

std::unique_ptr<Host> MakeNullHost() { return std::make_unique<NullHost>(); }

void WatchEndSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // file calls go on; the waits look at the flag
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
}

bool TakeEndSignal() {
  // Several signals before one call merge into a single report.
  if (!g_end_signal) return false;
  g_end_signal = 0;
  return true;
}
