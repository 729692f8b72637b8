// Typed text (UTF-8) as a record, and what of it would not fit: the one
// check that add and edit share, so that nothing is cut or lost unnoticed.
#pragma once
#include <string>
#include <vector>

#include "globals.h"

// Where in the text: field 0 is the keyword, 1..17 the record's lines,
// 18 the first line beyond them; the column counts characters from 1.
struct FitPlace {
  int field = 0;
  int column = 1;
};

struct FitProblem {
  FitPlace at;
  const char* what;      // an English message id
  std::string character;  // the character concerned, if any (UTF-8)
};

// A character stored as another: "€" as "EUR", a control character as a
// blank; `missing`: one with no look-alike stored as "?" (with `cut`).
struct FitReplacement {
  FitPlace at;
  std::string from, to;  // UTF-8
  bool missing = false;
};

struct FittedRecord {
  RecordText record;                        // code page 437, each field at most its width
  std::vector<FitProblem> problems;         // empty: it fits as typed
  std::vector<FitReplacement> replacements; // stored, and named to the user
};

// The keyword and the lines (any number; blank lines at the end do not
// count). Without `cut` a keyword or line too long, more than 17 lines, an
// empty keyword and a character the code page lacks (with no look-alike)
// are problems; with it the text is cut, extra lines dropped and a missing
// character stored as '?' (a replacement too, marked missing). A look-alike
// (the code page lacks "€": "EUR") is a replacement; decomposed letters are
// composed first (u + U+0308 is "ü", no replacement); a tab becomes blanks
// to the next multiple of 8.
FittedRecord FitRecord(const std::string& keyword, const std::vector<std::string>& lines, bool cut);
