// The one-line text input of the kit.
#pragma once
#include <string>

// One-line input at a cell, drawn in XOR with a blinking "_" cursor.
// Enter returns the text, Esc the one-character text of code 27, Backspace
// deletes, reaching maxlen returns at once. A paste is typed into it.
// In kInputAnyCharacter mode Tab is a character like any other.
constexpr int kInputAnyCharacter = 3;
std::string KitInputLine(int row, int col, int colour, int maxlen, int mode,
                         const std::string& prompt);
