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
  const char* shown;  // message id; its value's name, untranslated, for the completion
  const char* what;   // message id
};
const OptionHelp kOptionHelp[] = {
    {kDir, "-d", N_("-d DIR"), N_("the data directory (default $XDG_DATA_HOME/mervik, else\n"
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

// Help fits a terminal of 80 columns.
constexpr size_t kColumns = 80;

size_t Columns(const std::string& text) {
  return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The words filled into lines of at most 80 columns: the first behind
// `lead`, the others behind `blanks` blanks. A word wider than a line has
// a line of its own.
std::string Filled(const std::vector<std::string>& words, const std::string& lead, size_t blanks) {
  std::string out, line = lead;
  bool empty = true;
  for (const std::string& w : words) {
    if (!empty && Columns(line) + 1 + Columns(w) > kColumns) {
      out += line + "\n";
      line = std::string(blanks, ' ');
      empty = true;
    }
    line += (empty ? "" : " ") + w;
    empty = false;
  }
  return out + line + "\n";
}

// A message's words (its line ends are blanks).
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find_first_of(" \n", at), text.size());
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// A synopsis in pieces that stay together: "[-d DIR]", "-c N", "TARGET".
std::vector<std::string> SynopsisPieces(const std::string& synopsis) {
  std::vector<std::string> pieces;
  int depth = 0;
  for (const std::string& w : Words(synopsis)) {
    if (depth > 0 || (!pieces.empty() && pieces.back().size() == 2 && pieces.back()[0] == '-' && w[0] != '['))
      pieces.back() += " " + w;
    else
      pieces.push_back(w);
    depth += int(std::count(w.begin(), w.end(), '[')) - int(std::count(w.begin(), w.end(), ']'));
  }
  return pieces;
}

// The synopsis behind `lead` ("Usage: mervik "), continued below its first piece.
std::string SynopsisLines(const Command& c, const std::string& lead) {
  const std::string start = lead + c.name + " ";
  std::vector<std::string> pieces = SynopsisPieces(Tr(c.synopsis));
  pieces.erase(pieces.begin());  // the name
  return Filled(pieces, start, Columns(start));
}

// An option's lines of help: its name, then what it does from column 16.
std::string OptionLines(const OptionHelp& h) {
  std::string name = "  " + std::string(Tr(h.shown));
  name.resize(std::max<size_t>(name.size() + 2, 15), ' ');
  return Filled(Words(Tr(h.what)), name, name.size());
}

std::string CommandHelp(const Command& c) {
  std::string text = SynopsisLines(c, Msg("Usage: mervik %1", {""})) + "\n" + Filled(Words(Tr(c.what)), "  ", 2);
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

// The operands of a command's synopsis, as written there ("N", "R",
// "[KEYWORD]"): the pieces that are neither an option nor its value.
std::vector<std::string> SynopsisOperands(const Command& c) {
  std::vector<std::string> operands;
  for (const std::string& piece : SynopsisPieces(c.synopsis))
    if (piece[0] != '-' && piece.rfind("[-", 0) != 0) operands.push_back(piece);
  operands.erase(operands.begin());  // the name
  return operands;
}

// What the shells' completion asks: the commands, a command's options (with
// the name of their value) and operands, the export formats, the categories
// with their titles (tab-separated).
int Complete(const Options& o, const DataDir&, const Io& io) {
  const std::string what = o.operands.empty() ? "" : o.operands[0];
  const Command* of = o.operands.size() == 2 ? FindCommand(o.operands[1]) : nullptr;
  if (what == "commands") {
    for (const Command& c : Commands())
      if (!c.hidden) Put(io.out, std::string(c.name) + "\t" + Summary(c) + "\n");
  } else if (what == "options" && of) {
    for (const OptionHelp& h : kOptionHelp)
      if ((of->options & h.bit) && of->run != Help) {
        const std::string w = Tr(h.what), shown = h.shown;
        const size_t value = shown.find(' ');
        Put(io.out, std::string(h.names) + "\t" + w.substr(0, std::min({w.find('\n'), w.find(" ("), w.find(':')})) +
                        (value == std::string::npos || shown[value - 1] == ',' ? "" : '\t' + shown.substr(value + 1)) + "\n");
      }
  } else if (what == "operands" && of) {
    for (const std::string& operand : SynopsisOperands(*of)) Put(io.out, operand + "\n");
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
    throw UsageError(Tr("__complete needs commands, options COMMAND, operands COMMAND, formats or categories"));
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
    if (!c.hidden) text += SynopsisLines(c, "  mervik ") + Filled(Words(Tr(c.what)), "      ", 6);
  text += std::string(Tr("Options:")) + "\n";
  for (const OptionHelp& h : kOptionHelp) text += OptionLines(h);
  // Two sentences, each on lines of its own.
  const std::string closing = Tr("\"mervik help COMMAND\" or \"mervik COMMAND --help\" shows the help of one command.\n"
                                 "Exit status: 0 done, 1 nothing found, 2 an error.");
  const size_t split = closing.find('\n');
  text += Filled(Words(closing.substr(0, split)), "", 0);
  if (split != std::string::npos) text += Filled(Words(closing.substr(split + 1)), "", 0);
  return text;
}
