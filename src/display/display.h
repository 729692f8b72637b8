// Record display and printout.
#pragma once

void RecordDisplay();
void PrintRecord();
