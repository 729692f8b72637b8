// Line editing and word wrap. There is no line buffer: every operation reads
// the cells of the cursor row into a short string and writes it back.
#include "editor/editor.h"
#include "editor/lineedit.h"

#include "globals.h"
#include "host/pc_keys.h"

namespace {

bool Blank(int code) { return code == 0 || code == 32; }

bool Separator(int code) {
  static const std::string kSeparators = ",;.-!?:";
  return kSeparators.find(static_cast<char>(code)) != std::string::npos;
}

// The cells from..to of the cursor row (empty when from > to).
std::string Cells(const EditState& st, CellGrid& grid, int from, int to) {
  std::string s;
  for (int col = from; col <= to; ++col) s += static_cast<char>(grid.Get(st.CursorRow, col));
  return s;
}

// One character a cell from `col` on; nothing is written past the field.
void WriteCells(const EditState& st, CellGrid& grid, int col, const std::string& s) {
  for (size_t i = 0; i < s.size() && col + int(i) <= st.LastCol; ++i)
    grid.Put(st.CursorRow, col + int(i), static_cast<unsigned char>(s[i]));
}

}  // namespace

void TypeChar(EditState& st, CellGrid& grid, int k) {
  if (st.InsertMode == 1) {
    // The end of the text; the cell at FirstCol is never looked at.
    int e = st.LastCol;
    for (;;) {
      if (grid.Get(st.CursorRow, e) != 0) break;
      --e;
      if (e <= st.FirstCol) {
        e = st.FirstCol;
        break;
      }
    }
    std::string s = ' ' + Cells(st, grid, st.CursorCol, e);
    if (st.CursorCol + int(s.size()) - 1 > st.LastCol) s.pop_back();  // pushed out, lost
    WriteCells(st, grid, st.CursorCol, s);
  }
  grid.Put(st.CursorRow, st.CursorCol, k);
  ++st.CursorCol;
  PastRightEdge(st, grid);
}

void BackspaceChar(EditState& st, CellGrid& grid) {
  if (st.CursorCol - 1 >= st.FirstCol) {
    if (st.InsertMode == 1) {
      std::string s = Cells(st, grid, st.CursorCol, st.LastCol);
      --st.CursorCol;
      WriteCells(st, grid, st.CursorCol, s + " ");
    } else {
      --st.CursorCol;
      grid.Put(st.CursorRow, st.CursorCol, ' ');
    }
    return;
  }
  // First column: rows are never joined, the cursor only goes up.
  if (st.InsertMode == 0) grid.Put(st.CursorRow, st.FirstCol, ' ');
  st.CursorCol = st.LastCol;
  --st.CursorRow;
  if (st.CursorRow < st.FirstRow) {
    grid.Bell();
    st.CursorRow = st.FirstRow;
    st.CursorCol = st.FirstCol;
  }
}

void DeleteChar(EditState& st, CellGrid& grid) {
  std::string s = Cells(st, grid, st.CursorCol, st.LastCol);
  WriteCells(st, grid, st.CursorCol, s.substr(s.empty() ? 0 : 1) + " ");
}

void PastRightEdge(EditState& st, CellGrid& grid) {
  if (st.CursorCol <= st.LastCol) return;
  st.CursorCol = st.LastCol;
  CarryLastWord(st, grid);
  st.CursorCol = st.FirstCol;
  ++st.CursorRow;
  NextLine(st, grid);
  if (st.BottomHit == 1) st.CursorCol = st.LastCol;
}

void CarryLastWord(EditState& st, CellGrid& grid) {
  if (st.LastwordOn && *st.LastwordOn == 0) return;
  st.CarriedCount = 0;
  st.CarriedWord.clear();
  int c = grid.Get(st.CursorRow, st.LastCol);
  if (Blank(c) || Separator(c)) return;
  // Only blanks end a word here: hyphens and full stops belong to it.
  int p = st.LastCol;
  while (p > st.FirstCol && !Blank(grid.Get(st.CursorRow, p - 1))) --p;
  if (p == st.FirstCol) return;  // one word fills the row
  for (int q = p; q <= st.LastCol; ++q) {
    st.CarriedWord += static_cast<char>(grid.Get(st.CursorRow, q));
    grid.Put(st.CursorRow, q, ' ');
    ++st.CarriedCount;
  }
  st.CarriedFrom = p;
}

void NextLine(EditState& st, CellGrid& grid) {
  st.BottomHit = 0;
  if (st.CursorRow > st.LastRow) {
    grid.Bell();
    st.CursorRow = st.LastRow;
    st.BottomHit = 1;
    if (st.CarriedCount > 0) WriteCells(st, grid, st.CarriedFrom, st.CarriedWord);  // put back
  } else if (st.CarriedCount > 0) {
    WriteCells(st, grid, st.FirstCol, st.CarriedWord);
    st.CursorCol = st.FirstCol + st.CarriedCount;
  }
  st.CarriedCount = 0;
  st.CarriedWord.clear();
}

void NewRow(EditState& st, CellGrid& grid) {
  st.CursorCol = st.FirstCol;
  ++st.CursorRow;
  NextLine(st, grid);
}

void MoveCursor(EditState& st, CellGrid& grid, int scan) {
  switch (scan) {
    case kScanRight:
      ++st.CursorCol;
      PastRightEdge(st, grid);
      break;
    case kScanLeft:
      if (--st.CursorCol < st.FirstCol) {
        st.CursorCol = st.LastCol;
        if (--st.CursorRow < st.FirstRow) {
          grid.Bell();
          st.CursorRow = st.FirstRow;
          st.CursorCol = st.FirstCol;
        }
      }
      break;
    case kScanUp:
      if (--st.CursorRow < st.FirstRow) {
        grid.Bell();
        st.CursorRow = st.FirstRow;
      }
      break;
    case kScanDown:
      ++st.CursorRow;
      NextLine(st, grid);
      break;
    case kScanHome:
      st.CursorRow = st.FirstRow;
      st.CursorCol = st.FirstCol;
      break;
    case kScanEnd:
      st.CursorRow = st.LastRow;
      st.CursorCol = st.LastCol;
      break;
    default:
      break;
  }
}
