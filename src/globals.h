// What every layer shares: the record's sizes and text, the activity values
// and the editor's exit codes. Below every layer: it includes nothing of
// the program. (The state of a run is an object the screens are handed:
// ui/state.h.)
#pragma once
#include <cstdint>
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

// How the editor (or a pick list) was left: what it returns.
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
