// Pages of records and the editor that changes them.
#include "cli/page.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "cli/language.h"
#include "text/cp437.h"

namespace {

std::string Trimmed(std::string text) {
  // For an all-blank or empty text the search gives npos, and npos + 1 wraps to 0, so everything
  // is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Zero bytes turn into blanks before the trim, so trailing ones are cut as well.
std::string FieldText(std::string field) {
  for (char& c : field)
    if (c == '\0') c = ' ';
  return Trimmed(Cp437ToUtf8(field));
}

void DropBlankEnd(std::vector<std::string>& lines) {
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
}

bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0;;) {
    const size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty entry, as in "/bin::/usr/bin", means the current directory.
    if (dir.empty()) dir = '.';
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) return false;
    start = colon + 1;
  }
}

}  // namespace

Page PageOfRecord(const RecordText& rec) {
  Page page{FieldText(rec.keyword), {}};
  // The record counts its lines from 1, the page from 0: rec.lines[1] becomes page.lines[0].
  for (int i = 1; i <= kLines; ++i) page.lines.push_back(FieldText(rec.lines[i]));
  DropBlankEnd(page.lines);
  return page;
}

std::string PageText(const Page& page) {
  std::string text = page.keyword + "\n";
  // Pads with empty lines up to kLines; page lines beyond that are not written.
  for (int i = 0; i < kLines; ++i) text += (size_t(i) < page.lines.size() ? page.lines[i] : "") + "\n";
  return text;
}

Page ReadPage(std::FILE* in) {
  constexpr size_t kMostLines = 1 + kLines + 64;
  std::vector<std::string> lines;
  std::string line;
  // True while a line has begun without its LF: "a" and "a\n" both give one line, and a final LF
  // adds no empty one.
  bool open = false;
  auto take = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = Trimmed(line);
    if (lines.size() < kMostLines) lines.push_back(line);
    line.clear();
    open = false;
  };
  for (int ch; (ch = std::fgetc(in)) != EOF;) {
    if (ch == '\n') {
      take();
      continue;
    }
    open = true;
    // Bytes over the limit are read but dropped, so the next line still starts after its LF.
    if (line.size() < kPageLineBytes) line += char(ch);
  }
  if (open) take();
  Page page;
  if (!lines.empty()) {
    page.keyword = lines.front();
    page.lines.assign(lines.begin() + 1, lines.end());
  }
  DropBlankEnd(page.lines);
  return page;
}

std::string ChosenEditor() {
  for (const char* name : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return OnPath("editor") ? "editor" : "vi";
}

int RunEditor(const std::string& editor, const std::string& file) {
  // As system() does: the terminal's Ctrl+C and Ctrl+\ are the editor's.
  struct sigaction ignore {}, old_int {}, old_quit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Ignored before the fork, so that no Ctrl+C can end this process while the editor runs.
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  const std::string command = editor + " \"$1\"";
  const pid_t pid = fork();
  if (pid == 0) {
    // Ignored signals stay ignored across exec, so the child puts the old handling back first.
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    RestoreUserLanguage();
    // The second "sh" is the shell's $0, which makes the file $1; an editor of "vi -R" still
    // splits into command and option.
    execl("/bin/sh", "sh", "-c", command.c_str(), "sh", file.c_str(), static_cast<char*>(nullptr));
    // Reached only if exec fails; _exit leaves the stdio buffers copied from the parent unflushed.
    _exit(127);
  }
  int status = 0;
  int result = -1;
  if (pid > 0) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An editor ended by SIGTERM (15) gives 143.
    result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return result;
}
