// A record as a page of UTF-8 text for an editor or a script: line 1 the
// keyword, lines 2 to 18 the record's lines 1 to 17, trailing blanks
// dropped; and the user's editor run on such a page.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "globals.h"

struct Page {
  std::string keyword;             // UTF-8
  std::vector<std::string> lines;  // UTF-8, blank lines at the end dropped
  bool operator==(const Page&) const = default;
};

// The page of a stored record (zero bytes read as blanks).
Page PageOfRecord(const RecordText& rec);
// The page as a file's text: 18 lines, each ended by LF.
std::string PageText(const Page& page);
// A page read back: LF or CR LF, trailing blanks and blank lines at the end
// dropped. Each line is kept up to `kPageLineBytes` bytes (enough for any
// line that fits), so any input is read in bounded memory; lines after the
// 18th that hold text are kept as one "" entry each up to 64 of them.
Page ReadPage(std::FILE* in);
constexpr size_t kPageLineBytes = 4096;

// The editor the user chose: $VISUAL, else $EDITOR, else "editor" when it
// is on the PATH, else "vi".
std::string ChosenEditor();
// Runs `editor` on `file` as the shell runs a command, with the file's name
// as an argument of its own (never spliced into the command); waits for it.
// Returns the exit status, or 128 + the signal that ended it, or -1 when it
// could not be started.
int RunEditor(const std::string& editor, const std::string& file);
