// The record text. It sits below every layer: it includes nothing of the
// program but its own header.
#include "globals.h"

void RecordText::Clear() {
  keyword.clear();
  for (auto& line : lines) line.clear();
}
