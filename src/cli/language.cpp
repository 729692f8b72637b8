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

// The user's LANGUAGE before the first choice (nullopt: unset).
std::optional<std::optional<std::string>> g_user_language;

bool NamesGerman(const char* value) {
  return std::strncmp(value, "de", 2) == 0 && std::strchr("_.@", value[2]) != nullptr;
}

bool HasCatalogue(const std::string& dir, const char* language) {
  struct stat st;
  const std::string mo = dir + "/" + language + "/LC_MESSAGES/" + kDomain + ".mo";
  return stat(mo.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Language LanguageOfEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return NamesGerman(value) ? Language::kGerman : Language::kEnglish;
  }
  return Language::kEnglish;
}

void ChooseLanguage() {
  if (!g_user_language) {
    const char* user = std::getenv("LANGUAGE");
    g_user_language.emplace(user ? std::optional<std::string>(user) : std::nullopt);
  }
  const char* language = LanguageOfEnvironment() == Language::kGerman ? "de" : "en";
  // gettext ignores LANGUAGE in the plain "C" locale, and the user's own
  // locale may not be installed: C.UTF-8 always is.
  if (!std::setlocale(LC_MESSAGES, "C.UTF-8")) std::setlocale(LC_MESSAGES, "");
  setenv("LANGUAGE", language, 1);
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
  if (!g_user_language) return;
  if (*g_user_language)
    setenv("LANGUAGE", (*g_user_language)->c_str(), 1);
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
