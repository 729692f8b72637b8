// The program's shared state with its start values. It sits below every
// layer: it includes nothing of the program but its own header.
#include "globals.h"

#include <vector>

int UseFileBox = 0;
std::string TitleTable[16];
float CategoryCount[kCategories + 1];
float TotalCount = 0;
float OpenRecordCount = 0;
int MenuCategory = 1;
int TopicIndex = 0;
int NewEntryMode = 0;
int EditExit = kEditQuit;
int ActivityCode = kActivityMenu;
int CurrentCategory = 0;
float CurrentRecordNo = 0;
int SearchMode = 0;
int QuestionResult = 0;
std::string InputText;
std::string ChosenPath;
std::string LastUseDate, LastUseStart, LastUseEnd;
int ChangeMode = 0;
int IoFormat = 2;
int LastwordOn = 1;
int ExportMode = 1;
std::string ExportPath;
std::string ExportFile;
RecordText RecordBuffer;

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
  for (auto& t : TitleTable) t.clear();
  for (auto& c : CategoryCount) c = 0;
  TotalCount = 0;
  OpenRecordCount = 0;
  MenuCategory = 1;
  TopicIndex = 0;
  NewEntryMode = 0;
  EditExit = kEditQuit;
  ActivityCode = kActivityMenu;
  CurrentCategory = 0;
  CurrentRecordNo = 0;
  SearchMode = 0;
  QuestionResult = 0;
  InputText.clear();
  ChosenPath.clear();
  LastUseDate.clear();
  LastUseStart.clear();
  LastUseEnd.clear();
  ChangeMode = 0;
  IoFormat = 2;
  LastwordOn = 1;
  ExportMode = 1;
  ExportPath.clear();
  ExportFile.clear();
  RecordBuffer.Clear();
}
