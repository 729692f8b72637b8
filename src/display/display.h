// Record display and printout.
#pragma once

void RecordDisplay();
void ShowRecord();
void PrintRecord();
