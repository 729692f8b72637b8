// The program's run-time error: a failing operation throws it with its
// error number; only the safe points catch it (errors/handler.h).
#pragma once
#include <exception>
#include <string>

struct RunError : std::exception {
  explicit RunError(int number, std::string detail = {})
      : number(number), detail(std::move(detail)) {}
  const char* what() const noexcept override { return "run-time error"; }
  int number;          // 5, 7, 25, 27, 53, 55, 57, 61, 62, 64, 70, 71, 72, 75, 76 ...
  std::string detail;  // for logs only, never shown
  bool reported = false;  // the handler's box has been shown once
};

// Thrown by the scripted host when its script is used up and the program
// waits for input: ends the run. Not a RunError, so no safe point stops it.
struct ScriptEnd : std::exception {
  const char* what() const noexcept override { return "script ended"; }
};

// Thrown out of the kit's wait for input when the desktop ends the program
// (the window's close request, or a signal). Not a RunError: no safe point
// stops it; the program's end catches it and finishes as QUIT does, and the
// unwinding closes every open file.
struct ProgramEnd : std::exception {
  explicit ProgramEnd(bool by_signal) : by_signal(by_signal) {}
  const char* what() const noexcept override { return "program end requested"; }
  bool by_signal;
};
