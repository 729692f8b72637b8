// The program's run-time error: a failing operation throws it with its
// error number; only the safe points catch it (errors/errors.h).
#pragma once
#include <exception>
#include <string>

// The run-time error numbers the program raises, with their German texts
// (error_texts.cpp). Every layer raises them, so they sit beside RunError at
// the bottom.
enum ErrorNumber : int {
  kErrBadArgument = 5,        // an impossible call (record number, length)
  kErrOutOfMemory = 7,
  kErrPrinterFault = 25,
  kErrPrinterOff = 27,        // no printer, spooler missing or failing
  kErrBadFileNumber = 52,     // a file used after it was closed
  kErrFileNotFound = 53,
  kErrFileOpen = 55,          // a file that is open already
  kErrDeviceIo = 57,
  kErrDiskFull = 61,
  kErrPastEnd = 62,           // read past the end: damaged data
  kErrBadRecordNumber = 63,   // a record that does not exist (0, beyond the last)
  kErrBadFileName = 64,
  kErrWriteProtected = 70,
  kErrNotReady = 71,          // drive not ready
  kErrBadSector = 72,
  kErrAccessDenied = 75,
  kErrPathNotFound = 76,
};

// The two German lines (UTF-8) for an error number: "Allgemeiner Fehler"
// and "" for a number without its own.
void ErrorTexts(int number, const char*& first, const char*& second);

struct RunError : std::exception {
  explicit RunError(int number, std::string detail = {})
      : number(number), detail(std::move(detail)) {}
  const char* what() const noexcept override { return "run-time error"; }
  int number;          // an ErrorNumber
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
  // Asked for while a write waited for another program's hold on the data
  // directory: the end writes nothing more there, which would wait again.
  bool while_held = false;
};
