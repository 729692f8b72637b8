/*
 * Finds per-user base directories from the environment and creates directory paths. Both lookups
 * return an empty string when nothing usable is found. MakeDirectories creates each missing level,
 * while MakeDefaultDirectory first decides whether the parents may be created at all, then hands
 * over to it with owner-only mode 0700.
 */
#include "base/dirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

// A relative value in the variable or in HOME counts as unset; unlike HomeDirectory, there is no
// fallback to the password database.
std::string XdgBaseDir(const char* variable, const char* home_default) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/" + home_default;
  return "";
}

bool MakeDirectories(const std::string& path, mode_t mode, std::string* why) {
  // Starting at 1 skips the root slash: "/a/b" makes "/a" at 2, then "/a/b" at 4.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
      if (why) *why = part + ": " + std::strerror(errno);
      return false;
    }
  }
  // EEXIST is also what mkdir reports for a plain file, so the finished path must prove to be a
  // directory.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (why) *why = path + ": " + std::strerror(S_ISDIR(st.st_mode) ? errno : ENOTDIR);
    return false;
  }
  return true;
}

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.empty() ? "/" : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithoutSlashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// The absolute value of an XDG base variable that `dir` lies in, "" when none.
std::string XdgBaseAbove(const std::string& dir) {
  for (const char* variable : {"XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    const char* value = std::getenv(variable);
    if (!value || value[0] != '/') continue;
    const std::string base = WithoutSlashes(value);
    // The added slash keeps "/data2" from counting as inside "/data".
    if (dir == base || dir.compare(0, base.size() + 1, base + "/") == 0) return base;
  }
  return "";
}

}  // namespace

bool MakeDefaultDirectory(const std::string& path, std::string* why) {
  const std::string dir = WithoutSlashes(path);
  // A base directory the user named is made as asked, parents and all.
  if (!XdgBaseAbove(dir).empty()) return MakeDirectories(path, 0700, why);
  const char* env = std::getenv("HOME");
  const std::string home = env && env[0] == '/' ? WithoutSlashes(env) : "";
  // With HOME set to "/", home is empty and every absolute path lies below it; IsDirectory reads
  // the empty base as "/".
  const bool below_home = env && env[0] == '/' && dir.compare(0, home.size() + 1, home + "/") == 0;
  const std::string base = below_home ? home : dir.substr(0, dir.rfind('/'));
  if (!IsDirectory(base)) {
    if (why) *why = (below_home ? "the home directory " : "the directory ") + (base.empty() ? "/" : base) +
                    " does not exist";
    return false;
  }
  return MakeDirectories(path, 0700, why);
}
