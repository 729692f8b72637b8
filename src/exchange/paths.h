// Paths of the export and import dialogs: as typed, as used, as shown.
#pragma once
#include <string>

// A typed path as the files are opened with it: the typed code page 437
// text in UTF-8 (a name with umlauts is the real name on disk), "\" kept
// (it separates like "/"), case kept, and a closing "/" added when the text
// names an existing directory without one.
std::string TypedPath(const std::string& typed);

// A path as the screen shows it: the real (UTF-8) name in code page 437,
// "?" for what the code page lacks.
std::string ShownPath(const std::string& path);
// The same on a value line of the export or import dialog (x 210 to 530):
// a longer path shortened to its 40 characters, so it stays inside the panel.
std::string ShownValuePath(const std::string& path);
// A name (code page 437) in a line of `chars` characters that ends in
// `rest`: shortened as a long path is, to the room `rest` leaves it.
std::string NameBeside(const std::string& name, size_t chars, const std::string& rest);

// A file path split after its last "/" or "\": the directory (with that
// separator) and the name, "" when the path ends in a separator. A path
// without any directory raises 5.
struct FilePath {
  std::string dir, name;
};
FilePath SplitFilePath(const std::string& path);

// Asks for a path and returns it: the file selection box in `box_mode`
// when it is in use (use_file_box 1; it gives real names), else the input
// panel with `prompt` (TypedPath of the answer). "" when cancelled.
std::string AskForPath(int use_file_box, int box_mode, const std::string& prompt);
