// Record display and printout.
#pragma once
#include <string>

void RecordDisplay();
void ShowRecord();
void PrintRecord();
// Columns 2..79 of a screen row as printed: 78 characters, an empty cell as a blank.
std::string PrintedScreenRow(int row);
