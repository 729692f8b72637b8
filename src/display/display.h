// Record display and printout.
#pragma once

class ScreenState;

// Pages through s.CurrentCategory, its pair open; the hub of the category.
void RecordDisplay(ScreenState& s);
// The printout of the shown record.
void PrintRecord(const ScreenState& s);
