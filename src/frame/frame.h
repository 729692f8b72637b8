// Start-up, main menu, main flow, last-use and title files, info screen.
#pragma once
#include <string>

extern int MenuCategory;   // category highlighted in the main menu, 1..10
extern int NewEntryMode;   // 1 while new records are entered
extern std::string LastUseDate, LastUseStart, LastUseEnd;  // this run's date and times

int MervikMain();            // the whole program run on TheHost(); returns exit code
class DirectoryLock;
// False when another program holds the data directory: the box has said so
// and nothing was touched. Otherwise `data_lock` holds it.
bool StartUp(DirectoryLock& data_lock);
// Recomputes DataPath and loads the start picture (start-up, and the repair
// after an error in the main menu).
void ShowStartPicture();
void ReadMenuTexts();
void MainMenu();             // returns when the program ends
void EntryLoop(bool from_top);
// After each editor call of new entry, by the editor's exit code: 0 main
// menu, 1 stored (restart), 2 other field.
int AfterEdit(int exit);
void ExitProgram();

// Last-use and title files.
void ShowLastUse();
void WriteLastUse();
void LoadTitles();
void SaveTitles();

void InfoSetup();
