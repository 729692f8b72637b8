// One language a run: German when the locale names German, English
// otherwise, from the catalogues built from po/ (whether or not the German
// locale is installed); every message of the command line is in both.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/language.h"
#include "cli_run.h"
#include "run_tool.h"
#include "errors/errors.h"

namespace {

using namespace cli_test;

TEST(LanguageTest, GermanWhenTheFirstLocaleVariableSetNamesIt) {
  // An empty string stands for a variable that is set but holds nothing, and the row with two of
  // them before "de" expects German: empty values are passed over like unset ones.
  struct Case {
    const char *all, *messages, *lang;
    Language language;
  };
  // The rows also fix how a name is matched: "de" counts alone or with a territory, codeset or
  // modifier after it, as in "de_CH.UTF-8@euro", but "dev" merely starts with the same letters and
  // must give English.
  const Case cases[] = {
      {"de_DE.UTF-8", nullptr, nullptr, Language::kGerman},
      {nullptr, "de_AT", "en_GB.UTF-8", Language::kGerman},
      {"", "", "de", Language::kGerman},
      {nullptr, nullptr, "de_CH.UTF-8@euro", Language::kGerman},
      {"C", nullptr, "de_DE.UTF-8", Language::kEnglish},  // LC_ALL wins
      {nullptr, "en_US.UTF-8", "de_DE.UTF-8", Language::kEnglish},
      {nullptr, nullptr, "fr_FR.UTF-8", Language::kEnglish},
      {nullptr, nullptr, "dev", Language::kEnglish},
      {nullptr, nullptr, nullptr, Language::kEnglish},
  };
  for (const Case& c : cases) {
    // LANGUAGE is cleared as well because it is read ahead of these three; a value from the
    // tester's own shell would otherwise decide the outcome.
    ScopedEnv all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages), lang("LANG", c.lang), language("LANGUAGE", nullptr);
    EXPECT_EQ(LanguageOfEnvironment(), c.language)
        << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
  }
}

// LANGUAGE first, as gettext reads it: its first language that has
// messages here, except in the plain C locale.
TEST(LanguageTest, LanguageListsComeFirstExceptInThePlainLocale) {
  struct Case {
    const char *language, *all, *lang;
    Language chosen;
  };
  // "fr:de:en" is walked from the left: fr is passed over, de is taken, en is not reached. The
  // last row has no locale variable at all, which counts as the plain locale, so its "de" is
  // ignored.
  const Case cases[] = {
      {"en", nullptr, "de_DE.UTF-8", Language::kEnglish},
      {"en_GB:de", "de_DE.UTF-8", nullptr, Language::kEnglish},
      {"fr:de:en", nullptr, "en_US.UTF-8", Language::kGerman},  // fr has no messages
      {"de", nullptr, "fr_FR.UTF-8", Language::kGerman},
      {"fr", nullptr, "de_DE.UTF-8", Language::kGerman},  // none listed: the locale
      {"", nullptr, "de_DE.UTF-8", Language::kGerman},
      {"de", "C", "de_DE.UTF-8", Language::kEnglish},  // the plain locale ignores it
      {"de", "C.UTF-8", nullptr, Language::kEnglish},
      {"de", "POSIX", nullptr, Language::kEnglish},
      {"de", nullptr, nullptr, Language::kEnglish},
  };
  for (const Case& c : cases) {
    // The language column goes into a std::string unguarded, so each row must give one; only the
    // other two may be null.
    SCOPED_TRACE(std::string(c.language) + " " + (c.all ? c.all : "-") + " " + (c.lang ? c.lang : "-"));
    // LC_MESSAGES ranks between LC_ALL and LANG, so a value left over from outside would hide the
    // LANG column.
    ScopedEnv language("LANGUAGE", c.language), all("LC_ALL", c.all), messages("LC_MESSAGES", nullptr),
        lang("LANG", c.lang);
    EXPECT_EQ(LanguageOfEnvironment(), c.chosen);
    // A run speaks it, and leaves the user's LANGUAGE as it found it for what it starts.
    const CliRun run = Cli({"lsit"});
    // The misspelt command forces an error message, whose wording shows the language. Comparing
    // two truth values checks both directions: the German words must appear when German is
    // expected and be absent otherwise.
    EXPECT_EQ(run.err.find("unbekannter Befehl") != std::string::npos, c.chosen == Language::kGerman) << run.err;
    // This has to come before the check below, which reads the variable in this same process.
    // EXPECT_STREQ tells null from "", so the row with an empty LANGUAGE must get it back empty,
    // not unset.
    RestoreUserLanguage();
    EXPECT_STREQ(std::getenv("LANGUAGE"), c.language);
  }
}

