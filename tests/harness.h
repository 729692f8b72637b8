// Runs the whole program on the scripted host in a data directory.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class Host;

// Code page 437 bytes of UTF-8 text.
std::string Cp(const std::string& utf8);

// A fresh temporary directory (path ends in "/"), removed afterwards.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
};

struct RunResult {
  std::vector<std::string> cells;    // rows 1..25 at index 0..24, UTF-8
  std::vector<std::string> printed;  // code page 437 lines
  int print_jobs = 0;
  std::vector<std::string> print_titles;  // each job's title, code page 437
  int beeps = 0;
  std::vector<uint8_t> screen;       // last presented 640 x 350 colour indices
  bool program_ended = false;        // ended by QUIT/Esc rather than by the script
  bool pointer_shown = false;        // the pointer at the end (the last wait for input)
  int Pixel(int x, int y) const { return screen.at(y * 640 + x); }
  const std::string& Row(int row) const { return cells.at(row - 1); }
  bool ScreenHas(const std::string& utf8) const;  // any row contains the text
};

// The current screen: its cells and its visible pixels.
RunResult ScreenSnapshot();

struct ProgramState;
// The state the tests hand to the screens and RunMervik runs the program
// with: left as the last run or procedure left it, for the test to check.
ProgramState& TestState();
// A fresh one (its start values).
void ResetTestState();

// Runs one procedure on a test host for a scope: sets the host and, when
// `dir` is given, the working directory; the kit and TestState() start
// afresh unless `fresh` is false. Whatever happens, the host pointer is
// unset and the working directory is back when the scope is left; left by
// an exception, TestState() is reset too (left normally, it keeps the
// procedure's results for the test to check).
class OnHost {
 public:
  explicit OnHost(Host& host, const std::string& dir = "", bool fresh = true);
  ~OnHost();
  OnHost(const OnHost&) = delete;
  OnHost& operator=(const OnHost&) = delete;

 private:
  std::filesystem::path old_dir_;
  bool moved_ = false;
  int exceptions_;
};

// Runs the program with `dir` as the current (data) directory, on a fresh
// TestState(). The script
// uses the replay format (docs/replay.md); "mouse on" is prepended when
// `mouse` is true. Returns when the program ends or the script is used up.
RunResult RunMervik(const std::string& dir, const std::string& script, bool mouse = false);

// True when `cp437` is drawn at pixel (x, y) in `colour` in the given font
// height (8 or 14): every set glyph pixel has that colour and no unset glyph
// pixel has it (so another text there does not pass).
bool TextDrawnAt(const RunResult& run, int x, int y, int font_height, int colour,
                 const std::string& cp437);

std::string ReadBytes(const std::string& path);
// Another user (uid 65534) puts a link at `link` leading to `target`; false
// when it could not (not root, no setpriv, the folder refused it).
bool PlantOtherUsersLink(const std::string& target, const std::string& link);
// Writes the file; a file that cannot be written throws std::runtime_error.
void WriteBytes(const std::string& path, const std::string& bytes);
// The 25 x 80 cells of the current screen memory as UTF-8 lines.
std::vector<std::string> CellRowsUtf8();
