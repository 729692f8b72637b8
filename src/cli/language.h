// The language of the command line: one a run, German when the locale
// names German, English otherwise, from the gettext catalogues. The
// window's texts are German and do not come through here.
#pragma once
#include <initializer_list>
#include <string>

enum class Language { kEnglish, kGerman };

// In gettext's order: unless the locale (the first of LC_ALL, LC_MESSAGES
// and LANG that is set) is the plain C or POSIX one, the first of the
// languages LANGUAGE lists ("fr:de:en") that has messages here (de, en);
// else German when the locale names German (de, de_DE.UTF-8, de_AT, ...),
// else English.
Language LanguageOfEnvironment();

// Chooses the language of this run and finds its catalogue (the installed
// one, else the build's). The locale's own data need not exist: the
// messages are chosen by the language alone.
void ChooseLanguage();

// The environment variable the choice sets, put back as the user had it
// (in a child process, before it runs the user's editor).
void RestoreUserLanguage();

// The message in the run's language (the English text is the message id).
const char* Tr(const char* english);
// The same with %1, %2, ... replaced by the arguments.
std::string Msg(const char* english, std::initializer_list<std::string> args);
// The same for a count: the singular or plural form for n.
std::string MsgN(const char* one, const char* many, unsigned long n, std::initializer_list<std::string> args);
// Marks a message id for the catalogue where it is translated later.
constexpr const char* N_(const char* english) { return english; }
