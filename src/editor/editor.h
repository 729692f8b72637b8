// Record text editor and its line editing.
#pragma once

#include "kit/desktop.h"

class ScreenState;
struct RecordText;

// The editor on one field; returns how it was left (an EditExitCode). It
// reads s.ChangeMode (the import only in new entry), keeps s.LastwordOn
// and announces its activities in s.ActivityCode.
int EditField(ScreenState& s, int& last_row, int& first_row, int& last_col, int& first_col,
              int& cursor_row, int& cursor_col, int& field_colour);
// The word wrap on again (the reset of the built-in tables).
void WordWrapOn(ScreenState& s);
// Runs the editor on the keyword field (row 4, columns 16..75, colour 14).
int EditKeywordField(ScreenState& s);
// Runs the editor on the text field (rows 5..21, columns 2..79, colour 15).
int EditTextField(ScreenState& s);

// The typed screen (keyword row 4, lines 5..21) into `record`.
void TakeOverScreen(RecordText& record);
// Asks for the category of the typed record and appends it there; returns
// that category, 0 when "ABBRUCH" dropped the record.
int SaveNewRecord(ScreenState& s);
// Writes the changed screen back over the shown record and shows it as
// written (the display reads it again).
void SaveChangedRecord(ScreenState& s);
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
