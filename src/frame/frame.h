// Start-up, main menu, main flow, the last-use file, info screen.
#pragma once
#include <cstdint>
#include <string>

#include "ui/state.h"

// The state of a run: what the screens share, and the menu's own. One
// object, made by MervikMain and handed to the screens.
struct ProgramState : ScreenState {
  int MenuCategory = 1;   // category highlighted in the main menu, 1..10
  int NewEntryMode = 0;   // 1 while new records are entered
  std::string LastUseDate, LastUseStart, LastUseEnd;  // this run's date and times
};

// The whole program run on TheHost(); returns the exit code. The second
// form runs with a state the caller made (fresh) and looks at afterwards.
int MervikMain();
int MervikMain(ProgramState& s);
class DirectoryLock;
// False when another program holds the data directory: the box has said so
// and nothing was touched. Otherwise `data_lock` holds it.
bool StartUp(ProgramState& s, DirectoryLock& data_lock);
// Loads the start picture of the current directory (start-up, and the
// repair after an error in the main menu).
void ShowStartPicture();
// The built-in titles and the editor's word wrap again, the first category highlighted.
void ReadMenuTexts(ProgramState& s);
void MainMenu(ProgramState& s);   // returns when the program ends
// Browsing (the record display of s.TopicIndex's category from
// first_record on) or new entry (s.NewEntryMode 1).
void EntryLoop(ProgramState& s, int64_t first_record);
// After each editor call of new entry, by the editor's exit code: 0 main
// menu, 1 stored (restart), 2 other field.
int AfterEdit(ProgramState& s, int exit);
void ExitProgram(ProgramState& s);

// The last-use file, and the data directory's title file.
void ShowLastUse(ProgramState& s);
void WriteLastUse(ProgramState& s);
void LoadTitles(ScreenState& s);
void SaveTitles(const ScreenState& s);

void InfoSetup(ProgramState& s);