// Every help text, the program's own --help included, in both languages:
// no line wider than 80 columns, and the German one names its placeholders
// in German.
TEST(LanguageTest, EveryHelpFitsEightyColumnsInOneLanguage) {
  for (const char* locale : {"C.UTF-8", "de_DE.UTF-8"}) {
    SCOPED_TRACE(locale);
    ScopedEnv all("LC_ALL", locale), language("LANGUAGE", nullptr);
    std::vector<std::pair<std::string, std::string>> helps = {{"help", Cli({"help"}).out}};
    for (const cli::Command& c : cli::Commands())
      if (!c.hidden) helps.emplace_back(c.name, Cli({c.name, "--help"}).out);
    // This text comes from the built binary in a process of its own, so env hands it the locale
    // and drops LANGUAGE there.
    std::string program;
    ASSERT_EQ(RunTool({"env", "-u", "LANGUAGE", std::string("LC_ALL=") + locale, MERVIK_BINARY_DIR "/mervik", "--help"},
                      &program),
              0);
    helps.emplace_back("mervik --help", program);
    const bool german = std::string(locale) == "de_DE.UTF-8";
    // The word boundaries keep DIR from matching inside DATADIR, which is why both are listed. The
    // match is case-sensitive, so ordinary lower-case words pass.
    const std::regex english_placeholder(R"(\b(DIR|DATADIR|TARGET|SOURCE|TERM|KEYWORD|COMMAND)\b)");
    for (const auto& [name, text] : helps) {
      // The checks after this one look only for things that must not occur, and an empty text
      // would pass them all.
      ASSERT_GT(text.size(), 40u) << name;
      for (const char* other : german ? std::vector<const char*>{"Usage: ", "Commands ("} : std::vector<const char*>{"Aufruf: ", "Befehle ("})
        EXPECT_EQ(text.find(other), std::string::npos) << name << "\n" << text;
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        size_t columns = 0;
        // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and add
        // nothing. "ü" is C3 BC; C3 counts one, BC none.
        for (char ch : line) columns += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        EXPECT_LE(columns, 80u) << name << ": " << line;
        if (german) {
          EXPECT_FALSE(std::regex_search(line, english_placeholder)) << name << ": " << line;
        }
      }
    }
  }
}

