// The program's shared state with its start values. It sits below every
// layer: it includes nothing of the program but its own header.
#include "globals.h"

#include <vector>

int UseFileBox = 0;
int MenuCategory = 1;
int NewEntryMode = 0;
int ActivityCode = kActivityMenu;
int SearchMode = 0;
std::string LastUseDate, LastUseStart, LastUseEnd;
int ChangeMode = 0;
int IoFormat = 2;
int LastwordOn = 1;
int ExportMode = 1;
std::string ExportPath;
std::string ExportFile;

// UTF-8 here; ReadMenuTexts converts them to code page 437.
const char* const kBuiltInTitles[16] = {
    "Auswahl",          "Backen & Kochen", "Haus & Garten", "Haushalt",
    "Pflanzen",         "Textilien",       "Hobby & Freizeit", "----------",
    "----------",       "----------",      "Notizen",       "Neue Daten",
    "Neue Notizen",     "Information & Setup", "Stichwortinfo", "Textsuche"};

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
  UseFileBox = 0;
  MenuCategory = 1;
  NewEntryMode = 0;
  ActivityCode = kActivityMenu;
  SearchMode = 0;
  LastUseDate.clear();
  LastUseStart.clear();
  LastUseEnd.clear();
  ChangeMode = 0;
  IoFormat = 2;
  LastwordOn = 1;
  ExportMode = 1;
  ExportPath.clear();
  ExportFile.clear();
}
