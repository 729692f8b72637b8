// The input and output functions that every family of commands uses.
#include "cli/shared.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include "base/log.h"
#include "base/run_error.h"
#include "cli/json.h"
#include "cli/language.h"
#include "dos/dos.h"
#include "store/titles.h"
#include "text/cp437.h"

namespace cli {

void Put(std::FILE* f, const std::string& text) { std::fputs(text.c_str(), f); }

std::string ShownField(std::string field) {
  std::replace(field.begin(), field.end(), '\0', ' ');
  field.erase(field.find_last_not_of(' ') + 1);
  return Cp437ToUtf8(field);
}

// The categories' titles for this run (UTF-8): the title file's, else the
// built-in ones; read when first shown. A title file that cannot be read
// leaves the built-in titles where it fails: the titles only label output.
std::array<std::string, kCategories + 1> g_titles;
std::string g_titles_dir;  // "" for the built-in ones
bool g_titles_read = false;
void ReadTitles(const DataDir* d) {
  g_titles_dir = d ? d->path : "";
  g_titles_read = false;
}
std::string Title(int category) {
  if (!g_titles_read) {
    g_titles_read = true;
    std::string titles[kCategories + 1];
    for (int c = 1; c <= kCategories; ++c) titles[c] = Utf8ToCp437(kBuiltInTitles[c]);
    try {
      if (!g_titles_dir.empty()) ReadTitleFile(g_titles_dir, titles);
    } catch (const RunError& e) {
      LogError(e.number, "command line: the title file", e.detail);
    }
    for (int c = 1; c <= kCategories; ++c) g_titles[size_t(c)] = ShownField(titles[c]);
  }
  return g_titles[size_t(category)];
}

void AppendShownField(std::string& out, std::string_view field) {
  static const std::array<std::string, 256> kUtf8 = [] {
    std::array<std::string, 256> utf8;
    for (int b = 1; b < 256; ++b) utf8[size_t(b)] = Cp437ToUtf8(std::string(1, char(b)));
    utf8[0] = ' ';
    return utf8;
  }();
  size_t n = field.size();
  while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == '\0')) --n;
  for (size_t j = 0; j < n; ++j) out += kUtf8[static_cast<unsigned char>(field[j])];
}

// One line of search, list and add: category, tab, record, tab, keyword as
// ShownField gives it (zero bytes are blanks, trailing blanks are cut).
void AppendEntry(std::string& out, int category, long record, std::string_view keyword) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, category).ptr);
  out += '\t';
  out.append(digits, std::to_chars(digits, digits + sizeof digits, record).ptr);
  out += '\t';
  AppendShownField(out, keyword);
  out += '\n';
}

// What a JSON line of a record starts with: category, title, record, keyword.
std::string JsonEntry(int category, long record, const std::string& keyword) {
  return "{\"category\":" + std::to_string(category) + ",\"title\":" + JsonString(Title(category)) +
         ",\"record\":" + std::to_string(record) + ",\"keyword\":" + JsonString(ShownField(keyword));
}

// One line of search, list, add and edit: category, tab, record, tab,
// keyword (or, with --json, the object of the record).
void PutEntry(const Io& io, bool json, int category, long record, const std::string& keyword) {
  std::string line;
  if (json)
    line = JsonEntry(category, record, keyword) + "}\n";
  else
    AppendEntry(line, category, record, keyword);
  Put(io.out, line);
}

// A whole number of digits only, else -1.
long WholeNumber(const std::string& text) {
  if (text.empty() || text.size() > 12 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  return std::stol(text);
}

int CategoryArgument(const std::string& text) {
  const long c = WholeNumber(text);
  if (c < 1 || c > kCategories) throw UsageError(Msg("unknown category '%1' (categories are 1 to 10)", {text}));
  return int(c);
}

// The records a category holds in both of its files (0 without them).
long WholeRecords(const DataDir& dir, int category) {
  if (!FileExists(KeywordFileName(dir, category)) || !FileExists(TextFileName(dir, category))) return 0;
  CategoryPair pair(dir, category, true);
  return long(std::min({pair.KeywordCount(), pair.TextCount(), ReadLimit(dir, category)}));
}

std::string Holds(int category, long count) {
  return MsgN("category %1 holds %2 record", "category %1 holds %2 records", count,
              {std::to_string(category), std::to_string(count)});
}

bool Terminal(std::FILE* f) { return isatty(fileno(f)) == 1; }

RecordArgument RecordOperands(const char* command, const Options& o, const DataDir& d) {
  if (o.operands.size() != 2) throw UsageError(Msg("%1 needs a category N and a record R", {command}));
  const int c = CategoryArgument(o.operands[0]);
  const long r = WholeNumber(o.operands[1]);
  const long count = WholeRecords(d, c);
  if (r < 1 || r > count)
    throw Failure(Msg("no record %1 in category %2 (%3)", {o.operands[1], std::to_string(c), Holds(c, count)}));
  return {c, r};
}

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

int UnnamedTemporary(std::string& dir, const char* what) {
  dir = TemporaryFolder();
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string path = dir + "/mervik-" + what + "-XXXXXX";
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) unlink(path.c_str());
  }
  if (fd < 0) RaiseErrno(errno, dir);
  return fd;
}

}  // namespace cli
