// The help of the commands and what the shells' completion asks.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/language.h"

namespace cli {

struct OptionHelp {
  unsigned bit;
  const char* names;  // as the completion offers them, blank-separated
  const char* shown;
  const char* what;   // message id
};
const OptionHelp kOptionHelp[] = {
    {kDir, "-d", "-d DIR", N_("the data directory (default $XDG_DATA_HOME/mervik, else\n"
                              "~/.local/share/mervik); import and add create a missing one")},
    {kCategory, "-c", "-c N", N_("category N (1 to 10) instead of all categories")},
    {kRange, "--range", "--range A-B", N_("records A to B of category N")},
    {kFormat, "--format", "--format F", N_("text, own or json")},
    {kDos, "--dos", "--dos", N_("the text export in the window's bytes (code page 437, CR LF)")},
    {kJson, "--json", "--json", N_("one JSON object a line (UTF-8) instead of tab-separated lines")},
    {kCut, "--cut", "--cut", N_("stores what fits: text too long cut, extra lines dropped, a missing\n"
                                "character as \"?\"")},
    {kYes, "-y --yes", "-y, --yes", N_("deletes without asking")},
};

// Text indented by `blanks` on every line.
std::string Indented(const std::string& text, size_t blanks) {
  std::string out;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out += std::string(blanks, ' ') + text.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

// An option's lines of help: its name, then what it does from column 16.
std::string OptionLines(const OptionHelp& h) {
  std::string name = "  " + std::string(h.shown);
  name.resize(std::max<size_t>(name.size() + 2, 15), ' ');
  const std::string what = Indented(Tr(h.what), name.size());
  return name + what.substr(name.size());
}

std::string CommandHelp(const Command& c) {
  std::string text = Msg("Usage: mervik %1", {c.synopsis}) + "\n\n" + Indented(Tr(c.what), 2);
  std::string options;
  for (const OptionHelp& h : kOptionHelp)
    if ((c.options & h.bit) && c.run != Help) options += OptionLines(h);  // help takes -d only to ignore it
  if (!options.empty()) text += '\n' + std::string(Tr("Options:")) + "\n" + options;
  return text;
}

// The first words of a command's help, for the shells that show them.
std::string Summary(const Command& c) {
  std::string text = Tr(c.what);
  text = text.substr(0, text.find_first_of(".:(\n"));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

int Help(const Options& o, const DataDir&, const Io& io) {
  if (o.operands.size() > 1) throw UsageError(Tr("help takes one COMMAND"));
  if (o.operands.empty()) {
    Put(io.out, CommandLineUsage());
    return kDone;
  }
  const Command* c = FindCommand(o.operands[0]);
  if (!c || c->hidden) throw UsageError(Msg("unknown command '%1'", {o.operands[0]}));
  Put(io.out, CommandHelp(*c));
  return kDone;
}

// What the shells' completion asks: the commands, a command's options, the
// export formats, the categories with their titles (tab-separated).
int Complete(const Options& o, const DataDir&, const Io& io) {
  const std::string what = o.operands.empty() ? "" : o.operands[0];
  if (what == "commands") {
    for (const Command& c : Commands())
      if (!c.hidden) Put(io.out, std::string(c.name) + "\t" + Summary(c) + "\n");
  } else if (what == "options" && o.operands.size() == 2 && FindCommand(o.operands[1])) {
    for (const OptionHelp& h : kOptionHelp)
      if (FindCommand(o.operands[1])->options & h.bit) {
        const std::string w = Tr(h.what);
        Put(io.out, std::string(h.names) + "\t" + w.substr(0, std::min({w.find('\n'), w.find(" ("), w.find(':')})) + "\n");
      }
  } else if (what == "formats") {
    Put(io.out, "text\t" + std::string(Tr("plain text")) + "\nown\t" + Tr("the category files") +
                    "\njson\t" + Tr("JSON Lines, every byte kept") + "\n");
  } else if (what == "categories") {
    // The data directory's titles where it can be read, else the built-in ones.
    try {
      const HeldDataDir d = OpenDataDir(o.dir, false, false);
      ReadTitles(&d);
    } catch (const std::exception&) {
      ReadTitles(nullptr);
    }
    for (int c = 1; c <= kCategories; ++c) Put(io.out, std::to_string(c) + "\t" + Title(c) + "\n");
  } else {
    throw UsageError(Tr("__complete needs commands, options COMMAND, formats or categories"));
  }
  return kDone;
}

// The option's value: "--opt=value", "-dDIR", or the next argument.

// The command whose name is nearest to a mistyped one (one letter wrong,
// missing, extra or two swapped), for "did you mean".
const Command* NearestCommand(const std::string& word) {
  auto distance = [](const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
      for (size_t j = 1; j <= b.size(); ++j) {
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    return d[a.size()][b.size()];
  };
  if (word.size() > 32) return nullptr;
  for (const Command& c : Commands())
    if (!c.hidden && distance(word, c.name) <= 2 && distance(word, c.name) < std::string(c.name).size()) return &c;
  return nullptr;
}


}  // namespace cli

using namespace cli;

std::string CommandLineUsage() {
  std::string text = std::string(Tr("Commands (without a window; what they read and print is UTF-8):")) + "\n";
  for (const Command& c : Commands())
    if (!c.hidden) text += "  mervik " + std::string(c.synopsis) + "\n" + Indented(Tr(c.what), 6);
  text += std::string(Tr("Options:")) + "\n";
  for (const OptionHelp& h : kOptionHelp) text += OptionLines(h);
  text += std::string(Tr("\"mervik help COMMAND\" or \"mervik COMMAND --help\" shows the help of one command.\n"
                         "Exit status: 0 done, 1 nothing found, 2 an error.")) + "\n";
  return text;
}
