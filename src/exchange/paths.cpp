/*
 * Turns typed paths into the UTF-8 names files are opened with, turns such names back into code
 * page 437 for the screen, shortens them to fit a line, and splits them into directory and name.
 */
#include "exchange/paths.h"

#include "base/run_error.h"
#include "dos/dos.h"
#include "globals.h"
#include "kit/colours.h"
#include "text/cp437.h"
#include "ui/ui.h"

std::string TypedPath(const std::string& typed) {
  std::string path = Cp437ToUtf8(typed);
  if (!path.empty() && path.back() != '/' && path.back() != '\\' && DirExists(path)) path += '/';
  return path;
}

std::string ShownPath(const std::string& path) { return Utf8ToCp437(path, '?'); }

std::string ShownValuePath(const std::string& path) {
  constexpr size_t kValueChars = (530 - 210 + 1) / 8;
  return ShortenToField(ShownPath(path), kValueChars);
}

std::string NameBeside(const std::string& name, size_t chars, const std::string& rest) {
  // The sizes are unsigned, so a rest that fills the line or overruns it gets 1 instead of a
  // wrapped difference; 40 chars with a rest of 12 leave 28.
  return ShortenToField(name, chars > rest.size() ? chars - rest.size() : 1);
}

FilePath SplitFilePath(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) throw RunError(kErrBadArgument, "no directory in " + path);
  return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

std::string AskForPath(int use_file_box, int box_mode, const std::string& prompt) {
  if (use_file_box == 1) return FileSelectBox(9, box_mode);
  const std::optional<std::string> typed = InputPanel(21, kGreen, kRed, kLightGreen, kYellow, prompt);
  return typed ? TypedPath(*typed) : "";
}
