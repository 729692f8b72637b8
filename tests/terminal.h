// Starting a program with a pseudo-terminal as its standard input, as a
// user's shell would.
#pragma once
#include <pty.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

struct OnTerminal {
  pid_t pid = -1;  // -1 when no pseudo-terminal could be had
  int master = -1;
};

// Runs `env ENV... ARGV...` in a session of its own whose standard input is
// the terminal; `wire(slave)` sets up the other streams in the child.
template <class Wire>
OnTerminal StartOnTerminal(const std::vector<std::string>& env, const std::vector<std::string>& argv, Wire wire) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
  std::vector<std::string> words = {"env"};
  words.insert(words.end(), env.begin(), env.end());
  words.insert(words.end(), argv.begin(), argv.end());
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(slave, 0);
    wire(slave);
    close(master);
    std::vector<char*> c_args;
    for (std::string& w : words) c_args.push_back(w.data());
    c_args.push_back(nullptr);
    execvp("env", c_args.data());
    _exit(127);
  }
  close(slave);
  return {pid, master};
}
