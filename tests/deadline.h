// Work that may hang, run in a child process with a deadline, so that the
// test process itself never waits for ever: the child is killed when the
// deadline passes and the test fails instead of hanging.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

#include "harness.h"

struct ChildRun {
  bool finished = false;  // the work returned before the deadline
  std::string out;        // what it returned
};

inline ChildRun RunInChild(const std::function<std::string()>& work, int timeout_ms = 20000) {
  int fds[2];
  if (pipe(fds) != 0) return {false, "pipe failed"};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return {false, "fork failed"};
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    try {
      out = work();
    } catch (const std::exception& e) {
      out = std::string("the work threw: ") + e.what();
    } catch (...) {
      out = "the work threw";
    }
    for (size_t done = 0; done < out.size();) {
      const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) _exit(1);
      done += size_t(n);
    }
    _exit(0);
  }
  close(fds[1]);
  ChildRun run;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool eof = false;
  char buf[65536];
  while (!eof) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) break;
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) eof = true;
    else run.out.append(buf, size_t(n));
  }
  close(fds[0]);
  if (!eof) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  run.finished = eof && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// A RunResult through the pipe: the end flag, the screen, the cell rows.
inline std::string PackRun(const RunResult& r) {
  std::string out(1, r.program_ended ? '1' : '0');
  out.append(r.screen.begin(), r.screen.end());
  for (const std::string& row : r.cells) out += row + "\n";
  return out;
}

inline RunResult UnpackRun(const std::string& packed) {
  RunResult r;
  constexpr size_t kScreen = 640 * 350;
  if (packed.size() < 1 + kScreen) return r;
  r.program_ended = packed[0] == '1';
  r.screen.assign(packed.begin() + 1, packed.begin() + 1 + kScreen);
  size_t at = 1 + kScreen;
  for (size_t nl; (nl = packed.find('\n', at)) != std::string::npos; at = nl + 1)
    r.cells.push_back(packed.substr(at, nl - at));
  return r;
}

// The whole program in dir with the script, in a child with a deadline;
// *finished tells whether it came back in time.
inline RunResult RunMervikWithin(const std::string& dir, const std::string& script, bool* finished,
                                 int timeout_ms = 20000) {
  ChildRun run = RunInChild([&] { return PackRun(RunMervik(dir, script)); }, timeout_ms);
  *finished = run.finished;
  return UnpackRun(run.out);
}
