// The export dialog and the import dialog (the engines: engines.h).
#pragma once
#include <string>

#include "globals.h"

extern int UseFileBox;          // 1: paths chosen with FileSelectBox, 0: typed (start-up question)
extern int IoFormat;            // 1 plain text, 2 own format (export and import)
extern int ExportMode;          // 1 shown record, 2 all, 3 range
extern std::string ExportPath;  // export target directory
extern std::string ExportFile;  // export target file (plain text)

void ExportDialog();
void ExportSingle();
void ExportAll();
void ExportRange();
void ImportRecords();
