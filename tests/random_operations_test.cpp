// Seeded random sequences of the program's writing and reading operations,
// through the engines (random_operations_child), the command line (mervik)
// and the scripted window (mervik-replay), checked after every step against
// a model of every file of the data directory and of the export directory.
// Half of the writing steps are disturbed by one of the families named in
// MERVIK_SOAK_FAULTS (kill, fail, neighbour, power; see Family): killed as
// they enter a randomly chosen write, flush, rename, truncation or removal,
// a call made to fail, a neighbour's process or files, a power cut. After a
// kill, a failing call or a power cut the program is started again (it
// applies or sets aside its notes) and the files must equal the model
// before or after the step (an import stopped by an error keeps the first
// records of its source, and its error names the first one that did not
// stay).
//
// MERVIK_SOAK_SECONDS: how long to run (60 by default). MERVIK_SOAK_SEED:
// run that one session again. Every session prints its seed.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dos/directory.h"
#include "harness.h"
#include "mounts.h"
#include "store/trash.h"
#include "strace_inject.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKw = 60, kLine = 78, kLinesPerRecord = 17, kText = kLine * kLinesPerRecord;
constexpr int kUsed = 4;  // categories 1..kUsed take the records (imports may bring category 10)

const std::string kMervik = MERVIK_BINARY_DIR "/mervik";
const std::string kReplay = MERVIK_BINARY_DIR "/mervik-replay";
const std::string kChild = MERVIK_BINARY_DIR "/tests/random_operations_child";

const char* const kStems[11] = {"",      "KTLGA", "KTLGB", "KTLGC", "KTLGD", "KTLGE",
                                "KTLGF", "KTLGG", "KTLGH", "KTLGI", "KTLGJ"};
// The titles a data directory without a title file has (code page 437).
const char* const kTitles[11] = {"",           "Backen & Kochen", "Haus & Garten",    "Haushalt",
                                 "Pflanzen",   "Textilien",       "Hobby & Freizeit", "----------",
                                 "----------", "----------",      "Notizen"};

// ---- code page 437 of the few letters the records use ------------------------

struct Letter {
  char cp;
  const char* utf8;
  char upper;
};
const Letter kUmlauts[] = {{'\x84', "ä", '\x8e'}, {'\x94', "ö", '\x99'}, {'\x81', "ü", '\x9a'},
                           {'\x8e', "Ä", '\x8e'}, {'\x99', "Ö", '\x99'}, {'\x9a', "Ü", '\x9a'}};

std::string Utf8(const std::string& cp) {
  std::string out;
  for (char ch : cp) {
    const Letter* l =
        std::find_if(std::begin(kUmlauts), std::end(kUmlauts), [&](const Letter& x) { return x.cp == ch; });
    if (l != std::end(kUmlauts))
      out += l->utf8;
    else
      out += ch == '\0' ? ' ' : ch;
  }
  return out;
}

char Upper(char ch) {
  if (ch >= 'a' && ch <= 'z') return char(ch - 'a' + 'A');
  for (const Letter& l : kUmlauts)
    if (l.cp == ch) return l.upper;
  return ch;
}
std::string Upper(std::string s) {
  for (char& ch : s) ch = Upper(ch);
  return s;
}

std::string Fit(std::string s, size_t width, char fill = ' ') {
  s.resize(width, fill);
  return s;
}
std::string RStrip(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}
// Blanks as the screen cells give them back: byte 0.
std::string Cells(std::string s, size_t width) {
  std::replace(s.begin(), s.end(), ' ', '\0');
  return Fit(s, width, '\0');
}

// ---- the model ---------------------------------------------------------------

struct Rec {
  std::string kw, text;  // 60 and 1326 bytes
  std::string Line(int i) const { return text.substr(size_t(i - 1) * kLine, kLine); }
};

struct Hit {
  std::string title, kw;
  long record;
  int category;
};
struct Memo {
  std::string term;
  std::vector<Hit> hits;
};

// A record kept in the trash, as a canonical line (the trash's ids, times
// and tickets are its own).
std::string TrashLine(int c, long n, TrashReason reason, const std::string& kw, const std::string& text) {
  return std::to_string(c) + "/" + std::to_string(n) + (reason == TrashReason::kDelete ? " delete " : " change ") +
         kw + text + "\n";
}

// Every file of the data directory, as records and values.
struct Model {
  std::vector<Rec> cats[11];
  std::string trash;  // TrashLine of each entry, oldest first
  bool kw_file[11] = {}, text_file[11] = {};       // the category's files exist
  std::optional<Memo> memos[16];                   // 1..10 and 15 (O.tmp)
  std::optional<std::vector<std::string>> titles;  // mertitel.dat
  int last_use = 0;  // working.tmp: 0 none, 1 written by a first run (no start), 2 complete

  std::string Title(int c) const { return titles ? (*titles)[size_t(c - 1)] : kTitles[c]; }
  long Count(int c) const { return long(cats[c].size()); }
  void Append(int c, const Rec& r) {
    cats[c].push_back(r);
    kw_file[c] = text_file[c] = true;
  }
};

std::string MemoBytes(const Memo& m) {
  auto quoted = [](std::string s) {
    for (char& ch : s)
      if (ch == '\r' || ch == '\n' || ch == 26) ch = ' ';
    return "\"" + s + "\"\r\n";
  };
  std::string out = quoted(m.term) + std::to_string(m.hits.size()) + "\r\n";
  for (const Hit& h : m.hits)
    out += quoted(h.title) + std::to_string(h.record) + "\r\n" + quoted(h.kw) + std::to_string(h.category) + "\r\n" +
           std::to_string(h.record) + "\r\n";
  return out;
}

const std::string kFirstUse = "\x01 first run", kLaterUse = "\x01 later run";

// working.tmp as a run writes it at its end: the date and time it started
// (none on a first run), then the time it ended, each quoted, CR LF.
bool LastUseFits(const std::string& bytes, const std::string& marker) {
  static const std::regex first("\"\"\r\n\"\"\r\n\"[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\"\r\n");
  static const std::regex later(
      "\"[01][0-9]-[0-3][0-9]-[0-9]{4}\"\r\n\"[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\"\r\n\"[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"
      "\"\r\n");
  return std::regex_match(bytes, marker == kFirstUse ? first : later);
}

std::map<std::string, std::string> DataFiles(const Model& m) {
  std::map<std::string, std::string> f;
  for (int c = 1; c <= 10; ++c) {
    std::string k, t;
    for (const Rec& r : m.cats[c]) k += r.kw, t += r.text;
    if (m.kw_file[c]) f[std::string(kStems[c]) + "S.mer"] = k;
    if (m.text_file[c]) f[std::string(kStems[c]) + "T.mer"] = t;
  }
  for (int s = 1; s <= 15; ++s)
    if (m.memos[s]) f[std::string(1, char(64 + s)) + ".tmp"] = MemoBytes(*m.memos[s]);
  if (!m.trash.empty()) f[kTrashName] = m.trash;
  // Its times are the clock's: the form is checked (LastUseFits).
  if (m.last_use) f["working.tmp"] = m.last_use == 1 ? kFirstUse : kLaterUse;
  if (m.titles) {
    std::string t;
    for (const std::string& line : *m.titles) t += line + "\r\n";
    f["mertitel.dat"] = t;
  }
  return f;
}

// The plain-text format of one record.
std::string TextRecord(int c, const Rec& r) {
  auto blanked = [](std::string s) {
    for (char& ch : s)
      if (ch == 0 || ch == 10 || ch == 13 || ch == 26) ch = ' ';
    return s;
  };
  std::string out = " " + std::to_string(c) + "\r\n" + blanked(r.kw) + "\r\n";
  int k = 0;
  for (int i = 1; i <= kLinesPerRecord; ++i)
    if (RStrip(blanked(r.Line(i))) != "") k = i;
  for (int i = 1; i <= k; ++i) out += blanked(r.Line(i)) + "\r\n";
  return out + "EOF\r\n";
}

// The folded terms of a search input: one, or two joined by "+".
std::vector<std::string> SearchTerms(const std::string& input) {
  std::string compact;
  for (char ch : input)
    if (ch != ' ' && ch != '\0') compact += Upper(ch);
  if (compact.size() >= 3 && compact.find('+') != std::string::npos) {
    const size_t plus = compact.find('+');
    return {compact.substr(0, plus), compact.substr(plus + 1)};
  }
  return {compact};
}

// The first of lines 1..15 that holds a term (0: none), as the command
// line's search shows beside a hit.
int FirstMatchingLine(const Rec& rec, const std::string& input) {
  for (int i = 1; i <= 15; ++i)
    for (const std::string& t : SearchTerms(input))
      if (Upper(rec.Line(i)).find(t) != std::string::npos) return i;
  return 0;
}

// The records a search of `input` finds in scope 1..10 or 15.
std::vector<Hit> Search(const Model& m, int scope, const std::string& input) {
  const std::vector<std::string> terms = SearchTerms(input);
  std::vector<Hit> hits;
  for (int c = 1; c <= 10; ++c) {
    if (scope != 15 && scope != c) continue;
    for (size_t r = 0; r < m.cats[c].size(); ++r) {
      const Rec& rec = m.cats[c][r];
      const std::string kw = Upper(rec.kw), text = Upper(rec.text.substr(0, 15 * kLine));
      bool all = true;
      for (const std::string& t : terms)
        all = all && (kw.find(t) != std::string::npos || text.find(t) != std::string::npos);
      if (all) hits.push_back({m.Title(c), rec.kw, long(r + 1), c});
    }
  }
  return hits;
}

// Record `n` of category c deleted, the memo files following it.
void Delete(Model& m, int c, long n) {
  const Rec& gone = m.cats[c][size_t(n - 1)];
  m.trash += TrashLine(c, n, TrashReason::kDelete, gone.kw, gone.text);
  m.cats[c].erase(m.cats[c].begin() + (n - 1));
  for (auto& memo : m.memos) {
    if (!memo) continue;
    std::vector<Hit> kept;
    for (Hit h : memo->hits) {
      if (h.category == c && h.record == n) continue;
      if (h.category == c && h.record > n) --h.record;
      kept.push_back(h);
    }
    memo->hits = kept;
  }
}

// ---- running the program -----------------------------------------------------

// The other user of the machine, for the neighbour's processes (when root).
constexpr uid_t kOtherUser = 65534;

// How a run is disturbed: killed as it enters the k-th `call`, the k-th
// `call` made to fail with `error`, or the process stopped (SIGSTOP) right
// after the k-th `call` for a look at its files.
struct Fault {
  enum Kind { kNone, kKill, kFail, kFreeze } kind = kNone;
  std::string call;
  int at = 0;
  std::string error;  // kFail: ENOSPC or EIO
};

struct RunOptions {
  Fault fault;
  std::vector<std::string> dirs;  // the session's directories: calls on files there are the program's own
  bool other_user = false;        // run as kOtherUser
  int out_fd = -1;                // standard output to this descriptor instead of out.txt
  int seconds = 90;               // then the run is taken as hung and killed
  // kFreeze: called while the process stands still (its pid); then it goes
  // on (true) or is killed where it stands (false).
  std::function<bool(pid_t)> while_frozen;
};

struct Ran {
  bool killed = false;  // by SIGKILL (the tracer's, or at a power cut)
  bool hung = false;    // still running when its time was up
  bool frozen = false;  // kFreeze: it stopped at the call
  int status = -1;      // exit status when it ended by itself
  std::string out, err;
  std::map<std::string, int> calls;                  // traced calls by name (runs not killed)
  std::map<std::string, std::vector<int>> on_files;  // by name, the numbers of those on the session's files
  std::string injected;                              // kFail: the traced line of the call that failed
  std::string before_injected;                       // ... and of the last call before it other than an open
  bool injected_on_files = false;                    // ... and it was on the session's files
};

