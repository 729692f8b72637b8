// strace's fault injection for the tests: the program run with chosen
// system calls failing.
#pragma once
#include <string>
#include <vector>

#include "run_tool.h"
#include "xvfb.h"

// strace and its options here: a seccomp filter stops the program only at
// the traced calls, which makes a run many times faster where it works.
// Empty when strace cannot make a chosen call fail.
inline std::vector<std::string> Strace() {
  static const std::vector<std::string> found = [] {
    if (!xvfb::OnPath("strace")) return std::vector<std::string>{};
    for (std::vector<std::string> s : {std::vector<std::string>{"strace", "-f", "--seccomp-bpf"}, {"strace"}}) {
      std::vector<std::string> probe = s;
      probe.insert(probe.end(), {"-o", "/dev/null", "-e", "trace=getpid", "-e", "inject=getpid:error=EIO", "true"});
      std::string out;
      if (RunTool(probe, &out) != 0) continue;
      // LeakSanitizer traces the program at its end, which strace already does.
      s.insert(s.begin(), {"env", "ASAN_OPTIONS=" + xvfb::AsanOptionsWith("detect_leaks=0")});
      return s;
    }
    return std::vector<std::string>{};
  }();
  return found;
}

// The address sanitizer's run-time probes memory with writes of its own and
// dies when one fails: there the failing writes are not the program's.
inline bool RuntimeWrites(const std::string& call) {
#if defined(__SANITIZE_ADDRESS__)
  return call == "write";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return call == "write";
#endif
#endif
  return false;
}

inline bool CanInject() { return !Strace().empty(); }

// strace's arguments before a program whose every open of `path` fails
// with `error` (EIO, EACCES, ...); empty when strace cannot inject here.
inline std::vector<std::string> FailingOpensOf(const std::string& path, const std::string& error) {
  std::vector<std::string> s = Strace();
  if (s.empty()) return s;
  s.insert(s.end(), {"-o", "/dev/null", "-P", path, "-e", "trace=openat", "-e", "inject=openat:error=" + error});
  return s;
}
