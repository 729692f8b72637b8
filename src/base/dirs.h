// Directories of the desktop's conventions, and making them.
#pragma once
#include <sys/types.h>

#include <string>

// The user's home directory as shown (the window's title): $HOME, else the
// password database's; "" when neither gives one.
std::string HomeDirectory();

// A base directory of the desktop's conventions without closing "/": the
// variable's value when it is absolute (a relative one is invalid and
// ignored), else $HOME (when absolute) + "/" + home_default; "" when
// neither gives one.
std::string XdgBaseDir(const char* variable, const char* home_default);

// Makes `path` and every missing directory above it with `mode`. True when
// `path` is a directory afterwards; else false, and `why` (when given) says
// which part failed and how.
bool MakeDirectories(const std::string& path, mode_t mode, std::string* why = nullptr);

// Makes a default directory `path` (the data directory, the log's; 0700)
// with its missing parents. Inside an absolute $XDG_DATA_HOME or
// $XDG_STATE_HOME it is made whatever is missing, as the desktop's
// convention asks; otherwise only below a home directory that exists (a
// home that is not there is not made up: false, and `why` says so), or,
// outside the home, where its parent exists.
bool MakeDefaultDirectory(const std::string& path, std::string* why);