const char* const kWriteCalls[] = {"write",    "pwrite64",  "writev",    "pwritev", "fsync",    "fdatasync", "rename",
                                   "renameat", "renameat2", "ftruncate", "unlink",  "unlinkat", "fallocate", "openat"};
std::string CallSet() {
  std::string s;
  for (const char* c : kWriteCalls) s += std::string(s.empty() ? "" : ",") + c;
  return s;
}

// Whether a traced call (strace -y) works on a file of `dirs`: by the
// descriptor's path, the path named (relative to its directory descriptor)
// or the locked directory's /proc/self/fd/N/.
bool OnSessionFiles(const std::string& line, const std::vector<std::string>& dirs) {
  const size_t open = line.find('(');
  if (open == std::string::npos) return false;
  std::string args = line.substr(open + 1);
  auto in_dirs = [&](const std::string& path) {
    if (path.starts_with("/proc/self/fd/")) return true;
    for (std::string d : dirs) {
      if (d.ends_with('/')) d.pop_back();
      if (path == d || path.starts_with(d + "/")) return true;
    }
    return false;
  };
  auto decorated = [](const std::string& s) {  // "3</a/b>" or "AT_FDCWD</a>": the path
    const size_t lt = s.find('<'), gt = s.find(">,");
    if (lt == std::string::npos) return std::string();
    return s.substr(lt + 1, (gt == std::string::npos ? s.find('>') : gt) - lt - 1);
  };
  auto quoted = [](const std::string& s) {
    const size_t q = s.find('"');
    return q == std::string::npos ? std::string() : s.substr(q + 1, s.find('"', q + 1) - q - 1);
  };
  if (args.starts_with("\"")) {  // unlink("path"), rename("from", ...)
    const std::string p = quoted(args);
    return p.starts_with("/") ? in_dirs(p) : true;  // relative: the data directory is the working one
  }
  const std::string dir = decorated(args.substr(0, args.find(", ")));
  const std::string name = args.find(", \"") != std::string::npos ? quoted(args) : "";
  if (name.empty()) return in_dirs(dir);  // write(3</path>, ...), fsync(...)
  return name.starts_with("/") ? in_dirs(name) : in_dirs(dir);
}

// The process strace started (its only child), 0 when none (yet).
pid_t TraceeOf(pid_t tracer) {
  std::istringstream in(ReadBytes("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children"));
  pid_t p = 0;
  in >> p;
  return p;
}

// Waits until pid ends or `until` passes; true when it ended (status set).
bool WaitFor(pid_t pid, int& status, std::chrono::steady_clock::time_point until,
             const std::function<bool()>& also = {}) {
  for (;;) {
    const pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) return true;
    if (also && also()) return false;
    if (std::chrono::steady_clock::now() >= until) return false;
    usleep(2000);
  }
}

// The boot id the session's programs see once its machine started again
// after a power cut: a file bind-mounted over the kernel's, in a mount
// namespace of each program's own ("": the machine's own boot).
std::string g_boot_id;

// In a child before its exec: the kernel's boot id replaced by g_boot_id's.
bool SeeTheSessionsBoot() {
  return g_boot_id.empty() ||
         (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
          mount(g_boot_id.c_str(), "/proc/sys/kernel/random/boot_id", nullptr, MS_BIND, nullptr) == 0);
}

