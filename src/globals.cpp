// The record text and the reset of every layer's state. It sits below every
// layer: it includes nothing of the program but its own header.
#include "globals.h"

#include <vector>

void RecordText::Clear() {
  keyword.clear();
  for (auto& line : lines) line.clear();
}

namespace {

std::vector<void (*)()>& Resets() {
  static std::vector<void (*)()> resets;
  return resets;
}

}  // namespace

StateReset::StateReset(void (*reset)()) { Resets().push_back(reset); }

void ResetGlobals() {
  for (auto reset : Resets()) reset();
}
