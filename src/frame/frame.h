// Start-up, main menu, main flow, last-use and title files, info screen.
#pragma once
#include <cstdint>
#include <vector>

int MervikMain();            // the whole program run on TheHost(); returns exit code
void StartUp();
void ReadMenuTexts();
void MainMenu();             // returns when the program ends
void EntryLoop(bool from_top);
// After each editor call of new entry: 0 main menu, 1 stored (restart), 2 other field.
int AfterEdit();
void ExitProgram();

// Last-use and title files.
void ShowLastUse();
void WriteLastUse();
void LoadTitles();
void SaveTitles();

void InfoSetup();

// The window icon, size x size pixels of R, G, B, A drawn from the start
// picture's card box (the data directory's picture or the installed one);
// empty when there is no picture. Leaves the picture in screen memory.
std::vector<uint8_t> StartPictureIcon(int size);

