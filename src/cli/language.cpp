// Catalogue lookup for the command line's messages.
#include "cli/language.h"

#include <libintl.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr const char* kDomain = "mervik";

// The user's LANGUAGE (nullopt: unset) and what the last choice set it to.
std::optional<std::string> g_user_language;
std::optional<std::string> g_chosen;  // set once a choice was made

bool NamesLanguage(const char* value, const char* language) {
  return std::strncmp(value, language, 2) == 0 && std::strchr("_.@", value[2]) != nullptr;
}
bool NamesGerman(const char* value) { return NamesLanguage(value, "de"); }

// What a choice sets LANGUAGE to: the closing colon (an empty entry, which
// gettext skips) tells it apart from a LANGUAGE the user set.
constexpr const char* kChosenGerman = "de:";
constexpr const char* kChosenEnglish = "en:";

// LANGUAGE as the user has it: a value a choice set stands for the one it replaced.
std::optional<std::string> UserLanguage() {
  const char* now = std::getenv("LANGUAGE");
  if (g_chosen && now && (std::strcmp(now, kChosenGerman) == 0 || std::strcmp(now, kChosenEnglish) == 0))
    return g_user_language;
  return now ? std::optional<std::string>(now) : std::nullopt;
}

// The plain locale, in which gettext ignores LANGUAGE.
bool PlainLocale(const char* value) {
  return std::strcmp(value, "C") == 0 || std::strcmp(value, "POSIX") == 0 || std::strncmp(value, "C.", 2) == 0;
}

bool HasCatalogue(const std::string& dir, const char* language) {
  struct stat st;
  const std::string mo = dir + "/" + language + "/LC_MESSAGES/" + kDomain + ".mo";
  return stat(mo.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Language LanguageOfEnvironment() {
  const char* locale = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  // gettext's order: the first language of LANGUAGE that has a catalogue,
  // unless the locale is the plain one; then the locale.
  const std::optional<std::string> list = UserLanguage();
  if (locale && !PlainLocale(locale) && list) {
    for (size_t at = 0; at <= list->size();) {
      size_t end = list->find(':', at);
      if (end == std::string::npos) end = list->size();
      const std::string entry = list->substr(at, end - at);
      if (NamesGerman(entry.c_str())) return Language::kGerman;
      if (NamesLanguage(entry.c_str(), "en")) return Language::kEnglish;
      at = end + 1;
    }
  }
  return locale && NamesGerman(locale) ? Language::kGerman : Language::kEnglish;
}

void ChooseLanguage() {
  g_user_language = UserLanguage();
  const bool german = LanguageOfEnvironment() == Language::kGerman;
  const char* language = german ? "de" : "en";
  // gettext ignores LANGUAGE in the plain "C" locale, and the user's own
  // locale may not be installed: C.UTF-8 always is.
  if (!std::setlocale(LC_MESSAGES, "C.UTF-8")) std::setlocale(LC_MESSAGES, "");
  g_chosen = german ? kChosenGerman : kChosenEnglish;
  setenv("LANGUAGE", g_chosen->c_str(), 1);
  const char* dir = MERVIK_LOCALE_DIR;
  if (!HasCatalogue(dir, language) && HasCatalogue(MERVIK_BUILD_LOCALE_DIR, language))
    dir = MERVIK_BUILD_LOCALE_DIR;
  bindtextdomain(kDomain, dir);
  bind_textdomain_codeset(kDomain, "UTF-8");
  // Setting the default domain again is gettext's sign that the
  // environment changed: translations of an earlier choice are forgotten.
  textdomain(textdomain(nullptr));
}

void RestoreUserLanguage() {
  if (!g_chosen) return;
  if (const std::optional<std::string> user = UserLanguage())
    setenv("LANGUAGE", user->c_str(), 1);
  else
    unsetenv("LANGUAGE");
}

const char* Tr(const char* english) { return dgettext(kDomain, english); }

namespace {

std::string Filled(const std::string& text, std::initializer_list<std::string> args) {
  const std::vector<std::string> values(args);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9' &&
        size_t(text[i + 1] - '1') < values.size()) {
      out += values[size_t(text[++i] - '1')];
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string Msg(const char* english, std::initializer_list<std::string> args) { return Filled(Tr(english), args); }

std::string MsgN(const char* one, const char* many, unsigned long n, std::initializer_list<std::string> args) {
  return Filled(dngettext(kDomain, one, many, n), args);
}
