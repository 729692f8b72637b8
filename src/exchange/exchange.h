// Export engines, formats, export dialog and import.
#pragma once
#include <string>

#include "globals.h"

void ExportDialog();
void ExportSingle();
void ExportAll();
void ExportRange();
void ImportRecords();

// The plain-text format of one record (category number line, keyword, lines
// 1..k, "EOF"), each line ended by CR LF; zero bytes become blanks.
std::string FormatTextRecord(int category, const RecordText& rec);