// Runs argv in cwd with standard input from `in` (a file, or none), under
// strace: counting the writing calls and noting which work on the session's
// files, or disturbed as `o.fault` says.
Ran Run(const std::vector<std::string>& argv, const std::string& cwd, const std::string& work, const std::string& in,
        const RunOptions& o = {}) {
  const Fault& f = o.fault;
  const std::string trace = work + "trace.txt";
  std::vector<std::string> full = {"strace", "-y", "-o", trace, "-e", "trace=" + CallSet()};
  if (f.kind == Fault::kKill)
    full = {"strace", "-o", "/dev/null", "-e", "trace=" + f.call,
            "-e", "inject=" + f.call + ":signal=SIGKILL:when=" + std::to_string(f.at)};
  else if (f.kind == Fault::kFail)
    full.insert(full.end(), {"-e", "inject=" + f.call + ":error=" + f.error + ":when=" + std::to_string(f.at)});
  else if (f.kind == Fault::kFreeze)
    full.insert(full.end(), {"-e", "inject=" + f.call + ":signal=SIGSTOP:when=" + std::to_string(f.at)});
  full.insert(full.end(), argv.begin(), argv.end());
  WriteBytes(trace, "");
  if (o.other_user) chown(trace.c_str(), kOtherUser, kOtherUser);  // strace writes it as that user
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    const std::string home = o.other_user ? work + "other/" : work;
    setenv("XDG_STATE_HOME", (home + "state").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "share").c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    // LeakSanitizer cannot work under strace; the commands' leaks are
    // checked by the tests that run them untraced.
    setenv("ASAN_OPTIONS", xvfb::AsanOptionsWith("detect_leaks=0").c_str(), 1);
    const int input = open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
    const int out = o.out_fd >= 0 ? o.out_fd : open((work + "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((work + "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(input, 0), dup2(out, 1), dup2(err, 2);
    if (!SeeTheSessionsBoot()) _exit(124);
    if (o.other_user && (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0)) _exit(125);
    std::vector<char*> args;
    for (const std::string& a : full) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  setpgid(pid, pid);
  int status = 0;
  Ran r;
  // The program killed where it stands and reaped by its tracer (an orphan
  // nobody reaps would look alive to the next run); the tracer killed too
  // when it does not end then.
  auto end_it = [&] {
    if (const pid_t tracee = TraceeOf(pid)) kill(tracee, SIGKILL);
    if (!WaitFor(pid, status, std::chrono::steady_clock::now() + std::chrono::seconds(10))) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  };
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(o.seconds);
  auto stopped = [&] { return ReadBytes(trace).find("--- stopped by SIGSTOP ---") != std::string::npos; };
  bool ended = WaitFor(pid, status, until, f.kind == Fault::kFreeze ? std::function<bool()>(stopped) : nullptr);
  if (!ended && f.kind == Fault::kFreeze && stopped()) {
    r.frozen = true;
    const pid_t tracee = TraceeOf(pid);
    if (tracee && o.while_frozen && o.while_frozen(tracee)) {
      kill(tracee, SIGCONT);
      until = std::chrono::steady_clock::now() + std::chrono::seconds(o.seconds);
      ended = WaitFor(pid, status, until);
    } else {
      end_it();
      ended = true;
      r.killed = true;
    }
  }
  if (!ended) {
    r.hung = true;
    end_it();
  }
  // What the traced program did: strace ends with its status or signal.
  const std::string text = ReadBytes(trace);
  if (f.kind == Fault::kKill) r.killed = r.killed || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  if (text.find("+++ killed by SIGKILL") != std::string::npos) r.killed = true;
  r.status = r.killed || r.hung ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = o.out_fd >= 0 ? "" : ReadBytes(work + "out.txt");
  r.err = ReadBytes(work + "err.txt");
  if (f.kind != Fault::kKill) {
    std::string last;  // the last call other than an open
    for (size_t at = 0; at < text.size();) {
      const size_t paren = text.find('(', at), end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      if (paren < end && !line.starts_with("---") && !line.starts_with("+++")) {
        const std::string name = text.substr(at, paren - at);
        const int n = ++r.calls[name];
        const bool ours = OnSessionFiles(line, o.dirs);
        if (ours) r.on_files[name].push_back(n);
        if (line.find("(INJECTED)") != std::string::npos && f.kind == Fault::kFail)
          r.injected = line, r.injected_on_files = ours, r.before_injected = last;
        if (name != "openat") last = line;
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return r;
}

// Every regular file of a directory (none when it does not exist).
std::map<std::string, std::string> FilesIn(const std::string& dir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::directory_iterator(dir))
    files[e.path().filename().string()] = e.is_regular_file() ? ReadBytes(e.path().string()) : "(not a file)";
  // The lock file is locked, never written: as long as it stays empty it is
  // no file of the model.
  if (auto lock = files.find(kLockFileName); lock != files.end() && lock->second.empty()) files.erase(lock);
  if (auto trash = files.find(kTrashName); trash != files.end()) {
    std::vector<TrashEntry> kept = ReadTrash(dir, int64_t(time(nullptr)));
    trash->second.clear();
    for (auto e = kept.rbegin(); e != kept.rend(); ++e) {
      std::string text;
      for (int i = 1; i <= kLinesPerRecord; ++i) text += e->rec.lines[i];
      trash->second += TrashLine(e->category, long(e->record), e->reason, e->rec.keyword, text);
    }
    // A trash killed before its first entry was whole keeps none: no file of the model.
    if (kept.empty()) files.erase(trash);
  }
  return files;
}

// What differs between the files on disk and the model's, "" when nothing.
std::string Differences(const std::map<std::string, std::string>& disk,
                        const std::map<std::string, std::string>& want) {
  std::string why;
  for (const auto& [name, bytes] : want) {
    auto it = disk.find(name);
    if (it == disk.end())
      why += name + " missing; ";
    else if (bytes.starts_with('\x01')) {
      if (!LastUseFits(it->second, bytes)) why += name + " is not as a" + bytes.substr(1) + " writes it; ";
    } else if (it->second != bytes) {
      size_t at = 0;
      while (at < bytes.size() && at < it->second.size() && bytes[at] == it->second[at]) ++at;
      why += name + " differs at byte " + std::to_string(at) + " (" + std::to_string(it->second.size()) +
             " bytes, model " + std::to_string(bytes.size()) + "); ";
    }
  }
  for (const auto& [name, bytes] : disk)
    if (!want.count(name)) why += name + " not in the model (" + std::to_string(bytes.size()) + " bytes); ";
  return why;
}

// ---- the steps ----------------------------------------------------------------

enum Channel { kEngine, kCli, kWindow };
const char* const kChannelNames[] = {"engine", "cli", "window"};

// One step: how to run it and what the directories must hold afterwards.
struct Step {
  std::string what;  // for the report
  Channel channel = kEngine;
  std::vector<std::string> argv;  // the command, run in the data directory
  std::string in;                 // standard input file, or ""
  bool writes = true;
  int want_status = 0;
  std::vector<Model> outcomes;                       // after a kill any of these; the last one when the step finished
  std::vector<Model> partial;                        // an import stopped by an error: the source's first records
  std::vector<std::string> stops;                    // an import: how its error names each stored record
  int category = 0;                                  // the category whose files the step writes (0: several or none)
  std::map<std::string, std::string> exports_after;  // the export directory after the step
  std::set<std::string> added_to;                    // export targets the step adds to (they keep their old bytes)
  std::set<std::string> replaced;                    // export targets replaced only once the new one is whole
  std::string expect_out;                            // reading steps: the standard output
  bool check_out = false;
};

class Session {
 public:
  // The data directory is `data`, else root + "data/".
  Session(uint64_t seed, const std::string& root, const std::string& data = "")
      : rng_(seed),
        data_(data.empty() ? root + "data/" : data),
        exports_(root + "exports/"),
        sources_(root + "sources/"),
        work_(root + "work/") {
    for (const std::string& d : {data_, exports_, sources_, work_}) fs::create_directories(d);
  }

  Step Next() {
    for (;;) {
      const int pick = int(rng_() % 100);
      std::optional<Step> s;
      if (pick < 22)
        s = Add();
      else if (pick < 32)
        s = Change();
      else if (pick < 42)
        s = DeleteOne();
      else if (pick < 52)
        s = ImportText();
      else if (pick < 58)
        s = ImportOwn();
      else if (pick < 70)
        s = ExportText();
      else if (pick < 76)
        s = ExportOwn();
      else if (pick < 86)
        s = SearchWithMemo();
      else if (pick < 89)
        s = SaveTitles();
      else if (pick < 91)
        s = ExportOntoOwnFile();
      else
        s = Read();
      if (s) return *s;
    }
  }

  Model model;
  std::map<std::string, std::string> exports;  // the export directory's files
  std::mt19937_64 rng_;
  const std::string data_, exports_, sources_, work_;

 private:
  int R(int n) { return int(rng_() % uint64_t(n)); }
  Channel Pick(bool engine, bool cli, bool window) {
    for (;;) {
      const Channel c = Channel(R(3));
      if ((c == kEngine && engine) || (c == kCli && cli) || (c == kWindow && window)) return c;
    }
  }
  std::string File(const std::string& name, const std::string& bytes) {
    WriteBytes(work_ + name, bytes);
    return work_ + name;
  }
  int AnyCategory() { return 1 + R(kUsed); }
  // A category with records, or 0.
  int FilledCategory() {
    std::vector<int> filled;
    for (int c = 1; c <= kUsed; ++c)
      if (!model.cats[c].empty()) filled.push_back(c);
    return filled.empty() ? 0 : filled[size_t(R(int(filled.size())))];
  }

  std::string Word() {
    static const char* const kWords[] = {"Apfel",
                                         "Kuchen",
                                         "Brot",
                                         "K\x84se",
                                         "Quark",
                                         "Garten",
                                         "Beet",
                                         "Rose",
                                         "Tomate",
                                         "\x99l",
                                         "\x9a"
                                         "bung",
                                         "Essig",
                                         "Salz",
                                         "Zucker",
                                         "Mehl",
                                         "Eier",
                                         "Fenster",
                                         "T\x81r",
                                         "m\x94hre",
                                         "Gr\x81n"};
    return kWords[R(int(std::size(kWords)))];
  }
  std::string Words(size_t max) {
    std::string s = Word();
    for (int n = R(6); n > 0; --n) {
      const std::string w = Word();
      if (s.size() + 1 + w.size() > max) break;
      s += " " + w;
    }
    return s;
  }
  std::string Tag() { return "#" + std::to_string(++tag_); }

  // A record as the engines or the command line take it.
  Rec RandomRec(char fill) {
    Rec r;
    r.kw = Fit(Words(50) + " " + Tag(), kKw, fill);
    for (int i = 1, n = R(kLinesPerRecord + 1); i <= kLinesPerRecord; ++i)
      r.text += Fit(i <= n && R(4) ? std::string(size_t(R(3)), ' ') + Words(70) : "", kLine, fill);
    return r;
  }
  static std::string RecBytes(const Rec& r) { return r.kw + r.text; }

  Step Base(const std::string& what, Channel ch) {
    Step s;
    s.what = std::string(kChannelNames[ch]) + " " + what;
    s.channel = ch;
    s.outcomes = {model};
    s.exports_after = exports;
    return s;
  }
  std::vector<std::string> ChildArgs(std::vector<std::string> args) {
    args.insert(args.begin(), {kChild});
    return args;
  }
  std::vector<std::string> ScriptArgs(const std::string& script) { return {kReplay, File("script.txt", script)}; }
  static std::string Rights(long n) {
    std::string s;
    for (long i = 1; i < n; ++i) s += "key Right\n";
    return s;
  }
  static std::string Downs(int n) {
    std::string s;
    for (int i = 1; i < n; ++i) s += "key Down\n";
    return s;
  }

  std::optional<Step> Add() {
    const Channel ch = Pick(true, true, true);
    const int c = AnyCategory();
    Step s = Base("add to " + std::to_string(c), ch);
    s.category = c;
    Model after = model;
    if (ch == kEngine) {
      const Rec r = RandomRec(R(2) ? ' ' : '\0');
      s.argv = ChildArgs({"add", data_, std::to_string(c), File("rec.bin", RecBytes(r))});
      after.Append(c, r);
    } else if (ch == kCli) {
      Rec r;
      const std::string kw = Words(48) + " " + Tag();
      r.kw = Fit(kw, kKw);
      std::string in;
      // Now and then one line too many: an error, and nothing is stored.
      const int n = R(12) ? R(kLinesPerRecord + 1) : kLinesPerRecord + 1;
      int used = 0;           // lines up to the last that is not blank
      bool too_long = false;  // a line over 78 characters (tabs expanded): refused, not cut
      for (int i = 1; i <= n; ++i) {
        std::string typed = R(5) ? Words(70) : "", line;
        // A tab is a blank up to the next multiple of 8.
        if (!typed.empty() && R(4) == 0) typed.insert(size_t(R(int(typed.size()))), "\t");
        for (char ch : typed) line += ch == '\t' ? std::string(8 - line.size() % 8, ' ') : std::string(1, ch);
        in += Utf8(typed) + "\n";
        if (!RStrip(line).empty()) used = i;
        too_long = too_long || RStrip(line).size() > size_t(kLine);
        r.text += Fit(line.substr(0, std::min<size_t>(line.size(), kLine)), kLine);
      }
      r.text = Fit(r.text, kText);
      s.in = File("stdin.txt", in);
      s.argv = {kMervik, "add", "-d", data_, "-c", std::to_string(c), "--", Utf8(kw)};
      if (used > kLinesPerRecord || too_long)
        s.want_status = 2;
      else
        after.Append(c, r);
    } else {
      const std::string kw = Words(48) + " " + Tag();
      std::vector<std::string> lines;
      for (int n = R(4); n > 0; --n) lines.push_back(Words(60));
      std::string script = "key n\ntype " + Utf8(kw) + "\nkey Tab\n";
      Rec r;
      r.kw = Cells(kw, kKw);
      for (size_t i = 0; i < lines.size(); ++i) {
        script += std::string(i ? "key Enter\n" : "") + "type " + Utf8(lines[i]) + "\n";
        r.text += Cells(lines[i], kLine);
      }
      r.text = Fit(r.text, kText, '\0');
      script += "key Alt+U\n" + Downs(c) + "key Enter\n";
      s.argv = ScriptArgs(script);
      after.Append(c, r);
    }
    s.outcomes.push_back(after);
    return s;
  }

  // Now and then a window step ends with the program's end (`close` for a
  // box still open, Esc back to the main menu and Esc there), which writes
  // working.tmp.
  void MaybeQuit(Step& s, const std::string& close = "") {
    if (s.channel != kWindow || R(3) != 0) return;
    WriteBytes(s.argv[1], ReadBytes(s.argv[1]) + close + "key Esc\nkey Esc\nkey Esc\nkey Esc\nkey Esc\n");
    s.what += " and quit";
    Model q = s.outcomes.back();
    q.last_use = model.last_use ? 2 : 1;
    s.outcomes.push_back(q);
  }

  // A step on a stored record (category c, number n): body fills in how it
  // runs and the model after it.
  template <class F>
  std::optional<Step> OnSomeRecord(const std::string& op, bool cli, F&& body) {
    const int c = FilledCategory();
    if (!c) return std::nullopt;
    const long n = 1 + R(int(model.Count(c)));
    Step s = Base(op + " " + std::to_string(c) + "/" + std::to_string(n), Pick(true, cli, true));
    s.category = c;
    Model after = model;
    body(s, after, c, n);
    s.outcomes.push_back(after);
    MaybeQuit(s);
    return s;
  }

  std::optional<Step> Change() {
    return OnSomeRecord("change", false, [&](Step& s, Model& after, int c, long n) {
      Rec& r = after.cats[c][size_t(n - 1)];
      const Rec old = r;
      // The text written over goes to the trash (the same bytes lose nothing).
      struct Kept {
        Model& m;
        const Rec &before, &now;
        int c;
        long n;
        ~Kept() {
          if (before.kw != now.kw || before.text != now.text)
            m.trash += TrashLine(c, n, TrashReason::kChange, before.kw, before.text);
        }
      } kept{after, old, r, c, n};
      if (s.channel == kEngine) {
        r = RandomRec(R(2) ? ' ' : '\0');
        s.argv = ChildArgs({"change", data_, std::to_string(c), std::to_string(n), File("rec.bin", RecBytes(r))});
        return;
      }
      // Typed over the start of the keyword and of line 1; every blank the
      // screen shows is taken over as an empty cell.
      const std::string kt = Tag() + "k", lt = Tag() + "t";
      r.kw.replace(0, kt.size(), kt);
      r.text.replace(0, lt.size(), lt);
      std::replace(r.kw.begin(), r.kw.end(), ' ', '\0');
      std::replace(r.text.begin(), r.text.end(), ' ', '\0');
      s.argv = ScriptArgs("key " + std::to_string(c) + "\n" + Rights(n) + "key d\nkey Ins\ntype " + kt +
                          "\nkey Tab\nkey Ins\ntype " + lt + "\nkey Alt+U\n");
    });
  }

  std::optional<Step> DeleteOne() {
    return OnSomeRecord("delete", true, [&](Step& s, Model& after, int c, long n) {
      Delete(after, c, n);
      if (s.channel == kEngine)
        s.argv = ChildArgs({"delete", data_, std::to_string(c), std::to_string(n)});
      else if (s.channel == kCli && R(10) == 0) {
        // A record that does not exist: an error, and nothing changes.
        after = model;
        s.argv = {kMervik, "delete", "-d", data_, std::to_string(c), std::to_string(R(2) ? 0 : model.Count(c) + 1)};
        s.want_status = 2;
      } else if (s.channel == kCli) {
        s.argv = {kMervik, "delete", "-d", data_, std::to_string(c), std::to_string(n)};
      } else
        s.argv = ScriptArgs("key " + std::to_string(c) + "\n" + Rights(n) + "key Del\nkey Right Enter\n");
    });
  }

  // The import of `records`: after a kill, none of them or all, or the
  // records before a damaged one of the source (the import commits what it
  // has before it reports the damage: the window's box may be where the
  // program is closed).
  // `names`: how an error that stops the import at each record names it.
  void Imported(Step& s, const std::vector<std::pair<int, Rec>>& records, const std::vector<std::string>& names,
                const std::vector<size_t>& commits = {}) {
    s.stops = names;
    s.outcomes = {model};
    Model m = model;
    size_t done = 0;
    for (size_t commit : commits) {
      if (commit == done) continue;
      for (; done < commit; ++done) m.Append(records[done].first, records[done].second);
      s.outcomes.push_back(m);
    }
    for (; done < records.size(); ++done) m.Append(records[done].first, records[done].second);
    s.outcomes.push_back(m);
    // Stopped by an error at record k: the records before it stay.
    Model p = model;
    for (size_t k = 0; k + 1 < records.size(); ++k) {
      p.Append(records[k].first, records[k].second);
      s.partial.push_back(p);
    }
  }

  std::optional<Step> ImportText() {
    const Channel ch = Pick(true, true, true);
    std::string src;
    std::vector<std::pair<int, Rec>> stored;
    std::vector<size_t> commits;  // the records stored before each damaged one
    std::vector<std::string> names;
    int damaged = 0, read = 0;
    long line = 1;  // of the next record's category
    const bool lf = ch != kWindow && R(4) == 0;
    const std::string eol = lf ? "\n" : "\r\n";
    for (int n = 1 + R(5); n > 0; --n) {
      ++read;
      const size_t lines_before = size_t(std::count(src.begin(), src.end(), '\n'));
      const bool bad = R(8) == 0;
      const int c = bad ? 0 : (R(6) ? AnyCategory() : 10);
      std::string kw = Words(55) + " " + Tag();
      if (R(5) == 0) kw += " " + Words(30);  // longer than the field: cut
      src += (bad ? std::string(R(2) ? "11" : "0") : (R(2) ? " " : "") + std::to_string(c)) + eol + kw + eol;
      Rec r;
      r.kw = Fit(kw.substr(0, std::min<size_t>(kw.size(), kKw)), kKw);
      const int lines = R(kLinesPerRecord + 1);
      for (int i = 1; i <= kLinesPerRecord; ++i) {
        std::string line = i <= lines && R(4) ? Words(70) : "";
        if (i <= lines && R(6) == 0) line += " " + Words(40);
        if (i <= lines) src += line + eol;
        r.text += Fit(line.substr(0, std::min<size_t>(line.size(), kLine)), kLine);
      }
      src += std::string(R(4) ? "EOF" : "eof") + eol;
      if (bad) {
        ++damaged;
        commits.push_back(stored.size());
      } else {
        stored.push_back({c, r});
        names.push_back("stopped at record " + std::to_string(read) + " of the source (line " + std::to_string(line) +
                        ")");
      }
      line += long(size_t(std::count(src.begin(), src.end(), '\n')) - lines_before);
    }
    const std::string path = sources_ + "import" + std::to_string(++tag_) + ".txt";
    WriteBytes(path, src);
    Step s = Base("import text " + fs::path(path).filename().string() + " (" + std::to_string(stored.size()) +
                      " records, " + std::to_string(damaged) + " damaged)",
                  ch);
    if (ch == kEngine)
      s.argv = ChildArgs({"import-text", data_, path});
    else if (ch == kCli)
      s.argv = {kMervik, "import", "-d", data_, "--format", "text", path}, s.want_status = damaged ? 2 : 0;
    else {
      std::string boxes;
      for (int i = 0; i < damaged; ++i) boxes += "key Enter\n";
      s.argv = ScriptArgs("key n\ntype Notiz\nkey F9\nkey F10\nkey i\nkey Right\nkey Enter\nkey Enter\ntype " + path +
                          "\nkey Enter\n" + boxes + "key Enter\n");
    }
    Imported(s, stored, names, commits);
    return s;
  }

  std::optional<Step> ImportOwn() {
    const Channel ch = Pick(true, true, true);
    // The export directory when it holds pairs, else a new source directory.
    std::string dir = exports_;
    std::map<std::string, std::string> files = exports;
    if (R(2) || !files.count("KTLGAS.mer")) {
      dir = sources_ + "own" + std::to_string(++tag_) + "/";
      fs::create_directories(dir);
      files.clear();
      for (int c : {AnyCategory(), R(3) ? AnyCategory() : 10}) {
        std::string k, t;
        for (int n = 1 + R(4); n > 0; --n) {
          const Rec r = RandomRec(R(2) ? ' ' : '\0');
          k += r.kw, t += r.text;
        }
        files[std::string(kStems[c]) + "S.mer"] += k;
        files[std::string(kStems[c]) + "T.mer"] += t;
      }
      for (const auto& [name, bytes] : files) WriteBytes(dir + name, bytes);
    }
    std::vector<std::pair<int, Rec>> stored;
    std::vector<std::string> names;
    for (int c = 1; c <= 10; ++c) {
      const std::string k = std::string(kStems[c]) + "S.mer", t = std::string(kStems[c]) + "T.mer";
      if (!files.count(k) || !files.count(t)) continue;
      for (size_t r = 0; r < files[k].size() / kKw; ++r) {
        stored.push_back({c,
                          {files[k].substr(r * kKw, kKw),
                           Fit(files[t].substr(std::min(files[t].size(), r * kText), kText), kText, '\0')}});
        names.push_back("stopped at record " + std::to_string(r + 1) + " of category " + std::to_string(c));
      }
    }
    if (stored.empty()) return std::nullopt;
    Step s = Base("import own (" + std::to_string(stored.size()) + " records) from " +
                      dir.substr(dir.rfind('/', dir.size() - 2) + 1),
                  ch);
    if (ch == kEngine)
      s.argv = ChildArgs({"import-own", data_, dir});
    else if (ch == kCli)
      s.argv = {kMervik, "import", "-d", data_, "--format", "own", dir};
    else
      s.argv = ScriptArgs("key n\ntype Notiz\nkey F9\nkey F10\nkey Enter\ntype " + dir + "\nkey Enter\nkey Enter\n");
    Imported(s, stored, names);
    return s;
  }

  // Which records an export takes: one (the shown one), all, or a range.
  struct Pick3 {
    int mode;  // 1 one, 2 all, 3 range
    long first, last;
  };
  Pick3 Records(int c) {
    const long n = model.Count(c);
    const int mode = 1 + R(3);
    if (mode == 2) return {2, 1, n};
    const long a = 1 + R(int(n));
    return {mode, a, mode == 1 ? a : a + R(int(n - a + 1))};
  }
  // The window's export dialog up to the target.
  static std::string ExportScript(int c, const Pick3& p, bool text, const std::string& target) {
    std::string s = "key " + std::to_string(c) + "\n" + (p.mode == 1 ? Rights(p.first) : "") + "key E\n";
    if (p.mode == 2) s += "key E\nkey Left\nkey Enter\n";
    if (p.mode == 3) s += "key E\nkey Left Left\nkey Enter\n";
    if (text) s += "key I\nkey Right\nkey Enter\n";
    s += "key Enter\ntype " + target + "\nkey Enter\n";
    if (p.mode == 3)
      s += "type " + std::to_string(p.first) + "\nkey Enter\ntype " + std::to_string(p.last) + "\nkey Enter\n";
    return s;
  }
  static std::string Answer(int answer) {
    return answer == 0 ? "key Esc\n" : answer == 1 ? "key Right\nkey Enter\n" : "key Right Right\nkey Enter\n";
  }

  std::optional<Step> ExportText() {
    const int c = FilledCategory();
    if (!c) return std::nullopt;
    const Channel ch = Pick(true, true, true);
    const Pick3 p = Records(c);
    const std::string name = "t" + std::to_string(1 + R(3)) + ".txt";
    const bool there = exports.count(name) > 0;
    int answer = ch == kCli ? 2 : R(3);    // the command line replaces
    const bool utf8 = ch == kCli && R(2);  // the command line's own text: UTF-8 with LF
    Step s = Base(std::string(utf8 ? "export text-lf " : "export text ") + std::to_string(c) + " " +
                      std::to_string(p.first) + "-" + std::to_string(p.last) + " to " + name +
                      (there ? " answer " + std::to_string(answer) : ""),
                  ch);
    std::string text;
    for (long r = p.first; r <= p.last; ++r) text += TextRecord(c, model.cats[c][size_t(r - 1)]);
    if (utf8) {
      std::string lf;
      for (size_t at = 0; at < text.size(); at = text.find("\r\n", at) + 2)
        lf += Utf8(text.substr(at, text.find("\r\n", at) - at)) + "\n";
      text = lf;
    }
    if (there && ch == kCli) s.replaced.insert(name);
    if (!there || answer == 2)
      s.exports_after[name] = text;
    else if (answer == 1)
      s.exports_after[name] += text, s.added_to.insert(name);
    if (ch == kEngine)
      s.argv = ChildArgs({"export", data_, std::to_string(c), std::to_string(p.first), std::to_string(p.last),
                          p.mode == 1 ? "0" : "1", "1", exports_, name, std::to_string(answer)});
    else if (ch == kCli) {
      s.argv = {kMervik, "export", "-d", data_, "-c", std::to_string(c), "--format", "text"};
      if (!utf8) s.argv.push_back("--dos");
      if (p.mode != 2) s.argv.push_back("--range=" + std::to_string(p.first) + "-" + std::to_string(p.last));
      s.argv.push_back(exports_ + name);
    } else {
      s.argv = ScriptArgs(ExportScript(c, p, true, exports_ + name) + (there ? Answer(answer) : "") + "key Enter\n");
    }
    MaybeQuit(s);
    return s;
  }

  std::optional<Step> ExportOwn() {
    const int c = FilledCategory();
    if (!c) return std::nullopt;
    const Channel ch = Pick(true, true, true);
    const Pick3 p = Records(c);
    const std::string k = std::string(kStems[c]) + "S.mer", t = std::string(kStems[c]) + "T.mer";
    const bool there = exports.count(k) > 0;
    const int answer = ch == kCli ? 1 : R(3);  // the command line adds
    Step s = Base("export own " + std::to_string(c) + " " + std::to_string(p.first) + "-" + std::to_string(p.last) +
                      (there ? " answer " + std::to_string(answer) : ""),
                  ch);
    if (!there || answer == 2) s.exports_after[k] = "", s.exports_after[t] = "";
    if (there && answer == 1) s.added_to = {k, t};
    if (there && answer == 0) {
    } else
      for (long r = p.first; r <= p.last; ++r) {
        s.exports_after[k] += model.cats[c][size_t(r - 1)].kw;
        s.exports_after[t] += model.cats[c][size_t(r - 1)].text;
      }
    if (ch == kEngine)
      s.argv = ChildArgs({"export", data_, std::to_string(c), std::to_string(p.first), std::to_string(p.last),
                          p.mode == 1 ? "0" : "1", "2", exports_, "", std::to_string(answer)});
    else if (ch == kCli) {
      s.argv = {kMervik, "export", "-d", data_, "-c", std::to_string(c), "--format", "own"};
      if (p.mode != 2) s.argv.push_back("--range=" + std::to_string(p.first) + "-" + std::to_string(p.last));
      s.argv.push_back(exports_);
    } else {
      s.argv = ScriptArgs(ExportScript(c, p, false, exports_) + (there ? Answer(answer) : "") + "key Enter\n");
    }
    MaybeQuit(s);
    return s;
  }

  // A plain-text export whose target is a file the data directory owns, in
  // any letter case: refused, and nothing changes.
  std::optional<Step> ExportOntoOwnFile() {
    const int c = FilledCategory();
    if (!c) return std::nullopt;
    const Channel ch = Pick(true, true, true);
    std::vector<std::string> owned = {"mertitel.dat", "working.tmp", "O.tmp"};
    for (int k = 1; k <= 10; ++k) {
      for (const char* end : {"S.mer", "T.mer", ".jnl", ".del"}) owned.push_back(kStems[k] + std::string(end));
      owned.push_back(std::string(1, char('A' + k - 1)) + ".tmp");
    }
    std::string name = owned[size_t(R(int(owned.size())))];
    for (char& ch : name)
      if (R(2)) ch = char(ch >= 'a' && ch <= 'z' ? ch - 32 : ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    const Pick3 p = Records(c);
    Step s = Base("export onto \"" + name + "\" from " + std::to_string(c), ch);
    s.writes = false;
    s.outcomes.push_back(model);
    if (ch == kEngine) {
      s.argv = ChildArgs({"export", data_, std::to_string(c), std::to_string(p.first), std::to_string(p.last),
                          p.mode == 1 ? "0" : "1", "1", data_, name, "2"});
      s.want_status = 3;
    } else if (ch == kCli) {
      s.argv = {kMervik, "export", "-d", data_, "-c", std::to_string(c), "--format", "text", "--dos", data_ + name};
      s.want_status = 2;
    } else {
      s.argv = ScriptArgs(ExportScript(c, p, true, data_ + name) + "key Esc\n");
    }
    return s;
  }

  std::string Term() {
    std::string w = Word();
    if (R(3) == 0) w = w.substr(0, 2 + R(int(w.size()) - 1));
    if (R(2)) {
      std::string lower;
      for (char ch : w) {
        const Letter* l = std::find_if(std::begin(kUmlauts), std::end(kUmlauts),
                                       [&](const Letter& x) { return x.upper == ch && x.cp != ch; });
        lower += ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : l != std::end(kUmlauts) ? l->cp : ch;
      }
      w = lower;
    }
    if (R(4) == 0) w += R(2) ? "+" + Word() : " " + Word();
    if (R(10) == 0) w = "Xylophon";
    return w;
  }

  std::optional<Step> SearchWithMemo() {
    const Channel ch = Pick(true, false, true);
    int total = 0;
    for (int c = 1; c <= 10; ++c) total += int(model.Count(c));
    const int scope = R(2) ? 15 : FilledCategory();
    if (!scope || (ch == kWindow && total == 0)) return std::nullopt;
    const std::string input = Term();
    Step s = Base("search " + std::to_string(scope) + " \"" + Utf8(input) + "\"", ch);
    Model after = model;
    const std::vector<Hit> hits = Search(model, scope, input);
    if (!hits.empty()) after.memos[scope] = Memo{Upper(input), hits};
    s.outcomes.push_back(after);
    if (ch == kEngine)
      s.argv = ChildArgs({"search", data_, std::to_string(scope), input});
    else if (scope == 15)
      s.argv = ScriptArgs("key s\ntype " + Utf8(input) + "\nkey Enter\n");
    else
      s.argv = ScriptArgs("key " + std::to_string(scope) + "\nkey w\ntype " + Utf8(input) + "\nkey Enter\n");
    MaybeQuit(s, hits.empty() ? "key Enter\n" : "");  // the box "Suchbegriff nicht vorhanden"
    return s;
  }

  std::optional<Step> SaveTitles() {
    const Channel ch = Pick(true, false, true);
    const int c = 1 + R(10);
    const std::string title = Words(20);
    Step s = Base("title " + std::to_string(c) + " \"" + Utf8(title) + "\"", ch);
    Model after = model;
    std::vector<std::string> titles;
    for (int i = 1; i <= 10; ++i) titles.push_back(model.Title(i));
    titles[size_t(c - 1)] = title;
    after.titles = titles;
    s.outcomes.push_back(after);
    if (ch == kEngine) {
      std::string lines;
      for (const std::string& t : titles) lines += t + "\n";
      s.argv = ChildArgs({"titles", data_, File("titles.txt", lines)});
    } else {
      std::string down;
      for (int i = 1; i < c; ++i) down += " Down";
      s.argv = ScriptArgs("key i t" + down + " Enter\ntype " + Utf8(title) + "\nkey Enter Esc s\n");
    }
    MaybeQuit(s);
    return s;
  }

  // The command line's readers, their output against the model.
  std::optional<Step> Read() {
    Step s = Base("", kCli);
    s.writes = false;
    s.check_out = true;
    auto line = [&](int c, size_t r) {
      return std::to_string(c) + "\t" + std::to_string(r + 1) + "\t" + Utf8(RStrip(model.cats[c][r].kw)) + "\n";
    };
    const int kind = R(3);
    if (kind == 0) {
      const int c = FilledCategory();
      if (!c) return std::nullopt;
      const long n = 1 + R(int(model.Count(c)));
      const Rec& r = model.cats[c][size_t(n - 1)];
      s.what = "cli show " + std::to_string(c) + "/" + std::to_string(n);
      s.argv = {kMervik, "show", "-d", data_, std::to_string(c), std::to_string(n)};
      s.expect_out = Utf8(RStrip(r.kw)) + "\n";
      int k = 0;
      for (int i = 1; i <= kLinesPerRecord; ++i)
        if (!RStrip(r.Line(i)).empty()) k = i;
      for (int i = 1; i <= k; ++i) s.expect_out += Utf8(RStrip(r.Line(i))) + "\n";
    } else if (kind == 1) {
      const int c = R(2) ? 0 : AnyCategory();
      s.what = "cli list " + std::to_string(c);
      s.argv = {kMervik, "list", "-d", data_};
      if (c) s.argv.insert(s.argv.end(), {"-c", std::to_string(c)});
      for (int k = 1; k <= 10; ++k)
        if (!c || c == k)
          for (size_t r = 0; r < model.cats[k].size(); ++r) s.expect_out += line(k, r);
      s.want_status = s.expect_out.empty() ? 1 : 0;
    } else {
      const int c = R(2) ? 0 : AnyCategory();
      const std::string input = Term();
      s.what = "cli search " + std::to_string(c) + " \"" + Utf8(input) + "\"";
      s.argv = {kMervik, "search", "-d", data_};
      if (c) s.argv.insert(s.argv.end(), {"-c", std::to_string(c)});
      s.argv.insert(s.argv.end(), {"--", Utf8(input)});
      for (const Hit& h : Search(model, c ? c : 15, input)) {
        std::string hit = line(h.category, size_t(h.record - 1));
        const Rec& rec = model.cats[h.category][size_t(h.record - 1)];
        if (const int i = FirstMatchingLine(rec, input)) {
          hit.pop_back();
          hit += "\t" + std::to_string(i) + ": " + Utf8(RStrip(rec.Line(i))) + "\n";
        }
        s.expect_out += hit;
      }
      s.want_status = s.expect_out.empty() ? 1 : 0;
    }
    return s;
  }

  int tag_ = 0;
};

// ---- the run -------------------------------------------------------------------

struct Figures {
  long steps = 0, kills = 0, restarts = 0, sessions = 0, quits = 0;
  long fails = 0, fails_missed = 0;         // failing calls made, and planned ones the step never reached
  long power_cuts = 0, image_sessions = 0;  // power cuts on an ext4 image, sessions run on one
  long stalls = 0, stalled_readers = 0;     // steps beside a reader whose output waits, readers that did wait
  long notes_copied = 0, notes_none = 0;    // notes copied back after the step, steps stopped with no note
  long links = 0;                           // steps after another user planted a link
  long foreign_locks = 0, lock_refusals = 0;  // steps beside another user's lock file, and refused as the other user
  long stops_named = 0;                     // imports stopped by a failing call whose error named the record
  std::map<std::string, long> by_kind;
  std::vector<std::string> divergences;
  std::map<std::string, long> kills_at;  // kills by the call they fell at
  std::map<std::string, long> fails_at;  // failing calls by call and error
};

std::string Describe(const std::vector<std::string>& done) {
  std::string s;
  for (size_t i = 0; i < done.size(); ++i) s += "  " + std::to_string(i + 1) + ". " + done[i] + "\n";
  return s;
}

// After a kill: the export directory holds what it held, or what the step
// would have left, or a part of it (a target is written record by record).
// A target in `replaced` holds its old bytes or the whole new ones.
bool ExportsAllowed(const std::map<std::string, std::string>& disk, const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after, const std::set<std::string>& added_to,
                    const std::set<std::string>& replaced = {}) {
  std::set<std::string> names;
  for (const auto* m : {&disk, &before, &after})
    for (const auto& [n, b] : *m) names.insert(n);
  for (const std::string& n : names) {
    const auto d = disk.find(n), b = before.find(n), a = after.find(n);
    if (replaced.count(n) && b != before.end() &&
        (d == disk.end() || (d->second != b->second && (a == after.end() || d->second != a->second))))
      return false;
    if (d == disk.end()) continue;  // a replaced target may be gone
    if (b != before.end() && d->second == b->second) continue;
    if (a == after.end()) return false;
    const std::string& want = a->second;
    if (d->second.size() > want.size() || want.compare(0, d->second.size(), d->second) != 0) return false;
    // it lost some of its old bytes (a target the kill left absent had none)
    if (added_to.count(n) && b != before.end() && d->second.size() < b->second.size()) return false;
  }
  // A pair there holds the same whole records in both files, once started again.
  for (int c = 1; c <= 10; ++c) {
    const auto k = disk.find(std::string(kStems[c]) + "S.mer"), t = disk.find(std::string(kStems[c]) + "T.mer");
    const size_t kb = k == disk.end() ? 0 : k->second.size(), tb = t == disk.end() ? 0 : t->second.size();
    if (kb % kKw || tb % kText || kb / kKw != tb / kText) return false;
  }
  return true;
}

// The disk's files without the empty category files that `model` lacks and
// the step's outcome holds (a pair made for a record not yet written).
std::map<std::string, std::string> WithoutNewEmptyPairs(std::map<std::string, std::string> disk,
                                                        const std::map<std::string, std::string>& model,
                                                        const std::map<std::string, std::string>& outcome) {
  for (auto it = disk.begin(); it != disk.end();) {
    const bool pair_file = it->first.size() == 10 && it->first.ends_with(".mer");
    if (pair_file && it->second.empty() && !model.count(it->first) && outcome.count(it->first))
      it = disk.erase(it);
    else
      ++it;
  }
  return disk;
}

// ---- the fault families ----------------------------------------------------------

// kill: SIGKILL at a writing call. fail: a writing call or an open fails with
// ENOSPC or EIO. neighbour: a reader whose output waits, notes copied back
// from the middle of the step, another user's link or lock file. power: the data
// directory on an ext4 image that loses power in the middle of the step.
enum Family { kKillFamily, kFailFamily, kNeighbourFamily, kPowerFamily, kFamilies };
const char* const kFamilyNames[kFamilies] = {"kill", "fail", "neighbour", "power"};
// What the test command runs (MERVIK_SOAK_FAULTS unset): every family, each
// skipped with a message where the machine cannot run it.
const char* const kDefaultFamilies = "all";

struct Families {
  bool on[kFamilies] = {};
  std::string bad;  // a name that is no family
};
Families FamiliesFrom(const std::string& list) {
  Families f;
  std::istringstream in(list);
  for (std::string name; std::getline(in, name, ',');) {
    if (name.empty()) continue;
    const auto* it = std::find(std::begin(kFamilyNames), std::end(kFamilyNames), name);
    if (name == "all")
      std::fill(std::begin(f.on), std::end(f.on), true);
    else if (it == std::end(kFamilyNames))
      f.bad = name;
    else
      f.on[it - std::begin(kFamilyNames)] = true;
  }
  return f;
}

// The notes a writing step keeps beside the data files while it runs.
bool IsNote(const std::string& name) {
  if (name.starts_with(".mervik.run")) return true;
  return name.size() >= 9 && name.starts_with("KTLG") &&
         (name.substr(5, 4) == ".jnl" || name.substr(5, 4) == ".del");
}
std::map<std::string, std::string> WithoutNotes(std::map<std::string, std::string> files) {
  std::erase_if(files, [](const auto& f) { return IsNote(f.first); });
  return files;
}

// What a session learns of each kind of step (so that a seed runs again
// alike): the most calls of each name, and which of them work on its files.
struct Learnt {
  std::map<std::string, int> most;
  std::map<std::string, std::set<int>> on_files;
};

// A call to disturb: one the kind of step made on the session's files (or
// any call of it, `any`), else a guess. A call to fail is never one the
// sanitizer's run-time makes too.
std::pair<std::string, int> PickCall(const Learnt& l, std::mt19937_64& rng, bool any, bool to_fail = false) {
  std::vector<std::pair<std::string, int>> choices;
  if (any) {
    for (const auto& [call, n] : l.most)
      if (call != "openat") choices.push_back({call, 1 + int(rng() % uint64_t(n))});
  } else {
    for (const auto& [call, numbers] : l.on_files) {
      if (to_fail && RuntimeWrites(call)) continue;
      auto it = numbers.begin();
      std::advance(it, long(rng() % numbers.size()));
      choices.push_back({call, *it});
    }
  }
  if (!choices.empty()) return choices[rng() % choices.size()];
  static const char* const kLikely[] = {"write", "pwrite64", "fsync", "rename", "unlink", "ftruncate"};
  const size_t first = to_fail && RuntimeWrites(kLikely[0]) ? 1 : 0;
  return {kLikely[first + rng() % (std::size(kLikely) - first)], 1 + int(rng() % 6)};
}

// The lines the error log gained since `before` bytes.
std::string LogSince(const std::string& work, size_t before) {
  const std::string log = ReadBytes(work + "state/mervik/mervik.log");
  return log.size() > before ? log.substr(before) : "";
}
size_t LogSize(const std::string& work) { return ReadBytes(work + "state/mervik/mervik.log").size(); }

// Whether `text` names run-time error `number` (the command line's line, the
// log's, the engine child's).
bool NamesError(const std::string& text, int number) {
  const std::string n = std::to_string(number);
  for (const std::string& form : {"Error " + n + ":", "Fehler " + n + ":", "error " + n + " ", "run-time error " + n})
    if (text.find(form) != std::string::npos) return true;
  return false;
}

// Whether `text` holds `phrase` ("stopped at record 1 of category 1"), not
// as the start of a longer number.
bool NamesStop(const std::string& text, const std::string& phrase) {
  for (size_t at = text.find(phrase); at != std::string::npos; at = text.find(phrase, at + 1))
    if (at + phrase.size() == text.size() || !std::isdigit((unsigned char)text[at + phrase.size()])) return true;
  return false;
}

// Note files as they were at a moment, with their times, as a sync tool
// would deliver them again.
struct NoteCopy {
  std::string name, bytes;
  struct timespec times[2];
};
std::vector<NoteCopy> CopyNotes(const std::string& dir) {
  std::vector<NoteCopy> notes;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    struct stat st;
    if (!IsNote(name) || !e.is_regular_file() || stat(e.path().c_str(), &st) != 0) continue;
    notes.push_back({name, ReadBytes(e.path().string()), {st.st_atim, st.st_mtim}});
  }
  return notes;
}

// Runs `work` as the other user in a process of its own; true when it
// returned true.
bool AsOtherUser(const std::function<bool()>& work) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(2);
    _exit(work() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A reader whose output nobody reads: `mervik export --format json -` into
// a pipe of one page, started before a step and read out after it.
class StalledReader {
 public:
  StalledReader(const std::string& data, const std::string& work, bool other_user) {
    if (pipe2(fds_, O_CLOEXEC) != 0) return;
    fcntl(fds_[1], F_SETPIPE_SZ, 4096);
    const int size = fcntl(fds_[1], F_GETPIPE_SZ);
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int err = open((work + "reader-err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fds_[1], 1), dup2(err, 2);
      const std::string home = other_user ? work + "other/" : work + "reader/";
      setenv("XDG_STATE_HOME", (home + "state").c_str(), 1);
      setenv("XDG_DATA_HOME", (home + "share").c_str(), 1);
      setenv("HOME", home.c_str(), 1);
      if (!SeeTheSessionsBoot()) _exit(124);
      if (other_user && (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0)) _exit(125);
      execl(kMervik.c_str(), kMervik.c_str(), "export", "-d", data.c_str(), "--format", "json", "-", nullptr);
      _exit(127);
    }
    close(fds_[1]);
    fds_[1] = -1;
    // Until its pipe is full (it waits for a reader) or it is done.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      int queued = 0;
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        ended_ = true;
        break;
      }
      if (ioctl(fds_[0], FIONREAD, &queued) == 0 && queued >= size) {
        stalled = true;
        break;
      }
      if (std::chrono::steady_clock::now() > until) break;
      usleep(2000);
    }
  }
  ~StalledReader() {
    if (pid_ > 0 && !ended_) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  // Reads its output to the end; "" and `finished` false when it does not
  // end within a minute.
  std::string Finish(bool& finished) {
    std::string out;
    char buf[65536];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      pollfd p{fds_[0], POLLIN, 100};
      if (poll(&p, 1, 100) > 0) {
        const ssize_t n = read(fds_[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, size_t(n));
      }
      if (std::chrono::steady_clock::now() > until) {
        finished = false;
        return "";
      }
    }
    if (!ended_) {
      waitpid(pid_, &status_, 0);
      ended_ = true;
    }
    // 1: nothing to export
    finished = WIFEXITED(status_) && WEXITSTATUS(status_) <= 1;
    return out;
  }

  bool stalled = false;  // its pipe filled up before the step

 private:
  int fds_[2] = {-1, -1};
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

// ---- one session -------------------------------------------------------------

// The kind of a step: its words up to the first number or quote.
std::string KindOf(const std::string& what) {
  std::string kind;
  std::istringstream words(what);
  for (std::string w; words >> w;) {
    if (w.find_first_of("0123456789\"") != std::string::npos) break;
    kind += (kind.empty() ? "" : " ") + w;
  }
  return kind;
}

// Whether a step takes the data directory's run before it writes anything:
// the window at its start, the command line's writers of the data
// directory, the engines' imports (the engines' other steps run under the
// window's run).
bool TakesTheRunFirst(const Step& step) {
  if (step.channel == kWindow) return true;
  static const std::set<std::string> kinds = {"cli add to",     "cli delete",         "cli import text",
                                              "cli import own", "engine import text", "engine import own"};
  return kinds.count(KindOf(step.what)) > 0;
}

// Category files made empty before a kill or a refusal stay (one of them
// alone, perhaps): they are files of the model from now on.
void KeepMadeFiles(Model& m, const std::map<std::string, std::string>& disk) {
  for (int c = 1; c <= 10; ++c) {
    m.kw_file[c] = m.kw_file[c] || disk.count(std::string(kStems[c]) + "S.mer");
    m.text_file[c] = m.text_file[c] || disk.count(std::string(kStems[c]) + "T.mer");
  }
}

// One session: a fresh data directory (on an ext4 image that can lose power
// when `image` is given) and `max_steps` steps, each writing step disturbed
// by one of the families now and then. Returns false at the first
// divergence (recorded in figures).
bool RunSession(uint64_t seed, int max_steps, std::chrono::steady_clock::time_point until, const Families& families,
                bool on_image, Figures& fig) {
  g_boot_id.clear();
  TempDir root;
  // The other user's processes reach the data directory.
  chmod(root.path.c_str(), 0755);
  std::optional<Ext4Image> image;
  if (on_image) {
    image.emplace(root.path, 24L << 20);
    if (!image->Ok()) return true;
    ++fig.image_sessions;
  }
  Session s(seed, root.path, image ? image->path + "data/" : "");
  const std::vector<std::string> dirs = {s.data_, s.exports_};
  const bool root_user = geteuid() == 0;
  if (root_user) {
    fs::create_directories(s.work_ + "other");
    chown((s.work_ + "other").c_str(), kOtherUser, kOtherUser);
  }
  std::vector<Family> disturbing;
  for (int f = 0; f < kFamilies; ++f)
    if (families.on[f] && (f != kPowerFamily || on_image)) disturbing.push_back(Family(f));
  std::vector<std::string> done;
  std::map<std::string, Learnt> learnt;
  bool shared = false;          // the data directory made group-writable for the other user
  bool reader_changed = false;  // the reader after a kill changed a file
  // Where a file the other user's link replaces is kept: beside the data
  // directory, on its file system.
  const std::string hidden = s.data_.substr(0, s.data_.size() - 1) + ".hidden.mer";
  // Another user's lock file: drawn apart, so that the other families' steps
  // stay as the same seed made them before.
  std::mt19937_64 lock_rng(seed ^ 0x6c6f636b66696c65ULL);
  const std::string lock_file = s.data_ + kLockFileName;
  // The step run first as the other user, beside root's lock file in a
  // sticky folder everyone may write: that user cannot write the lock file
  // nor put another in its place, so the step is refused, writes nothing and
  // names the lock file (error 75).
  auto refused_as_other_user = [&](const Step& step, const std::map<std::string, std::string>& before) {
    chown(lock_file.c_str(), 0, 0);
    chmod(lock_file.c_str(), 0644);
    chmod(s.data_.c_str(), 01777);
    RunOptions o;
    o.dirs = dirs;
    o.other_user = true;
    o.seconds = 60;
    const size_t log_before = LogSize(s.work_ + "other/");
    const Ran r = Run(step.argv, s.data_, s.work_, step.in, o);
    const std::string said = r.err + LogSince(s.work_ + "other/", log_before);
    std::string why;
    const int want = step.channel == kCli ? 2 : 3;
    if (r.status != want)
      why += "exit status " + std::to_string(r.status) + ", expected " + std::to_string(want) + "; ";
    if (said.find(kLockFileName) == std::string::npos || (step.channel != kCli && !NamesError(said, 75)))
      why += "the refusal does not name the lock file and error 75 (" + said.substr(0, 300) + "); ";
    why += Differences(FilesIn(s.data_), before) + Differences(FilesIn(s.exports_), s.exports);
    struct stat st {};
    if (lstat(lock_file.c_str(), &st) != 0 || st.st_uid != 0) why += "root's lock file was replaced; ";
    ++fig.lock_refusals;
    return why.empty() ? "" : "as the other user beside root's lock file in a sticky folder: " + why;
  };
  for (int i = 0; i < max_steps && std::chrono::steady_clock::now() < until; ++i) {
    Step step = s.Next();
    const std::string kind = KindOf(step.what);
    Learnt& seen = learnt[kind];
    const std::map<std::string, std::string> before_files = DataFiles(s.model);
    std::optional<Family> family;
    if (step.writes && !disturbing.empty() && s.rng_() % 2) family = disturbing[s.rng_() % disturbing.size()];
    RunOptions o;
    o.dirs = dirs;
    std::string note = step.what;
    std::string why = reader_changed ? "a reader changed a file after the kill; " : "";
    reader_changed = false;
    const size_t log_before = LogSize(s.work_);
    bool power_cut = false;
    std::optional<StalledReader> reader;
    std::string json_before;
    std::vector<NoteCopy> notes;
    std::string link_name, private_bytes;
    enum { kNoNeighbour, kStall, kNotes, kLink } neighbour = kNoNeighbour;
    auto export_json = [&] {
      RunOptions plain;
      return Run({kMervik, "export", "-d", s.data_, "--format", "json", "-"}, s.data_, s.work_, "", plain).out;
    };
    if (family == kKillFamily) {
      std::tie(o.fault.call, o.fault.at) = PickCall(seen, s.rng_, true);
      o.fault.kind = Fault::kKill;
    } else if (family == kFailFamily) {
      std::tie(o.fault.call, o.fault.at) = PickCall(seen, s.rng_, false, true);
      o.fault.kind = Fault::kFail;
      o.fault.error = s.rng_() % 2 ? "ENOSPC" : "EIO";
    } else if (family == kPowerFamily) {
      std::tie(o.fault.call, o.fault.at) = PickCall(seen, s.rng_, true);
      o.fault.kind = Fault::kFreeze;
      o.while_frozen = [&](pid_t) {
        image->CutPower();
        return false;
      };
    } else if (family == kNeighbourFamily) {
      const int pick = int(s.rng_() % 3);
      neighbour = pick == 2 && root_user && step.category ? kLink : pick == 1 ? kNotes : kStall;
      if (neighbour == kStall) {
        json_before = export_json();
        reader.emplace(s.data_, s.work_, root_user && s.rng_() % 2);
        note += reader->stalled ? " [beside a reader whose output waits]" : " [beside a reader that was done]";
        o.seconds = 60;
        ++fig.stalls;
        fig.stalled_readers += reader->stalled;
      } else if (neighbour == kNotes) {
        // At a call on its files: that is while its notes are there.
        std::tie(o.fault.call, o.fault.at) = PickCall(seen, s.rng_, false);
        o.fault.kind = Fault::kFreeze;
        o.while_frozen = [&](pid_t) {
          notes = CopyNotes(s.data_);
          return true;
        };
      } else {
        // The other user, a member of the directory's group, puts a link
        // to the owner's private file where the step's file is.
        if (!shared) {
          chown(s.data_.c_str(), 0, kOtherUser);
          chmod(s.data_.c_str(), 0775);
          shared = true;
        }
        link_name = std::string(kStems[step.category]) + (s.rng_() % 2 ? "S.mer" : "T.mer");
        private_bytes = std::string(size_t(kKw + kText), 'p');
        WriteBytes(s.work_ + "private.bin", private_bytes);
        chmod((s.work_ + "private.bin").c_str(), 0600);
        const std::string path = s.data_ + link_name;
        if (fs::exists(path)) fs::rename(path, hidden);
        if (!AsOtherUser([&] { return symlink((s.work_ + "private.bin").c_str(), path.c_str()) == 0; }))
          why += "the other user could not make the link; ";
        note += " [after another user's link " + link_name + "]";
        o.seconds = 60;
        ++fig.links;
      }
    }
    // Another user's lock file beside a step no family disturbs; root may
    // write it, so root's step goes as ever. Or the other user's link in its
    // place, to a private file: a step that takes the run puts a lock file
    // there and leaves the private file alone.
    mode_t data_mode = 0;
    bool lock_link = false;
    if (!family && step.writes && root_user && families.on[kNeighbourFamily] && lock_rng() % 4 == 0) {
      struct stat st {};
      if (stat(s.data_.c_str(), &st) == 0) data_mode = st.st_mode & 07777;
      if (lstat(lock_file.c_str(), &st) != 0) WriteBytes(lock_file, "");
      // (An engine's import of nothing takes no run, nor does a command
      // refused for its input.)
      const bool takes_run = TakesTheRunFirst(step) && step.want_status == 0 &&
                             (step.channel != kEngine || DataFiles(step.outcomes.back()) != before_files);
      if (takes_run && lock_rng() % 2) {
        why += refused_as_other_user(step, before_files);
        note += " [refused as the other user beside root's lock file]";
      }
      const bool sticky = lock_rng() % 2;
      lock_link = takes_run && lock_rng() % 3 == 0;
      if (lock_link) {
        WriteBytes(s.work_ + "private-lock.bin", "mine");
        chmod((s.work_ + "private-lock.bin").c_str(), 0600);
        fs::remove(lock_file);
        fs::create_symlink(s.work_ + "private-lock.bin", lock_file);
        lchown(lock_file.c_str(), kOtherUser, kOtherUser);
      } else {
        chown(lock_file.c_str(), kOtherUser, kOtherUser);
        chmod(lock_file.c_str(), 0644);
      }
      chmod(s.data_.c_str(), sticky ? 01777 : data_mode);
      note += std::string(lock_link ? " [after the other user's link in place of the lock file" :
                                      " [beside the other user's lock file") + (sticky ? " in a sticky folder]" : "]");
      ++fig.foreign_locks;
    }
    // A category file or a note that cannot be read (a failing open, another
    // user's link) is the window's error box at its start: a key no screen
    // before the main menu takes confirms it, where the menu ignores it.
    if (step.channel == kWindow && ((family == kFailFamily && o.fault.call == "openat") || neighbour == kLink))
      WriteBytes(step.argv[1], "key x\n" + ReadBytes(step.argv[1]));
    const Ran ran = Run(step.argv, s.data_, s.work_, step.in, o);
    if (data_mode) chmod(s.data_.c_str(), data_mode);
    if (lock_link) {
      struct stat st {};
      if (ReadBytes(s.work_ + "private-lock.bin") != "mine")
        why += "the private file the other user's link in place of the lock file names was written; ";
      if (lstat(lock_file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        why += "the other user's link in place of the lock file is still there; ";
    }
    if (!ran.killed && !ran.hung && o.fault.kind != Fault::kFail) {
      for (const auto& [call, n] : ran.calls) seen.most[call] = std::max(seen.most[call], n);
      for (const auto& [call, numbers] : ran.on_files) seen.on_files[call].insert(numbers.begin(), numbers.end());
    }
    ++fig.steps;
    ++fig.by_kind[kind];
    fig.quits += step.what.ends_with(" and quit");
    const std::string at = o.fault.call + " " + std::to_string(o.fault.at);
    if (o.fault.kind == Fault::kKill) {
      if (ran.killed) {
        ++fig.kills;
        ++fig.kills_at[o.fault.call];
        note += " [killed at " + at + "]";
      } else {
        note += " [not killed: fewer than " + std::to_string(o.fault.at) + " " + o.fault.call + "]";
      }
    } else if (o.fault.kind == Fault::kFail) {
      if (!ran.injected.empty()) {
        ++fig.fails;
        ++fig.fails_at[o.fault.call + " " + o.fault.error];
        note += " [" + o.fault.error + " at " + at + ": " + ran.injected.substr(0, 120) + "]";
      } else {
        ++fig.fails_missed;
        note += " [no " + o.fault.error + ": fewer than " + std::to_string(o.fault.at) + " " + o.fault.call + "]";
      }
    } else if (family == kPowerFamily) {
      if (ran.frozen) {
        ++fig.power_cuts;
        power_cut = true;
        note += " [power cut after " + at + "]";
        // The writer is gone with the power; the machine starts again, with
        // a boot of its own from now on.
        if (const std::string fsck = image->StartAgain(); !fsck.empty()) why += fsck + "; ";
        g_boot_id = s.work_ + "boot_id";
        WriteBytes(g_boot_id, ReadBytes("/proc/sys/kernel/random/uuid"));
      } else {
        note += " [no power cut: fewer than " + std::to_string(o.fault.at) + " " + o.fault.call + "]";
      }
    } else if (neighbour == kNotes) {
      note += ran.frozen ? " [stopped after " + at + ": " + std::to_string(notes.size()) + " notes]"
                         : " [not stopped: fewer than " + std::to_string(o.fault.at) + " " + o.fault.call + "]";
    }
    if (!link_name.empty()) {
      const std::string path = s.data_ + link_name;
      if (fs::is_symlink(path) || fs::exists(path)) fs::remove(path);
      if (fs::exists(hidden)) fs::rename(hidden, path);
      sync();  // what the test itself put back is on the disk before a power cut
    }
    const bool failed_call = !ran.injected.empty();
    const bool interrupted = ran.killed || failed_call;
    if (ran.hung) why += "still running after " + std::to_string(o.seconds) + " s (hangs); ";
    if (interrupted && !ran.hung) {
      // The program started again in the data directory: the window (its
      // start-up alone), or the command line's reader, which changes no file,
      // and then a command that writes (an import of nothing), which puts
      // right what the kill cut off, as it does in the export directory.
      WriteBytes(s.work_ + "nothing.txt", "");
      const std::vector<std::string> put_right = {kMervik, "import", "-d", "", s.work_ + "nothing.txt"};
      if (s.rng_() % 2) {
        const auto before_reader = FilesIn(s.data_);
        Run({kMervik, "list", "-d", s.data_}, s.data_, s.work_, "");
        if (FilesIn(s.data_) != before_reader) reader_changed = true;
        std::vector<std::string> argv = put_right;
        argv[3] = s.data_;
        Run(argv, s.data_, s.work_, "");
        note += " [started again: list, then a writer]";
      } else {
        WriteBytes(s.work_ + "start.txt", "");
        Run({kReplay, s.work_ + "start.txt"}, s.data_, s.work_, "");
        note += " [started again: window]";
      }
      if (fs::exists(s.exports_)) {
        std::vector<std::string> argv = put_right;
        argv[3] = s.exports_;
        Run(argv, s.data_, s.work_, "");
      }
      ++fig.restarts;
    }
    done.push_back(note);
    const std::string log = LogSince(s.work_, log_before);
    auto reported = [&](int number) { return NamesError(ran.err + log, number); };
    if (!interrupted && !ran.hung && neighbour != kLink && neighbour != kStall &&
        ran.status != step.want_status)
      why += "exit status " + std::to_string(ran.status) + ", expected " + std::to_string(step.want_status) + " (" +
             ran.err.substr(0, 300) + "); ";
    if (step.check_out && !interrupted && ran.out != step.expect_out)
      why += "output differs:\n" + ran.out.substr(0, 600) + "\nmodel:\n" + step.expect_out.substr(0, 600) + "\n";
    const auto disk = FilesIn(s.data_);
    const auto after_files = DataFiles(step.outcomes.back());
    bool fully = false;  // the files are as the finished step leaves them
    if (neighbour == kLink) {
      if (ReadBytes(s.work_ + "private.bin") != private_bytes)
        why += "the owner's private file was written through the other user's link; ";
      // As before, but for a category file made empty before the refusal,
      // and the last-use file of a window that ended as asked.
      auto kept = WithoutNewEmptyPairs(disk, before_files, after_files);
      auto want = before_files;
      if (step.what.ends_with(" and quit")) kept.erase("working.tmp"), want.erase("working.tmp");
      if (const std::string d = Differences(kept, want); !d.empty())
        why += "after refusing the link the files are not as before: " + d;
      KeepMadeFiles(s.model, disk);
      if (disk.count("working.tmp")) s.model.last_use = std::max(s.model.last_use, step.outcomes.back().last_use);
      if (step.channel != kWindow && ran.status == 0) why += "the step reported success through another user's link; ";
      if (step.want_status == 0 && !reported(75))
        why += "the refusal does not name error 75 (" + ran.err.substr(0, 200) + "); ";
    } else if (!interrupted && !power_cut) {
      const bool as_asked = ran.status == step.want_status;
      if (neighbour == kStall && !as_asked && !ran.hung) {
        // A writer beside a reader may give up after its bounded wait, with
        // a message, having written nothing.
        if (ran.err.empty()) why += "exit status " + std::to_string(ran.status) + " without a message; ";
        why += Differences(disk, before_files);
      } else {
        why += Differences(disk, after_files);
        fully = true;
      }
      if (why.empty()) s.model = fully ? step.outcomes.back() : s.model;
    } else if (!ran.hung) {
      // After a kill, a failing call or a power cut, and a new start: one of
      // the outcomes (an import stopped by an error: the source's first records).
      // The most complete first: a quit's last-use file may look like an earlier one.
      std::vector<const Model*> allowed;
      for (auto m = step.outcomes.rbegin(); m != step.outcomes.rend(); ++m) allowed.push_back(&*m);
      std::vector<Model> more;  // after a failing call the window still ends as asked
      size_t built_in_titles = SIZE_MAX;  // in `more`: the step done, its memo with the built-in titles
      if (failed_call) {
        more = step.partial;
        for (size_t k = 0; step.what.ends_with(" and quit") && k + 1 < step.outcomes.size(); ++k) {
          more.push_back(step.outcomes[k]);
          more.back().last_use = step.outcomes.back().last_use;
        }
        // A title file that cannot be read counts as absent: a memo the step
        // writes names the built-in titles.
        if (ran.injected.find("mertitel.dat\"") != std::string::npos &&
            ran.injected.find("O_RDONLY") != std::string::npos) {
          const Model& before = step.outcomes.front();
          Model built_in = step.outcomes.back();
          for (int k = 1; k <= 15; ++k)
            if (built_in.memos[k] && (!before.memos[k] || MemoBytes(*built_in.memos[k]) != MemoBytes(*before.memos[k])))
              for (Hit& h : built_in.memos[k]->hits) h.title = kTitles[h.category];
          built_in_titles = more.size();
          more.push_back(built_in);
        }
        for (const Model& m : more) allowed.push_back(&m);
      }
      const Model* matched = nullptr;
      for (const Model* m : allowed)
        if (Differences(WithoutNewEmptyPairs(disk, DataFiles(*m), after_files), DataFiles(*m)).empty()) {
          matched = m;
          break;
        }
      if (!matched) {
        why += "after the " + std::string(failed_call ? "failing call" : power_cut ? "power cut" : "kill") +
               " and a new start matches no outcome: " + Differences(disk, after_files) +
               " / before: " + Differences(disk, DataFiles(step.outcomes.front()));
      } else {
        s.model = *matched;
        fully = matched == &step.outcomes.back() ||
                (built_in_titles < more.size() && matched == &more[built_in_titles]);
        KeepMadeFiles(s.model, disk);
      }
      if (failed_call && matched) {
        // A step not done reports the error, named; so does one done whose
        // flush to the disk failed (it may not be stored).
        const bool flush = o.fault.call == "fsync" || o.fault.call == "fdatasync";
        // The directory's flush after a record's write note is removed: the
        // data files were on the disk before, and a note that comes back
        // finds its write finished and is removed, taking nothing back. After
        // an import's run note is removed (its commit): the import flushes
        // the directory again before it reports success. Either way the step
        // is stored, and its success is the truth.
        const std::string& removed = ran.before_injected;
        const bool after_note_removal =
            flush && (removed.starts_with("unlink(") || removed.starts_with("unlinkat(")) &&
            (removed.find(".jnl\"") != std::string::npos || removed.find(".mervik.run\"") != std::string::npos);
        const int number = o.fault.error == "ENOSPC" ? 61 : 57;
        // Not asked of it: the window's search shows the hits when its memo
        // cannot be written, with a box the log does not keep; a file the
        // program can do without (the title file, the last use, a picture)
        // that cannot be opened for reading counts as absent. A category
        // file or a note that cannot be read is an error.
        const size_t quote = ran.injected.find('"');
        const std::string opened = quote == std::string::npos ? "" : ran.injected.substr(quote + 1, ran.injected.find('"', quote + 1) - quote - 1);
        const std::string base = opened.substr(opened.find_last_of('/') + 1);
        const bool probe = o.fault.call == "openat" && ran.injected.find("O_RDONLY") != std::string::npos &&
                           !IsNote(base) && !(base.starts_with("KTLG") && base.ends_with(".mer"));
        const bool box_only = step.channel == kWindow && KindOf(step.what) == "window search";
        if (!fully && step.channel != kWindow && ran.status == 0)
          why += "success reported, but the step did not happen (" + ran.out.substr(0, 200) + "); ";
        if (flush && fully && step.channel != kWindow && ran.status == 0 && !after_note_removal)
          why += "success reported after its flush failed (" + ran.out.substr(0, 200) + "); ";
        if (ran.injected_on_files && (!fully || flush) && !probe && !box_only && !reported(number))
          why += "error " + std::to_string(number) + " is not reported (" + ran.err.substr(0, 200) + "); ";
        // An import the error stopped names the first of its records that
        // did not stay; one that failed before its first record (opening the
        // directory) may name none.
        if (!step.stops.empty() && !fully && ran.injected_on_files && reported(number)) {
          long stayed = 0;
          for (int c = 1; c <= 10; ++c) stayed += matched->Count(c) - step.outcomes.front().Count(c);
          const std::string& want = step.stops[size_t(stayed)];
          const std::string said = ran.err + log;
          if (said.find("stopped at record") != std::string::npos || stayed > 0) {
            if (!NamesStop(said, want))
              why += std::to_string(stayed) + " records stayed, but the error does not say \"" + want + "\" (" +
                     said.substr(0, 300) + "); ";
            ++fig.stops_named;
          }
        }
      }
    }
    if (neighbour == kStall && reader) {
      bool finished = true;
      const std::string read = reader->Finish(finished);
      if (!finished) why += "the reader whose output waited did not finish once read; ";
      if (finished && read != json_before && read != export_json())
        why += "the reader's output is neither the records before the step nor after it (" +
               std::to_string(read.size()) + " bytes); ";
    }
    if (neighbour == kNotes && ran.frozen && why.empty() && fully) {
      // A sync tool brings back the notes of the middle of the step: a
      // reader and then a writer's start must keep what the step committed.
      if (notes.empty()) ++fig.notes_none;
      for (const NoteCopy& n : notes) {
        WriteBytes(s.data_ + n.name, n.bytes);
        utimensat(AT_FDCWD, (s.data_ + n.name).c_str(), n.times, 0);
      }
      if (!notes.empty()) {
        ++fig.notes_copied;
        Run({kMervik, "titles", "-d", s.data_}, s.data_, s.work_, "");
        if (const std::string d = Differences(WithoutNotes(FilesIn(s.data_)), after_files); !d.empty())
          why += "a reader after the old notes came back: " + d;
        WriteBytes(s.work_ + "start.txt", "");
        Run({kReplay, s.work_ + "start.txt"}, s.data_, s.work_, "");
        if (const std::string d = Differences(WithoutNotes(FilesIn(s.data_)), after_files); !d.empty())
          why += "the window's start after the old notes came back: " + d;
        for (const auto& [name, bytes] : FilesIn(s.data_))
          if (IsNote(name)) fs::remove(s.data_ + name);
        sync();
      }
    }
    const auto exported = FilesIn(s.exports_);
    if (!interrupted && !power_cut && neighbour != kLink) {
      if (!fully && Differences(exported, s.exports).empty()) {
      } else if (!Differences(exported, step.exports_after).empty()) {
        why += "export directory: " + Differences(exported, step.exports_after);
      }
    } else if (!ExportsAllowed(exported, s.exports, step.exports_after, step.added_to,
                               failed_call ? step.replaced : std::set<std::string>{})) {
      why += "export directory after the " + std::string(failed_call ? "failing call" : "kill") + ": " +
             Differences(exported, step.exports_after);
    }
    if (why.empty()) {
      s.exports = interrupted || power_cut || !fully ? exported : step.exports_after;
      continue;
    }
    const std::string report = "session seed " + std::to_string(seed) + ", step " + std::to_string(i + 1) + ": " + why +
                               "\nsteps:\n" + Describe(done);
    fig.divergences.push_back(report);
    return false;
  }
  return true;
}

long EnvNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// MERVIK_SOAK_FAULTS: the families to run, for example "kill,fail" or "all".
TEST(RandomOperations, FilesFollowTheModelThroughKillsAndRestarts) {
  if (!xvfb::OnPath("strace")) GTEST_SKIP() << "strace is not installed (apt-get install strace)";
  const long seconds = EnvNumber("MERVIK_SOAK_SECONDS", 60);
  const char* one = std::getenv("MERVIK_SOAK_SEED");
  const char* asked = std::getenv("MERVIK_SOAK_FAULTS");
  const Families families = FamiliesFrom(asked && *asked ? asked : kDefaultFamilies);
  ASSERT_TRUE(families.bad.empty()) << "MERVIK_SOAK_FAULTS: no family \"" << families.bad
                                    << "\" (kill, fail, neighbour, power, all)";
  const uint64_t base = one && *one ? std::strtoull(one, nullptr, 10) : std::random_device{}();
  std::string names;
  for (int f = 0; f < kFamilies; ++f)
    if (families.on[f]) names += std::string(names.empty() ? "" : ",") + kFamilyNames[f];
  std::printf("RandomOperations: seed %llu%s, %ld s, faults %s\n", (unsigned long long)base,
              one && *one ? " (one session)" : "", seconds, names.c_str());
  if (families.on[kNeighbourFamily] && geteuid() != 0)
    std::printf("RandomOperations: not root: no second user's processes, links or lock files\n");
  // Power cuts need an ext4 image that can be loop-mounted.
  bool images = false;
  if (families.on[kPowerFamily]) {
    TempDir probe;
    Ext4Image image(probe.path, 24L << 20);
    images = image.Ok();
    if (!images) std::printf("RandomOperations: no power cuts: %s\n", image.Why().c_str());
  }
  std::fflush(stdout);  // the seed is on record even if the run is cut off
  Figures fig;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  const bool only_power = images && std::count(std::begin(families.on), std::end(families.on), true) == 1;
  for (uint64_t session = base;; ++session) {
    ++fig.sessions;
    // Every other session runs on an image (each one, for power cuts alone).
    const bool on_image = images && (only_power || session % 2 == 1);
    RunSession(session, 60, one && *one ? std::chrono::steady_clock::time_point::max() : until, families, on_image,
               fig);
    if ((one && *one) || std::chrono::steady_clock::now() >= until) break;
  }
  std::printf(
      "RandomOperations: %ld sessions (%ld on an ext4 image), %ld steps, %ld kills, %ld restarts, %ld failing calls "
      "(%ld planned past the step's end), %ld power cuts, %ld steps beside a reader (%ld of them stalled), "
      "%ld with notes copied back (%ld stopped with none), %ld after another user's link, %ld beside another "
      "user's lock file (%ld refused as that user), %ld stopped imports named the record, %zu divergences\n",
      fig.sessions, fig.image_sessions, fig.steps, fig.kills, fig.restarts, fig.fails, fig.fails_missed,
      fig.power_cuts, fig.stalls, fig.stalled_readers, fig.notes_copied, fig.notes_none, fig.links,
      fig.foreign_locks, fig.lock_refusals, fig.stops_named, fig.divergences.size());
  for (const auto& [kind, n] : fig.by_kind) std::printf("  %-24s %ld\n", kind.c_str(), n);
  std::printf("  window runs ended by the program's end: %ld\n", fig.quits);
  for (const auto& [call, n] : fig.kills_at) std::printf("  killed at %-15s %ld\n", call.c_str(), n);
  for (const auto& [call, n] : fig.fails_at) std::printf("  failed   %-22s %ld\n", call.c_str(), n);
  for (const std::string& d : fig.divergences) ADD_FAILURE() << d;
  if (fig.steps >= 100 && families.on[kKillFamily]) {
    EXPECT_GT(fig.kills * long(std::count(std::begin(families.on), std::end(families.on), true)), fig.steps / 10)
        << "too few steps were killed";
  }
  if (fig.steps >= 100 && families.on[kFailFamily]) {
    EXPECT_GT(fig.fails, 0) << "no call was made to fail";
  }
  if (fig.steps >= 100 && families.on[kNeighbourFamily]) {
    EXPECT_GT(fig.stalls + fig.notes_copied + fig.links + fig.foreign_locks, 0) << "no step had a neighbour";
  }
  if (fig.image_sessions >= 4 && families.on[kPowerFamily]) {
    EXPECT_GT(fig.power_cuts, 0) << "no power was cut";
  }
}

}  // namespace
