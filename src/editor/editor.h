// Record text editor and its line editing.
#pragma once

#include "kit/desktop.h"

extern int ChangeMode;  // 1 while a shown record is being changed
extern int LastwordOn;  // word-wrap switch of the editor, 1 = on

// The editor on one field; returns how it was left (an EditExitCode).
int EditField(int& last_row, int& first_row, int& last_col, int& first_col,
              int& cursor_row, int& cursor_col, int& field_colour);
// Runs the editor on the keyword field (row 4, columns 16..75, colour 14).
int EditKeywordField();
// Runs the editor on the text field (rows 5..21, columns 2..79, colour 15).
int EditTextField();

// The typed screen (keyword row 4, lines 5..21) into RecordBuffer.
void TakeOverScreen();
// Asks for the category of the typed record and appends it there ("ABBRUCH"
// drops it); CurrentCategory becomes the chosen one.
void SaveNewRecord();
// Writes the changed screen back over the shown record and shows it again.
void SaveChangedRecord();
// The typing of one record, from construction to destruction (a new record
// up to its storing, or one change of a shown record). Meanwhile a close
// request of the window first asks "Die Eingabe ist nicht gespeichert." /
// "MERVIK trotzdem beenden?" when text was typed or pasted in the editor:
// Esc and 2 go back with the text untouched, 1 ends without storing.
class RecordTyping {
 public:
  RecordTyping();
  ~RecordTyping();
  RecordTyping(const RecordTyping&) = delete;
  RecordTyping& operator=(const RecordTyping&) = delete;

 private:
  bool outer_typed_;
  KitAskBeforeClose ask_;
};
