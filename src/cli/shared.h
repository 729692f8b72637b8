// What the commands share: their options, their streams, their two kinds of
// failure, and the input and output functions every family of commands uses.
#pragma once
#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace cli {

constexpr int kDone = 0, kNothingFound = 1, kFailed = 2;

// A wrong call: the message, then a pointer to --help.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A command that cannot do what was asked (no such record, say).
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Format { kText, kOwn, kJson };

// The options a command was given.
struct Options {
  std::string dir;        // -d
  int category = 0;       // -c; 0: all categories
  bool range = false;     // --range A-B
  long first = 0, last = 0;
  Format format = Format::kText;  // --format
  bool dos = false;       // --dos
  bool json = false;      // --json
  bool cut = false;       // --cut
  bool yes = false;       // -y, --yes
  std::vector<std::string> operands;
};

struct Io {
  std::FILE* in;
  std::FILE* out;
  std::FILE* err;
  // Set for a command that only reads: where its output goes instead of
  // standard output, when it names a stream (a pipe, a device) for it.
  std::string* out_to = nullptr;
};

void Put(std::FILE* f, const std::string& text);
bool Terminal(std::FILE* f);

// A field of the data files as one line of UTF-8: zero bytes are blanks,
// trailing blanks are cut.
std::string ShownField(std::string field);
// The same appended to `out`.
void AppendShownField(std::string& out, std::string_view field);

// The categories' titles for this run (UTF-8): those of `d`'s title file
// (nullptr: the built-in ones), read when first asked for.
void ReadTitles(const DataDir* d);
std::string Title(int category);

// One line of search, list and add: category, tab, record, tab, keyword as
// ShownField gives it.
void AppendEntry(std::string& out, int category, long record, std::string_view keyword);
// What a JSON line of a record starts with: category, title, record, keyword.
std::string JsonEntry(int category, long record, const std::string& keyword);
// One line of search, list, add and edit: the entry, or with --json the
// object of the record.
void PutEntry(const Io& io, bool json, int category, long record, const std::string& keyword);

// A whole number of digits only, else -1.
long WholeNumber(const std::string& text);
// A category operand (1 to 10), else a usage error.
int CategoryArgument(const std::string& text);
// The records a category holds in both of its files (0 without them).
long WholeRecords(const DataDir& dir, int category);
// "category N holds M records", for messages.
std::string Holds(int category, long count);

// The operands N R of a command on one record that exists.
struct RecordArgument {
  int category;
  long record;
};
RecordArgument RecordOperands(const char* command, const Options& o, const DataDir& d);

// A file without a name in $TMPDIR (else /tmp), read and written, for what a
// command keeps for a moment: a run killed meanwhile leaves nothing behind.
// `dir` gets the folder, for messages. Raises the error of the folder.
int UnnamedTemporary(std::string& dir, const char* what);
// The folder for temporary files: $TMPDIR when it is absolute, else /tmp.
std::string TemporaryFolder();

}  // namespace cli
