// The program's shared state: every global of the program, with its meaning.
// Defined (with their start values) in globals.cpp. Below every layer: it
// includes nothing of the program.
#pragma once
#include <string>

constexpr int kCategories = 10;
constexpr int kKeywordLength = 60;
constexpr int kLineLength = 78;
constexpr int kLines = 17;
constexpr int kTextRecordLength = kLines * kLineLength;  // 1326
// Values of CurrentCategory beside 1..10: all ten categories.
constexpr int kScopeAllList = 14;    // the keyword list
constexpr int kScopeAllSearch = 15;  // the search and the memo (O.tmp)
// Values of TopicIndex beside 1..10: the topics of TitleTable's theme bar.
enum Topic : int {
  kTopicChoice = 0,    // "Auswahl"
  kTopicNewData = 11,  // "Neue Daten"
  kTopicInfo = 13,     // "Information & Setup"
  kTopicKeywords = 14, // "Stichwortinfo"
  kTopicSearch = 15,   // "Textsuche"
};

// The values of ActivityCode: what is in progress names the safe point that
// goes on after an error and the repair of the screen there (errors/errors.h).
enum Activity : int {
  kActivityMenu = 0,          // start-up and the main menu
  kActivityDisplay = 2,       // printing or searching from the record display
  kActivityEditorImport = 4,  // the editor's import button
  kActivityEditorPrint = 5,   // the editor prints its page
  kActivityImportOwn = 6,     // the import dialog, own format
  kActivityExport = 7,        // the export dialog
  kActivityImportText = 8,    // the import dialog, plain text
  kActivityHelp = 9,          // the help viewer
};

// The values of EditExit.
enum EditExitCode : int {
  kEditQuit = 0,          // Esc, "QUIT Edit": nothing taken over
  kEditTakeOver = 1,      // Alt+U, "Daten übernehmen": store what was typed
  kEditOtherField = 2,    // Enter in the keyword field, Tab: edit the other field
  kEditShowPicked = 99,   // a pick list chose a record to show
};

struct RecordText {
  std::string keyword;          // 60 characters
  std::string lines[kLines + 1];  // 1..17, 78 characters each; [0] unused
  void Clear();                 // keyword and lines empty ("")
};

extern int UseFileBox;              // 1: paths chosen with FileSelectBox, 0: typed
extern std::string TitleTable[16];  // 1..10 category titles, 0 and 11..15 topic names
extern float CategoryCount[kCategories + 1];       // records per category (keyword file / 60)
extern float TotalCount;            // sum of CategoryCount, recomputed by the main menu
extern float OpenRecordCount;       // records of the open category (text file / 1326)
extern int MenuCategory;            // category highlighted in the main menu, 1..10
extern int TopicIndex;              // TitleTable entry shown in the theme bar
extern int NewEntryMode;            // 1 while new records are entered
extern int EditExit;                // an EditExitCode: how the editor (or a pick list) was left
extern int ActivityCode;            // an Activity: what is in progress, for the error handler
extern int CurrentCategory;         // open category 1..10; 14/15 = all (list/search)
extern float CurrentRecordNo;       // shown record, 1..OpenRecordCount
extern int SearchMode;              // 0 text search, 1 memo
extern int QuestionResult;          // answer of the last QuestionBox: 0 Esc, 1, 2
extern std::string InputText;       // text of the last InputPanel
extern std::string ChosenPath;      // path from FileSelectBox or typed; "" cancelled
extern std::string LastUseDate, LastUseStart, LastUseEnd;  // this run's date and times
extern int ChangeMode;              // 1 while a shown record is being changed
extern int IoFormat;                // 1 plain text, 2 own format (export and import)
extern int LastwordOn;              // word-wrap switch of the editor, 1 = on
extern int ExportMode;              // 1 shown record, 2 all, 3 range
extern std::string ExportPath;      // export target directory
extern std::string ExportFile;      // export target file (plain text)
extern RecordText RecordBuffer;     // the current record in memory

// The built-in titles (ReadMenuTexts copies them).
extern const char* const kBuiltInTitles[16];

// Sets every piece of the program's state to its start value (program start,
// and tests): the globals here and the state each layer registers.
void ResetGlobals();
// A layer's own state, set to its start value by ResetGlobals: one
// namespace-scope object beside the state it resets.
struct StateReset {
  explicit StateReset(void (*reset)());
};
