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
// 1..k, "EOF"), each line ended by CR LF; bytes 0, 10, 13 and 26 become
// blanks, so the import reads every record back.
std::string FormatTextRecord(int category, const RecordText& rec);
