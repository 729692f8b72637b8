// The category titles: the built-in ones and the title file (mertitel.dat),
// ten lines of code page 437 read with the field reader.
#pragma once
#include <string>

#include "globals.h"

struct DataDir;

// The built-in table, UTF-8: 1..10 the category titles, 0 and 11..15 the
// topics of the theme bar.
extern const char* const kBuiltInTitles[16];

inline constexpr const char* kTitleFileName = "mertitel.dat";

// Titles [1..10] from dir's title file; false (nothing changed) when it
// cannot be opened. A file of fewer than ten fields raises 62, the titles
// read before it kept.
bool ReadTitleFile(const DataDir& dir, std::string titles[kCategories + 1]);
// Replaces dir's title file with titles [1..10], each read back as it
// stands where the field reader allows.
void WriteTitleFile(const DataDir& dir, const std::string titles[kCategories + 1]);
