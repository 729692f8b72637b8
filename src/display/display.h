// Record display and printout.
#pragma once
#include <cstdint>

class ScreenState;

// Pages through s.CurrentCategory from first_record on, its pair open; the
// hub of the category.
void RecordDisplay(ScreenState& s, int64_t first_record);
// The printout of the shown record.
void PrintRecord(const ScreenState& s);
