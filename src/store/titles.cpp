// The built-in titles and the title file.
#include "store/titles.h"

#include <algorithm>

#include "dos/directory.h"
#include "dos/dos.h"
#include "store/store.h"

const char* const kBuiltInTitles[16] = {
    "Auswahl",          "Backen & Kochen", "Haus & Garten", "Haushalt",
    "Pflanzen",         "Textilien",       "Hobby & Freizeit", "----------",
    "----------",       "----------",      "Notizen",       "Neue Daten",
    "Neue Notizen",     "Information & Setup", "Stichwortinfo", "Textsuche"};

namespace {

std::string TitlePath(const DataDir& dir) { return dir.path + kTitleFileName; }

// A title as the field reader gives it back: between double quotes when it
// holds a comma, starts with a blank or holds a byte the plain field drops
// or ends at; a double quote, which would end the value, as an apostrophe;
// the end-of-file byte, which ends the file anywhere, as a blank.
std::string TitleField(std::string title) {
  std::replace(title.begin(), title.end(), '"', '\'');
  std::replace(title.begin(), title.end(), '\x1a', ' ');
  bool quoted = title.starts_with(' ') || title.find_first_of(",\t\r\n") != std::string::npos;
  return quoted ? '"' + title + '"' : title;
}

}  // namespace

bool ReadTitleFile(const DataDir& dir, std::string titles[kCategories + 1]) {
  const std::string path = TitlePath(dir);
  if (KitDosCheck(2, path) != 0) return false;
  TextReader in(path);
  for (int i = 1; i <= kCategories; ++i) titles[i] = in.ReadField();
  return true;
}

void WriteTitleFile(const DataDir& dir, const std::string titles[kCategories + 1]) {
  const std::string path = TitlePath(dir);
  const WriteHold hold(path);
  TextWriter out(path, TextWriter::kReplace);
  for (int i = 1; i <= kCategories; ++i) out.Line(TitleField(titles[i]));
  out.Commit();
}
