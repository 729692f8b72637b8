// Line editing and word wrap of the record editor, over a grid of cells.
// The editor binds the grid to the screen cells; the tests to an array.
#pragma once
#include <string>

// The cells of the screen: a cell that shows nothing reads 0; writing 0 or
// 32 leaves the cell blank.
struct CellGrid {
  virtual ~CellGrid() = default;
  virtual int Get(int row, int col) = 0;
  virtual void Put(int row, int col, int code) = 0;
  virtual void Bell() = 0;
};

// The call state of one editor call (field, cursor, mode, carry state).
struct EditState {
  int FirstRow = 0, LastRow = 0, FirstCol = 0, LastCol = 0;  // field, inclusive
  int CursorRow = 0, CursorCol = 0;
  int InsertMode = 1;            // 1 insert, 0 overwrite
  std::string CarriedWord;       // word cut from the end of the row
  int CarriedCount = 0;          // its length; 0 = nothing carried
  int CarriedFrom = 0;           // the column it started in
  int BottomHit = 0;             // 1 when NextLine found no row below LastRow
  const int* LastwordOn = nullptr;  // the word-wrap switch, 1 = on (none: on)
};

// Every operation works on the cursor row; the cursor display (HideCursor,
// ShowCursor) is the editor's and wraps these calls.
void TypeChar(EditState& st, CellGrid& grid, int k);
void BackspaceChar(EditState& st, CellGrid& grid);
void DeleteChar(EditState& st, CellGrid& grid);
// After CursorCol was increased: past LastCol, on to the next row.
void PastRightEdge(EditState& st, CellGrid& grid);
// The "Lastword" rule (only while st.LastwordOn is 1).
void CarryLastWord(EditState& st, CellGrid& grid);
// After CursorRow was increased: the bottom rule and the carried word.
void NextLine(EditState& st, CellGrid& grid);
// Enter in a field of several rows: first column of the next row.
void NewRow(EditState& st, CellGrid& grid);
// Cursor keys by scan code: 71 Home, 72 Up, 75 Left, 77 Right, 79 End, 80 Down.
void MoveCursor(EditState& st, CellGrid& grid, int scan);
