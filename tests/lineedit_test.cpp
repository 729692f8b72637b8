// Line editing and word wrap on a grid of cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/lineedit.h"
#include "globals.h"

namespace {

// 25 x 80 cells; a written blank reads 0, as on the screen.
struct FakeGrid : CellGrid {
  // Both indexes count from 1 as the screen does, so row 0 and column 0 stay unused. Zero
  // initialisation makes a new grid all blank.
  int cells[26][81] = {};
  int bells = 0;
  int Get(int row, int col) override { return cells[row][col]; }
  void Put(int row, int col, int code) override {
    // A failed ASSERT returns from Put alone: the case is marked failed, the cell is not written,
    // and the operation under test runs on.
    ASSERT_TRUE(row >= 1 && row <= 25 && col >= 1 && col <= 80);
    // Storing 32 as 0 makes a typed blank equal to a cell nobody wrote, so the comparisons cannot
    // tell them apart.
    cells[row][col] = code == 32 ? 0 : code;
  }
  void Bell() override { ++bells; }
  // Goes through Put, so an expected text gets the same blank rule and range check as one written
  // by the editor.
  void Set(int row, int col, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) Put(row, col + int(i), (unsigned char)text[i]);
  }
  // The string counts from 0 and the columns from 1: column c is at index c - 1.
  std::string Row(int row) const {
    std::string s;
    for (int col = 1; col <= 80; ++col) s += cells[row][col] == 0 ? ' ' : char(cells[row][col]);
    return s;
  }
};

struct Text {
  int row, col;
  std::string text;
};

enum class OpKind { kType, kKey, kBackspace, kDelete, kEnter };
struct Op {
  OpKind kind;
  std::string arg;  // the typed characters, or one scan code
};
Op Type(const std::string& s) { return {OpKind::kType, s}; }
// The scan code travels as one char; RunOps widens it again through unsigned char, so a code above
// 127 would not turn negative.
Op Key(int scan) { return {OpKind::kKey, std::string(1, char(scan))}; }
Op Bs() { return {OpKind::kBackspace, ""}; }
Op Del() { return {OpKind::kDelete, ""}; }
Op Enter() { return {OpKind::kEnter, ""}; }

enum Field { kText, kKeyword };

struct Case {
  std::string name;
  Field field;
  // These are ints because they feed InsertMode directly and LastwordOn by address.
  int insert, lastword;
  std::vector<Text> before;
  int row, col;
  std::vector<Op> ops;
  std::vector<Text> after;  // the whole grid afterwards; every other cell blank
  int end_row, end_col, bells;
};

// 78 distinct-looking letters: a shifted row shows which cell went where.
std::string Pattern(size_t n) {
  std::string s;
  // The alphabet repeats after 26 letters, but neighbours always differ, so a shift by a single
  // cell changes the row.
  for (size_t i = 0; i < n; ++i) s += char('a' + i % 26);
  return s;
}

// Sets the bounds and the mode only; the caller must place the cursor before any operation. The
// text field is 17 rows of 78 cells, the keyword field one row of 60, which is why Up, Down and a
// full last cell ring there.
EditState FieldState(Field f, int insert) {
  EditState st;
  if (f == kText) {
    st.FirstRow = 5, st.LastRow = 21, st.FirstCol = 2, st.LastCol = 79;
  } else {
    st.FirstRow = 4, st.LastRow = 4, st.FirstCol = 16, st.LastCol = 75;
  }
  st.InsertMode = insert;
  return st;
}

void RunOps(EditState& st, FakeGrid& g, const std::vector<Op>& ops) {
  for (const Op& op : ops) {
    switch (op.kind) {
      case OpKind::kType:
        // Each character is a separate keystroke, so a word can be carried in the middle of one
        // Type and the rest goes on in the next row.
        for (char c : op.arg) TypeChar(st, g, (unsigned char)c);
        break;
      case OpKind::kKey:
        MoveCursor(st, g, (unsigned char)op.arg[0]);
        break;
      case OpKind::kBackspace:
        BackspaceChar(st, g);
        break;
      case OpKind::kDelete:
        DeleteChar(st, g);
        break;
      case OpKind::kEnter:
        NewRow(st, g);
        break;
    }
  }
}

