// Runs the whole program on the scripted host in a data directory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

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
  int beeps = 0;
  std::vector<uint8_t> screen;       // last presented 640 x 350 colour indices
  bool program_ended = false;        // ended by QUIT/Esc rather than by the script
  int Pixel(int x, int y) const { return screen.at(y * 640 + x); }
  const std::string& Row(int row) const { return cells.at(row - 1); }
  bool ScreenHas(const std::string& utf8) const;  // any row contains the text
};

// Runs the program with `dir` as the current (data) directory. The script
// uses the replay format (docs/replay.md); "mouse on" is prepended when
// `mouse` is true. Returns when the program ends or the script is used up.
RunResult RunMervik(const std::string& dir, const std::string& script, bool mouse = false);

// True when `cp437` is drawn at pixel (x, y) in `colour` in the given font
// height (8 or 14): every set glyph pixel has that colour and no unset glyph
// pixel has it (so another text there does not pass).
bool TextDrawnAt(const RunResult& run, int x, int y, int font_height, int colour,
                 const std::string& cp437);

// Category `category`'s two files in `dir` holding the records, written with
// the store's own writer, as the program would.
void WriteCategory(const std::string& dir, int category, const std::vector<struct RecordText>& recs);

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
// The 25 x 80 cells of the current screen memory as UTF-8 lines.
std::vector<std::string> CellRowsUtf8();
