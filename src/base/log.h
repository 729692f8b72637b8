// The program's log: one line per error, with the time and the error
// number, for the user who asks what went wrong. Nothing is shown on screen.
// The file is $XDG_STATE_HOME/mervik/mervik.log (an absolute
// XDG_STATE_HOME), else $HOME/.local/state/mervik/mervik.log; a log that
// cannot be written is ignored.
#pragma once
#include <string>
#include <string_view>

// The log file's path; "" when neither variable gives one.
std::string LogPath();

// Appends "<time> error <number> <context>: <detail>". Control characters of
// context and detail are written as \xNN, so each entry stays one line.
// Never throws.
void LogError(int number, std::string_view context, std::string_view detail) noexcept;

// Inside a catch block that drops its error (a best-effort step): logs the
// error being handled (RunError with its number and detail, bad_alloc as 7,
// anything else as 0) with `where` it was dropped. Never throws.
void LogCaught(std::string_view where) noexcept;