std::vector<Case> Cases() {
  // From column 2, p77 ends in column 78 and p78 fills the row to 79. Typing Q at column 10 of p78
  // keeps 8 letters in columns 2 to 9 and puts 69 in 11 to 79; 8 + 1 + 69 is 78, so the last
  // letter has no cell left.
  const std::string p77 = Pattern(77), p78 = Pattern(78);
  // A carried word keeps its hyphen: "gut-froh" in columns 72 to 79 lands in columns 2 to 9 of the
  // next row, with the cursor at 10. A word that fills its row from the first column has no better
  // place to go and stays. With no row below, the bell rings and the word stays too.
  std::vector<Case> cases = {
      {"InsertMovesTextEndingIn78To79", kText, 1, 1, {{5, 2, p77}}, 5, 10, {Type("Q")},
       {{5, 2, p77.substr(0, 8) + "Q" + p77.substr(8)}}, 5, 11, 0},
      {"InsertLosesTheCharacterIn79", kText, 1, 1, {{5, 2, p78}}, 5, 10, {Type("Q")},
       {{5, 2, p78.substr(0, 8) + "Q" + p78.substr(8, 69)}}, 5, 11, 0},
      {"InsertOnLastCharacterMovesIt", kText, 1, 1, {{5, 2, "abc"}}, 5, 4, {Type("X")},
       {{5, 2, "abXc"}}, 5, 5, 0},
      {"InsertBeyondTheTextJustWrites", kText, 1, 1, {{5, 2, "abc"}}, 5, 10, {Type("X")},
       {{5, 2, "abc"}, {5, 10, "X"}}, 5, 11, 0},
      {"InsertAtFirstColumnOfEmptyRow", kText, 1, 1, {}, 7, 2, {Type("X")},
       {{7, 2, "X"}}, 7, 3, 0},
      {"InsertAtFirstColumnWithTextOnlyThere", kText, 1, 1, {{7, 2, "A"}}, 7, 2, {Type("X")},
       {{7, 2, "XA"}}, 7, 3, 0},
      {"OverwriteReplacesTheCell", kText, 0, 1, {{5, 2, "abc"}}, 5, 3, {Type("X")},
       {{5, 2, "aXc"}}, 5, 4, 0},
      {"DeleteInColumn79BlanksIt", kText, 1, 1, {{5, 2, p78}}, 5, 79, {Del()},
       {{5, 2, p77}}, 5, 79, 0},
      {"DeleteInColumn2OfFullRowShiftsLeft", kText, 1, 1, {{5, 2, p78}}, 5, 2, {Del()},
       {{5, 2, p78.substr(1)}}, 5, 2, 0},
      {"DeleteInOverwriteModeShiftsToo", kText, 0, 1, {{5, 2, "abcdef"}}, 5, 3, {Del()},
       {{5, 2, "acdef"}}, 5, 3, 0},
      {"BackspaceInsertRemovesLeftCharacter", kText, 1, 1, {{5, 2, "abcdef"}}, 5, 4, {Bs()},
       {{5, 2, "acdef"}}, 5, 3, 0},
      {"BackspaceInsertFullRowBlanksLastCell", kText, 1, 1, {{5, 2, p78}}, 5, 3, {Bs()},
       {{5, 2, p78.substr(1)}}, 5, 2, 0},
      {"BackspaceOverwriteOnlyBlanks", kText, 0, 1, {{5, 2, "abcdef"}}, 5, 4, {Bs()},
       {{5, 2, "a"}, {5, 4, "cdef"}}, 5, 3, 0},
      {"BackspaceInsertAtColumn2OfRow8GoesUp", kText, 1, 1, {{8, 2, "hello"}}, 8, 2, {Bs()},
       {{8, 2, "hello"}}, 7, 79, 0},
      {"BackspaceOverwriteAtColumn2BlanksAndGoesUp", kText, 0, 1, {{8, 2, "hello"}}, 8, 2,
       {Bs()}, {{8, 3, "ello"}}, 7, 79, 0},
      {"BackspaceInsertAtFirstCellRingsBell", kText, 1, 1, {{5, 2, "hello"}}, 5, 2, {Bs()},
       {{5, 2, "hello"}}, 5, 2, 1},
      {"BackspaceOverwriteAtFirstCellBlanksIt", kText, 0, 1, {{5, 2, "hello"}}, 5, 2, {Bs()},
       {{5, 3, "ello"}}, 5, 2, 1},
      {"HyphenatedWordTypedInto79IsCarried", kText, 1, 1,
       {{5, 2, "Text"}, {5, 72, "gut-fro"}}, 5, 79, {Type("h")},
       {{5, 2, "Text"}, {6, 2, "gut-froh"}}, 6, 10, 0},
      {"HyphenatedWordCarriedByCursorRight", kText, 1, 1,
       {{5, 2, "Text"}, {5, 72, "gut-froh"}}, 5, 79, {Key(77)},
       {{5, 2, "Text"}, {6, 2, "gut-froh"}}, 6, 10, 0},
      {"RowOf78LettersCarriesNothing", kText, 0, 1, {{5, 2, p77}}, 5, 79, {Type("Z")},
       {{5, 2, p77 + "Z"}}, 6, 2, 0},
      {"CarriedWordReplacesStartOfNextRow", kText, 0, 1,
       {{5, 71, "Die"}, {6, 2, "0123456789"}}, 5, 75, {Type("Garte")},
       {{5, 71, "Die"}, {6, 2, "Garte56789"}}, 6, 7, 0},
      {"LastCellOfRow21RingsAndKeepsTheWord", kText, 0, 1,
       {{21, 2, "aa"}, {21, 75, "wort"}}, 21, 79, {Type("e")},
       {{21, 2, "aa"}, {21, 75, "worte"}}, 21, 79, 1},
      {"LastCellOfKeywordFieldRingsAndKeepsTheWord", kKeyword, 1, 1,
       {{4, 16, "ab"}, {4, 71, "wort"}}, 4, 75, {Type("e")},
       {{4, 16, "ab"}, {4, 71, "worte"}}, 4, 75, 1},
      {"WordWrapOffChangesNoCell", kText, 0, 0, {{5, 71, "Die"}, {6, 2, "rest"}}, 5, 75,
       {Type("Garte")}, {{5, 71, "Die Garte"}, {6, 2, "rest"}}, 6, 2, 0},
      {"CursorRightWithoutWordGoesToNextRow", kText, 1, 1, {{5, 2, "Die"}}, 5, 79, {Key(77)},
       {{5, 2, "Die"}}, 6, 2, 0},
      {"LeftAtFirstColumnGoesToRowAbove", kText, 1, 1, {}, 6, 2, {Key(75)}, {}, 5, 79, 0},
      {"LeftAtFirstCellRings", kText, 1, 1, {}, 5, 2, {Key(75)}, {}, 5, 2, 1},
      {"UpAtFirstRowRings", kText, 1, 1, {}, 5, 40, {Key(72)}, {}, 5, 40, 1},
      {"DownAtLastRowRings", kText, 1, 1, {}, 21, 40, {Key(80)}, {}, 21, 40, 1},
      {"UpAndDownInKeywordFieldRing", kKeyword, 1, 1, {}, 4, 30, {Key(72), Key(80)}, {}, 4, 30,
       2},
      {"EndGoesToLastCell", kText, 1, 1, {}, 9, 30, {Key(79)}, {}, 21, 79, 0},
      {"HomeGoesToFirstCell", kText, 1, 1, {}, 9, 30, {Key(71)}, {}, 5, 2, 0},
      {"EnterGoesToFirstColumnOfNextRow", kText, 1, 1, {}, 9, 30, {Enter()}, {}, 10, 2, 0},
      {"EnterOnLastRowRings", kText, 1, 1, {}, 21, 30, {Enter()}, {}, 21, 2, 1},
  };
  // A separator in the last column ends the row at a word boundary.
  for (char sep : std::string(",;.-!?:")) {
    // The code number stands in for the character because a test name may hold only letters,
    // digits and underscores: the comma gives Separator44CarriesNothing.
    cases.push_back({std::string("Separator") + std::to_string(int(sep)) + "CarriesNothing", kText,
                     0, 1, {{5, 71, "abc"}, {5, 75, "wort"}}, 5, 79, {Type(std::string(1, sep))},
                     {{5, 71, "abc"}, {5, 75, "wort" + std::string(1, sep)}}, 6, 2, 0});
  }
  return cases;
}