// The same faults in both languages: each message whole in one of them,
// the run-time errors with the window's German words in German.
TEST_F(CliTest, EveryMessageComesInTheRunsLanguage) {
  const std::string missing = data.path + "nirgends";
  struct Case {
    std::vector<std::string> args;
    std::string input, english, german;
  };
  const Case cases[] = {
      {{"list", "-d", missing}, "",
       "mervik: Error 76: Path not found or drive not ready (" + missing + "/: no data directory)\n",
       "mervik: Fehler 76: Suchweg existiert nicht bzw. Laufwerk nicht ansprechbar (" + missing +
           "/: kein Datenverzeichnis)\n"},
      {{"show", "-d", data.path, "11", "1"}, "",
       "mervik: unknown category '11' (categories are 1 to 10)\nTry 'mervik --help' for the commands.\n",
       "mervik: unbekannte Kategorie „11“ (die Kategorien sind 1 bis 10)\n„mervik --help“ zeigt die Befehle.\n"},
      {{"show", "-d", data.path, "2", "5"}, "", "mervik: no record 5 in category 2 (category 2 holds 2 records)\n",
       "mervik: kein Datensatz 5 in Kategorie 2 (Kategorie 2 enthält 2 Datensätze)\n"},
      {{"show", "-d", data.path, "3", "2"}, "", "mervik: no record 2 in category 3 (category 3 holds 1 record)\n",
       "mervik: kein Datensatz 2 in Kategorie 3 (Kategorie 3 enthält 1 Datensatz)\n"},
      {{"import", "-d", data.path, "-"}, " 12\nKaputt\nEOF\n 4\nGut\nEOF\n",
       "mervik: record 1 of the source is damaged and skipped\nmervik: 1 record imported\n",
       "mervik: Datenformatfehler ! im 1. Datensatz (er wird übersprungen)\nmervik: 1 Datensatz importiert\n"},
      {{"export", "-d", data.path, "-c", "2", "--format", "json", "/dev/null"}, "", "mervik: 2 records exported\n",
       "mervik: 2 Datensätze exportiert\n"},
      {{"add", "-d", data.path, "-c", "4", "Preis"}, "5 €\n",
       "mervik: line 1, column 3: \"€\" is stored as \"EUR\"\n", "mervik: Zeile 1, Spalte 3: „€“ wird als „EUR“ gespeichert\n"},
      {{"add", "-d", data.path, "-c", "4", "--cut", "Punkt"}, "Punkt ●\n",
       "mervik: line 1, column 7: \"●\" has no look-alike and is stored as \"?\"\n",
       "mervik: Zeile 1, Spalte 7: „●“ hat kein Ersatzzeichen und wird als „?“ gespeichert\n"},
      {{"import", "-d", data.path, "-"}, " 4\nPunkt ●\nEOF\n",
       "mervik: 1 character with no look-alike stored as \"?\", the first in record 1 (line 2 of the source)\n"
       "mervik: 1 record imported\n",
       "mervik: 1 Zeichen ohne Ersatzzeichen als „?“ gespeichert, die erste im Datensatz 1 (Zeile 2 der Quelle)\n"
       "mervik: 1 Datensatz importiert\n"},
      {{"edit", "-d", data.path, "3", "1"}, "Fußboden pflegen\n\n\nKernseife und Wasser\n",
       "mervik: record 1 of category 3 is unchanged\n", "mervik: Datensatz 1 der Kategorie 3 ist unverändert\n"},
      {{"search", "-d", data.path, "Kern seife"}, "", "mervik: searched for \"Kernseife\"\n",
       "mervik: gesucht wurde nach „Kernseife“\n"},
      {{"lsit"}, "", "mervik: unknown command 'lsit'; did you mean 'list'?\nTry 'mervik --help' for the commands.\n",
       "mervik: unbekannter Befehl „lsit“; meinten Sie „list“?\n„mervik --help“ zeigt die Befehle.\n"},
  };
  for (const Case& c : cases) {
    // With C.UTF-8 the list "fr:de:en" is ignored and English results; with de_DE.UTF-8 it is
    // read, fr is skipped and de chosen.
    for (bool german : {false, true}) {
      SCOPED_TRACE(c.args[0] + (german ? " in German" : " in English"));
      // The user's LANGUAGE does not mix a third language in.
      ScopedEnv all("LC_ALL", german ? "de_DE.UTF-8" : "C.UTF-8"), language("LANGUAGE", "fr:de:en");
      const CliRun run = Cli(c.args, c.input);
      EXPECT_EQ(run.err, german ? c.german : c.english);
    }
  }
  ScopedEnv german("LC_ALL", "de_DE.UTF-8");
  const std::string help = Cli({"help", "show"}).out;
  // rfind with position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(help.rfind("Aufruf: mervik show [-d VERZ] [--json] N R\n\n  Datensatz R der Kategorie N:", 0), 0u) << help;
  EXPECT_NE(help.find("\nOptionen:\n"), std::string::npos);
}

