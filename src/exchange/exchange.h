// The export dialog and the import dialog (the engines: engines.h).
#pragma once
#include <string>

#include "globals.h"

class ScreenState;

// The dialogs keep their choices in the screens' state (IoFormat,
// ExportMode, ExportPath, ExportFile; UseFileBox is the start-up's).
// The export of the open category (CurrentCategory, its pair open). True
// when all or a range were exported: the display goes on at its record 1.
bool ExportDialog(ScreenState& s);
void ExportSingle(ScreenState& s);
void ExportAll(ScreenState& s);
void ExportRange(ScreenState& s);
// The import into the data directory, from the editor.
void ImportRecords(ScreenState& s);