class LineEditCase : public testing::TestWithParam<Case> {};

TEST_P(LineEditCase, GivesItsResult) {
  const Case& c = GetParam();
  // The state keeps a pointer to this value, so it has to live until RunOps is done.
  const int lastword = c.lastword;
  FakeGrid g;
  for (const Text& t : c.before) g.Set(t.row, t.col, t.text);
  EditState st = FieldState(c.field, c.insert);
  st.LastwordOn = &lastword;
  st.CursorRow = c.row;
  st.CursorCol = c.col;
  RunOps(st, g, c.ops);

  // Comparing whole rows with a second grid also catches stray writes in columns 1 and 80, outside
  // both fields.
  FakeGrid want;
  for (const Text& t : c.after) want.Set(t.row, t.col, t.text);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(g.Row(row), want.Row(row)) << "row " << row;
  EXPECT_EQ(st.CursorRow, c.end_row);
  EXPECT_EQ(st.CursorCol, c.end_col);
  EXPECT_EQ(g.bells, c.bells);
  EXPECT_EQ(st.CarriedCount, 0);  // the carry state is empty between operations
  EXPECT_EQ(st.CarriedWord, "");
}

// Test logs name a case instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The names become part of the test names, so each case needs its own.
INSTANTIATE_TEST_SUITE_P(LineEdit, LineEditCase, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The worked example: "Garte" typed into columns 75 to 79 of row 5 goes to
// row 6 as a whole, and typing goes on after it.
TEST(LineEdit, WorkedSequence) {
  FakeGrid g;
  g.Set(5, 71, "Die");
  EditState st = FieldState(kText, 0);
  st.CursorRow = 5;
  st.CursorCol = 75;
  for (char ch : std::string("Garte")) {
    // Checked before each letter: the first four fill columns 75 to 78, and only the fifth, in 79,
    // may move the word.
    EXPECT_EQ(st.CursorRow, 5);
    TypeChar(st, g, ch);
  }
  // 70 blanks, three letters and 7 blanks make 80 columns: "Die" stays in 71 to 73 and the cells
  // of the carried word are blank again.
  EXPECT_EQ(g.Row(5), std::string(70, ' ') + "Die" + std::string(7, ' '));
  EXPECT_EQ(g.Row(6).substr(1, 5), "Garte");
  EXPECT_EQ(st.CursorRow, 6);
  EXPECT_EQ(st.CursorCol, 7);
  TypeChar(st, g, 'n');
  EXPECT_EQ(g.Row(6), " Garten" + std::string(73, ' '));
  EXPECT_EQ(st.CursorCol, 8);
  EXPECT_EQ(g.bells, 0);
}

// The cursor never leaves the field, whatever is typed or pressed.
TEST(LineEdit, CursorStaysInsideTheField) {
  for (Field f : {kText, kKeyword}) {
    FakeGrid g;
    EditState st = FieldState(f, 1);
    st.CursorRow = st.FirstRow;
    st.CursorCol = st.FirstCol;
    static const int kScans[] = {71, 72, 75, 77, 79, 80};
    const std::string words = "ein Wort, noch-eins und viele weitere Worte ";
    for (int i = 0; i < 2000; ++i) {
      // 7919 leaves 7 when divided by 23, so any 23 steps in a row hit every value once: 15 typed
      // characters, one backspace, one delete, one mode change and five cursor keys. The sequence
      // is fixed, so a failure repeats.
      int what = (i * 7919) % 23;
      if (what < 15)
        TypeChar(st, g, (unsigned char)words[i % words.size()]);
      else if (what == 15)
        BackspaceChar(st, g);
      else if (what == 16)
        DeleteChar(st, g);
      else if (what == 17)
        st.InsertMode = 1 - st.InsertMode;
      else
        MoveCursor(st, g, kScans[i % 6]);
      // Checked after every step, so the test stops at the first one that leaves the field.
      ASSERT_GE(st.CursorRow, st.FirstRow);
      ASSERT_LE(st.CursorRow, st.LastRow);
      ASSERT_GE(st.CursorCol, st.FirstCol);
      ASSERT_LE(st.CursorCol, st.LastCol);
    }
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        // Put accepts the whole screen, so a write beside the field shows up only here.
        if (row < st.FirstRow || row > st.LastRow || col < st.FirstCol || col > st.LastCol) {
          ASSERT_EQ(g.cells[row][col], 0) << row << "," << col;
        }
      }
    }
  }
}

}  // namespace