// The entries of a catalogue's text: each message id (its quoted pieces
// joined, as written) with its first translation.
std::map<std::string, std::string> PoEntries(const std::string& po) {
  std::map<std::string, std::string> entries;
  // Quoted text is appended to whatever into points at; null means it is dropped.
  std::string id, str, *into = nullptr;
  // Stores the finished entry and resets for the next. An empty id, such as a catalogue's header
  // has, is not stored; a repeated id keeps its last translation.
  auto done = [&] {
    if (!id.empty()) entries[id] = str;
    id.clear();
    str.clear();
    into = nullptr;
  };
  std::istringstream lines(po);
  for (std::string line; std::getline(lines, line);) {
    const size_t quote = line.find('"');
    // Takes what lies between the first and last quote, leaving escapes such as \" and \n as
    // written.
    const std::string piece = quote == std::string::npos ? "" : line.substr(quote + 1, line.rfind('"') - quote - 1);
    if (line.rfind("msgid ", 0) == 0) {
      done();
      into = &id;
    } else if (line.rfind("msgid_plural ", 0) == 0 || line.rfind("msgstr[1]", 0) == 0) {
      // Continuation lines of a plural are dropped too, until the next keyword. msgstr[1] must be
      // caught before the plain msgstr test, which it would also pass; msgstr[0] goes on to that
      // test.
      into = nullptr;
      continue;
    } else if (line.rfind("msgstr", 0) == 0) {
      into = &str;
    } else if (line.empty() || line[0] != '"') {
      // Comments and blank lines leave into alone.
      continue;
    }
    if (into) *into += piece;
  }
  // No further msgid follows the last entry to close it.
  done();
  return entries;
}

// The message ids of the sources, as xgettext finds them.
std::map<std::string, std::string> SourceMessages(std::string& why) {
  const std::string src = MERVIK_SOURCE_DIR;
  // A function that marks messages under another name must be added as a keyword here, or its
  // messages go unchecked. MsgN gives singular and plural; stderr is merged so that a failure can
  // be explained.
  const std::string command = "xgettext --language=C++ --from-code=UTF-8 --keyword=Tr --keyword=Msg --keyword=N_ "
                              "--keyword=MsgN:1,2 --omit-header -o - " + src + "/src/cli/*.cpp " + src +
                              "/app/main.cpp 2>&1";
  std::FILE* p = popen(command.c_str(), "r");
  std::string out;
  char block[4096];
  for (size_t n; p && (n = std::fread(block, 1, sizeof block, p)) > 0;) out.append(block, n);
  // Without xgettext the shell itself exits with an error, so that case ends here too, with the
  // shell's message in why.
  if (!p || pclose(p) != 0) {
    why = out;
    return {};
  }
  return PoEntries(out);
}

TEST(LanguageTest, BothCataloguesHoldEveryMessageOfTheSources) {
  std::string why;
  const std::map<std::string, std::string> ids = SourceMessages(why);
  // Skipping leaves the whole test, including the error texts at its end.
  if (ids.empty()) GTEST_SKIP() << "xgettext is needed: " << why;
  for (const char* language : {"de", "en"}) {
    SCOPED_TRACE(language);
    std::ifstream file(std::string(MERVIK_SOURCE_DIR) + "/po/" + language + ".po");
    std::stringstream po;
    po << file.rdbuf();
    const std::map<std::string, std::string> translated = PoEntries(po.str());
    for (const auto& [id, none] : ids) {
      // Both sides went through PoEntries, so differently wrapped ids still compare equal. An
      // entry with an empty translation counts as missing.
      const auto it = translated.find(id);
      EXPECT_TRUE(it != translated.end() && !it->second.empty()) << id;
    }
  }
  // The window's error texts have their English words.
  ScopedEnv english("LC_ALL", "C.UTF-8");
  // Must follow the change of LC_ALL, since Tr is called directly below and not through a run.
  ChooseLanguage();
  for (int number = 0; number < 100; ++number) {
    const char *first, *second;
    ErrorTexts(number, first, second);
    // A text in two parts is looked up as one id, joined by a blank; an empty second part adds
    // none.
    const std::string text = std::string(first) + (*second ? std::string(" ") + second : "");
    // An untranslated text comes back from Tr unchanged, which is what the check detects. This one
    // is English already, so it would fail without being at fault.
    if (text != "OUT OF MEMORY") {
      EXPECT_NE(std::string(Tr(text.c_str())), text) << number;
    }
  }
}

}  // namespace
