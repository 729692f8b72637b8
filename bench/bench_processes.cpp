// Whole processes side by side at 1,000,000 records: the command line's and
// the window's search against ripgrep on a copy with one record a line (one
// file, and the same bytes cut into 15 files), against the machine's read
// limit (pread + memchr of the data files on every usable CPU, a process of
// its own), beside busy processes on half the CPUs and on 2 CPUs; JSON
// export and import against the text ones; the UTF-8 import against the code page 437 import of the
// same records, the delete against a copy of its pair, and the start of a
// command against /bin/true. Each figure is the median of paired runs and is
// printed as a ratio to its peer of the same run.
//
// Usage: bench_processes WORKDIR MERVIK MERVIK_REPLAY [RUNS]
// WORKDIR keeps the generated data between runs (made once).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "globals.h"
#include "search/match.h"
#include "search/engine.h"
#include "store/store.h"
#include "text/cp437.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr long kRecords = 1000000;
constexpr long kImportRecords = 100000;
// Raised whenever what is generated changes, so an old copy is made anew.
constexpr const char* kDataVersion = "processes-data 1";

constexpr const char* kRare = "Quittengelee";
constexpr const char* kFrequent = "und";
constexpr const char* kFirst = "Mehl";
constexpr const char* kSecond = "Zucker";

const char* const kWords[] = {
    "Apfel", "Birne", "Kirsche", "Pflaume", "Quark", "Sahne", "Butter", "Eier", "Milch", "Hefe", "Teig",
    "Ofen", "backen", "kochen", "rühren", "schälen", "Kartoffel", "Möhre", "Zwiebel", "Knoblauch",
    "Petersilie", "Schnittlauch", "Gurke", "Tomate", "Kürbis", "Spinat", "Erbsen", "Bohnen", "Linsen",
    "Reis", "Nudeln", "Brot", "Brötchen", "Käse", "Wurst", "Schinken", "Fisch", "Forelle", "Garten",
    "Beet", "Rasen", "Hecke", "Zaun", "Gießkanne", "Spaten", "Schaufel", "Dünger", "Kompost", "Rosen",
    "Tulpen", "Veilchen", "Efeu", "Farn", "Moos", "Wäsche", "Bügeleisen", "Fleck", "Seife", "Essig",
    "Natron", "Schwamm", "Eimer", "Fenster", "Tür", "Schrank", "Regal", "Teppich", "Vorhang", "Kissen",
    "Decke", "Wolle", "Baumwolle", "Leinen", "Seide", "Nadel", "Faden", "Knopf", "Schere", "stricken",
    "nähen", "häkeln", "sticken", "Muster", "Masche", "Reißverschluss", "Briefmarke", "Münze", "Modell",
    "Eisenbahn", "Fahrrad", "Wanderung", "Karte", "Kamera", "Foto", "Album", "Buch", "Zeitung", "Kalender",
    "Termin", "Telefon", "Adresse", "Straße", "Geburtstag", "Feier", "Geschenk", "Urlaub", "Reise",
    "warm", "kalt", "heiß", "süß", "sauer", "salzig", "frisch", "alt", "neu", "groß", "klein", "schnell",
    "langsam", "gut", "schön", "früh", "spät", "mit", "ohne", "für", "über", "unter", "nach", "vor", "bei",
    "aus", "von", "eine", "einen", "der", "die", "das", "den", "dem", "zum", "zur", "im", "Grad",
    "Minuten", "Tage", "Woche", "Liter", "Gramm", "Löffel", "Prise", "Tasse", "Glas", "Dose", "Flasche",
    "Topf", "Pfanne", "Blech"};

std::string Cp(const std::string& utf8) { return Utf8ToCp437(utf8); }

// Records as the editor stores them: typed words, cells never written are
// zero bytes; the searched terms planted so that about 720,000 records hold
// the frequent one, 1,250 the rare one and 40,000 both halves of the pair.
// The last records of the category all hold the frequent term, so that a
// delete of the last record always takes a hit out of its memo.
struct Generator {
  std::mt19937_64 rng{20261225};
  std::vector<std::string> words;
  Generator() {
    const FoldedTerm planted[] = {FoldedTerm(Cp(kRare)), FoldedTerm(Cp(kFrequent)), FoldedTerm(Cp(kFirst)),
                                  FoldedTerm(Cp(kSecond))};
    for (const char* w : kWords) {
      const std::string word = Cp(w);
      bool clean = true;
      for (const FoldedTerm& t : planted) clean = clean && !t.In(word.data(), word.size());
      if (clean) words.push_back(word);
    }
  }
  uint64_t Next(uint64_t n) { return rng() % n; }
  bool Chance(double p) { return double(rng() >> 11) * 0x1.0p-53 < p; }

  static void Put(char* field, size_t width, size_t& at, const std::string& word) {
    if (at + word.size() > width) return;
    std::memcpy(field + at, word.data(), word.size());
    at += word.size();
    if (at < width) field[at++] = ' ';
  }

  void Record(long index, long last, char* keyword, char* text) {
    std::memset(keyword, 0, kKeywordLength);
    std::memset(text, 0, kTextRecordLength);
    size_t at = 0;
    for (int i = 1 + int(Next(3)); i > 0; --i) Put(keyword, kKeywordLength, at, words[Next(words.size())]);
    const int lines = 3 + int(Next(12));
    for (int l = 0; l < lines; ++l) {
      char* line = text + size_t(l) * kLineLength;
      size_t pos = 0;
      const size_t fill = 30 + Next(47);
      while (pos < fill && pos + 14 < size_t(kLineLength)) Put(line, kLineLength, pos, words[Next(words.size())]);
    }
    auto plant = [&](const char* utf8, bool upper) {
      std::string word = Cp(utf8);
      if (upper) word = UpperCase(word);
      const size_t l = Next(kSearchedLines);
      const size_t pos = Next(kLineLength - word.size() + 1);
      std::memcpy(text + l * kLineLength + pos, word.data(), word.size());
    };
    if (index > last - 1000 || Chance(0.7196)) plant(kFrequent, Chance(0.3));
    if (Chance(0.2)) plant(kFirst, false);
    if (Chance(0.2)) plant(kSecond, Chance(0.5));
    if (Chance(0.00125)) plant(kRare, Chance(0.5));
  }
};

// Category 1 of `dir` with `count` records, and (when `lines` is given) the
// same records one a line: keyword and text, zero bytes as blanks.
void Generate(const std::string& dir, long count, const std::string& lines) {
  Generator gen;
  std::ofstream k(KeywordFileName(dir, 1), std::ios::binary | std::ios::trunc);
  std::ofstream t(TextFileName(dir, 1), std::ios::binary | std::ios::trunc);
  std::ofstream l;
  if (!lines.empty()) l.open(lines, std::ios::binary | std::ios::trunc);
  constexpr int kBatch = 1024;
  std::vector<char> keywords(kBatch * kKeywordLength), texts(kBatch * kTextRecordLength);
  std::string line_bytes;
  for (long first = 1; first <= count; first += kBatch) {
    const int n = int(std::min<long>(kBatch, count - first + 1));
    line_bytes.clear();
    for (int i = 0; i < n; ++i) {
      char* kw = &keywords[size_t(i) * kKeywordLength];
      char* tx = &texts[size_t(i) * kTextRecordLength];
      gen.Record(first + i, count, kw, tx);
      if (!lines.empty()) {
        line_bytes.append(kw, kKeywordLength);
        line_bytes.append(tx, kTextRecordLength);
        line_bytes += '\n';
      }
    }
    k.write(keywords.data(), std::streamsize(n) * kKeywordLength);
    t.write(texts.data(), std::streamsize(n) * kTextRecordLength);
    if (!lines.empty()) {
      std::replace(line_bytes.begin(), line_bytes.end(), '\0', ' ');
      l.write(line_bytes.data(), std::streamsize(line_bytes.size()));
    }
  }
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where the processes' error output goes; the last one is shown when a run fails.
std::string g_errors = "/dev/null";

struct Run {
  double seconds = 0;
  long max_rss_kb = 0;
  int status = 0;
};

// A whole process: its time from spawn to exit, its peak memory, its exit
// status. Output goes to `out` (a file made anew), the rest of the
// environment is the bench's own with `env` added.
Run Spawn(const std::vector<std::string>& argv, const std::string& cwd = "", const std::string& out = "/dev/null",
          const std::vector<std::string>& env = {}) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_strings = env;
  for (char** e = environ; *e; ++e) env_strings.push_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, g_errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // What the last run left in the output file is freed before the clock
  // starts: its tens of megabytes are not the next process's work.
  if (out != "/dev/null") truncate(out.c_str(), 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
    std::fprintf(stderr, "bench_processes: cannot run %s\n", args[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.max_rss_kb = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  posix_spawn_file_actions_destroy(&actions);
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Pair {
  double a = 0, b = 0;
  long a_rss_kb = 0, b_rss_kb = 0;
  int a_status = 0, b_status = 0;
};

// Runs a and b in turns `runs` times (after one untimed warm-up of each);
// the medians, and the largest peak memory of each side.
template <class A, class B>
Pair Paired(int runs, A&& a, B&& b) {
  a();
  b();
  std::vector<double> ta, tb;
  Pair p;
  for (int i = 0; i < runs; ++i) {
    const Run ra = a(), rb = b();
    ta.push_back(ra.seconds);
    tb.push_back(rb.seconds);
    p.a_rss_kb = std::max(p.a_rss_kb, ra.max_rss_kb);
    p.b_rss_kb = std::max(p.b_rss_kb, rb.max_rss_kb);
    p.a_status = ra.status;
    p.b_status = rb.status;
  }
  p.a = Median(ta);
  p.b = Median(tb);
  return p;
}

bool g_all_met = true;

// One figure: the program's time, its peer's, the ratio and the goal. A
// side whose last run failed (exit status above `ok`) is named.
void Report(const char* measure, const char* peer, const Pair& p, double goal, int ok = 0) {
  if (p.a_status > ok || p.b_status > ok)
    std::printf("  %s: exit status %d, %s: exit status %d; the last error output: %s\n", measure, p.a_status,
                peer, p.b_status, ReadText(g_errors).c_str());
  const double ratio = p.b > 0 ? p.a / p.b : 0;
  // Without a goal (0) the figure is shown for comparison only.
  const bool met = goal <= 0 || ratio <= goal;
  g_all_met = g_all_met && met;
  char goal_text[32] = "-";
  if (goal > 0) std::snprintf(goal_text, sizeof goal_text, "<= %.2f", goal);
  std::printf("  %-40s %9.1f ms  %-26s %9.1f ms  ratio %6.3f  (goal %s)%s\n", measure, p.a * 1e3, peer, p.b * 1e3,
              ratio, goal_text, met ? "" : "  MISSED");
  std::printf("RESULT|processes|%s vs %s|%.1f ms|%.3f|%s|%s\n", measure, peer, p.a * 1e3, ratio, goal_text,
              goal <= 0 ? "-" : met ? "yes" : "NO");
}

void ReportMemory(const char* measure, long kb, long goal_kb) {
  const bool met = kb <= goal_kb;
  g_all_met = g_all_met && met;
  std::printf("  %-40s %9.1f MB peak (goal <= %.0f MB)%s\n", measure, kb / 1024.0, goal_kb / 1024.0,
              met ? "" : "  MISSED");
  std::printf("RESULT|processes|%s peak memory|%.1f MB|%.2f|<= %.0f MB|%s\n", measure, kb / 1024.0,
              double(kb) / double(goal_kb), goal_kb / 1024.0, met ? "yes" : "NO");
}

// Reads the files with pread in 1 MB blocks on `threads` threads, each
// block looked through by memchr for a byte it does not hold (the least a
// search does); seconds.
// The page cache read by bench_read_limit on `threads` threads: its whole
// process, and the seconds of its reading alone.
struct Read {
  Run process;
  double reading = 0;
};
Read ReadAll(const std::vector<std::string>& files, int threads, const std::string& out) {
  std::vector<std::string> argv = {fs::read_symlink("/proc/self/exe").parent_path().string() + "/bench_read_limit",
                                   std::to_string(threads)};
  argv.insert(argv.end(), files.begin(), files.end());
  Read r;
  r.process = Spawn(argv, "", out);
  long blocks = 0;
  std::istringstream(ReadText(out)) >> blocks >> r.reading;
  return r;
}

// The lines of `lines` cut into `parts` files of about the same size, at
// line ends (made once).
std::vector<std::string> SplitLines(const std::string& lines, const std::string& dir, int parts) {
  std::vector<std::string> names;
  for (int i = 0; i < parts; ++i) names.push_back(dir + "part" + std::to_string(i) + ".txt");
  if (fs::exists(dir + "done")) return names;
  fs::create_directories(dir);
  std::ifstream in(lines, std::ios::binary);
  const uintmax_t share = fs::file_size(lines) / uintmax_t(parts) + 1;
  std::string line;
  for (int i = 0; i < parts; ++i) {
    std::ofstream out(names[size_t(i)], std::ios::binary | std::ios::trunc);
    uintmax_t written = 0;
    while ((i == parts - 1 || written < share) && std::getline(in, line)) {
      out << line << '\n';
      written += line.size() + 1;
    }
  }
  std::ofstream(dir + "done") << "1";
  return names;
}

// Busy processes, one per CPU given, for as long as the object lives.
class Load {
 public:
  explicit Load(int processes) {
    for (int i = 0; i < processes; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // gone with the bench, however it ends
        for (volatile unsigned long n = 0;;) n = n + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~Load() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

// The calling thread (and what it spawns) on `cpus` of its CPUs for as long
// as the object lives, as taskset would start it.
class OnCpus {
 public:
  explicit OnCpus(int cpus) {
    sched_getaffinity(0, sizeof all_, &all_);
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, given = 0; cpu < CPU_SETSIZE && given < cpus; ++cpu)
      if (CPU_ISSET(cpu, &all_)) {
        CPU_SET(cpu, &some);
        ++given;
      }
    sched_setaffinity(0, sizeof some, &some);
  }
  ~OnCpus() { sched_setaffinity(0, sizeof all_, &all_); }

 private:
  cpu_set_t all_;
};

long CountLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
}


}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_processes WORKDIR MERVIK MERVIK_REPLAY [RUNS]\n");
    return 2;
  }
  const std::string work = fs::absolute(argv[1]).string() + "/";
  const std::string mervik = fs::absolute(argv[2]).string(), replay = fs::absolute(argv[3]).string();
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;

  g_errors = work + "errors.txt";
  // The data, made once.
  const std::string data = work + "data/", lines = work + "records.txt", small = work + "small/";
  fs::create_directories(data);
  fs::create_directories(small);
  if (ReadText(work + "version") != kDataVersion) {
    std::printf("  generating %ld records (once) in %s\n", kRecords, data.c_str());
    std::fflush(stdout);
    Generate(data, kRecords, lines);
    Generate(small, kImportRecords, "");
    std::ofstream(work + "version") << kDataVersion;
  }
  // The search's results go to a file: a tool writing into /dev/null may
  // stop at its first match.
  const std::string out = work + "out.txt";
  const std::vector<std::string> data_files = {KeywordFileName(data, 1), TextFileName(data, 1)};
  const double gigabytes = double(fs::file_size(data_files[0]) + fs::file_size(data_files[1])) / 1e9;
  const int cores = UsableCpus();
  const int threads = SearchWorkers();
  std::printf("bench_processes: %ld records, %.2f GB in the page cache, %d usable CPUs, the search on %d threads%s, "
              "medians of %d paired runs\n",
              kRecords, gigabytes, cores, threads, std::getenv("MERVIK_THREADS") ? " (MERVIK_THREADS)" : "", runs);
  std::printf("RESULT|processes|threads of the search (usable CPUs %d)|%d|-|-|-\n", cores, threads);

  // The machine's limit: the page cache read by pread + memchr on one and on
  // all usable CPUs, the reading alone (the process around it not counted).
  ReadAll(data_files, cores, out);
  std::vector<double> one, all;
  for (int i = 0; i < 3; ++i) {
    one.push_back(ReadAll(data_files, 1, out).reading);
    all.push_back(ReadAll(data_files, cores, out).reading);
  }
  std::printf("  page cache read, 1 thread                %9.1f ms  (%.1f GB/s)\n", Median(one) * 1e3,
              gigabytes / Median(one));
  std::printf("  page cache read, %2d threads              %9.1f ms  (%.1f GB/s)\n", cores, Median(all) * 1e3,
              gigabytes / Median(all));
  std::printf("RESULT|processes|page cache read on %d threads (the limit)|%.1f ms|-|-|-\n", cores, Median(all) * 1e3);
  const std::vector<std::string> parts = SplitLines(lines, work + "parts/", 15);

  // The search: rare and frequent term, and the AND search.
  auto search = [&](const std::string& term, const std::vector<std::string>& env = {}) {
    return [=] { return Spawn({mervik, "search", "-d", data, term}, "", out, env); };
  };
  auto rg = [&](const std::string& term) {
    return [=] { return Spawn({"/usr/bin/rg", "-c", "-F", "-i", "--", term, lines}, "", out); };
  };
  // The hits of a term: the program's lines, ripgrep's count.
  auto hits = [&](const std::string& term, const std::vector<std::string>& peer) {
    Spawn({mervik, "search", "-d", data, term}, "", out);
    const long lines_found = CountLines(out);
    Spawn(peer, "", out);
    std::printf("  hits of %s: %ld, the peer counts %ld\n", term.c_str(), lines_found, std::atol(ReadText(out).c_str()));
  };
  const Pair rare = Paired(runs, search(kRare), rg(kRare));
  Report("search rare term", "rg -c -F -i", rare, 1.0, 1);
  // The same bytes in 15 files, which ripgrep reads on all its threads.
  auto rg15 = [&](const std::string& term) {
    return [=] {
      std::vector<std::string> argv = {"/usr/bin/rg", "-c", "-F", "-i", "--", term};
      argv.insert(argv.end(), parts.begin(), parts.end());
      return Spawn(argv, "", out);
    };
  };
  Report("search rare term", "rg -c -F -i, 15 files", Paired(runs, search(kRare), rg15(kRare)), 1.0, 1);
  {
    // The limit as a whole process beside the search (both pay a start and
    // an end), and its reading alone for comparison.
    std::vector<Run> own, reader;
    std::vector<double> reading;
    search(kRare)();
    for (int i = 0; i < runs; ++i) {
      own.push_back(search(kRare)());
      const Read r = ReadAll(data_files, cores, out);
      reader.push_back(r.process);
      reading.push_back(r.reading);
    }
    auto pair = [&](const std::vector<double>& peer) {
      std::vector<double> own_seconds;
      for (const Run& r : own) own_seconds.push_back(r.seconds);
      Pair p;
      p.a = Median(own_seconds);
      p.b = Median(peer);
      p.a_status = own.back().status;
      p.b_status = reader.back().status;
      return p;
    };
    std::vector<double> reader_seconds;
    for (const Run& r : reader) reader_seconds.push_back(r.seconds);
    Report("search rare term", "pread + memchr, all CPUs", pair(reader_seconds), 1.5, 1);
    Report("search rare term", "pread + memchr, all CPUs, its reading alone", pair(reading), 0, 1);
  }
  {
    const int busy = std::max(1, cores / 2);
    std::printf("  %d busy processes beside:\n", busy);
    const Load load(busy);
    Report("search rare term, half the CPUs busy", "rg -c -F -i, 15 files, as busy",
           Paired(runs, search(kRare), rg15(kRare)), 1.0, 1);
  }
  {
    const OnCpus two(2);
    std::printf("  on 2 CPUs the search takes %d threads (goal <= 2)\n", SearchWorkers());
    std::printf("RESULT|processes|threads of the search on 2 CPUs|%d|-|<= 2|%s\n", SearchWorkers(),
                SearchWorkers() <= 2 ? "yes" : "NO");
    g_all_met = g_all_met && SearchWorkers() <= 2;
    Report("search rare term, 2 CPUs", "rg -c -F -i, 15 files, 2 CPUs", Paired(runs, search(kRare), rg15(kRare)),
           1.0, 1);
  }
  hits(kRare, {"/usr/bin/rg", "-c", "-F", "-i", "--", kRare, lines});
  const Pair rare1 = Paired(runs, search(kRare, {"MERVIK_THREADS=1"}), rg(kRare));
  Report("search rare term, MERVIK_THREADS=1", "rg -c -F -i", rare1, 0, 1);
  const Pair frequent = Paired(runs, search(kFrequent), rg(kFrequent));
  Report("search frequent term", "rg -c -F -i", frequent, 1.0, 1);
  hits(kFrequent, {"/usr/bin/rg", "-c", "-F", "-i", "--", kFrequent, lines});
  ReportMemory("search frequent term", frequent.a_rss_kb, 32 * 1024);
  const Pair printing = Paired(runs, search(kFrequent), [&] {
    return Spawn({"/usr/bin/rg", "-F", "-i", "--", kFrequent, lines}, "", out);
  });
  Report("search frequent term", "rg -F -i printing its lines", printing, 1.0, 1);
  const std::string both = std::string(kFirst) + "+" + kSecond;
  const std::string pipeline = std::string("/usr/bin/rg -F -i -- ") + kFirst + " '" + lines + "' | /usr/bin/rg -c -F -i -- " + kSecond;
  const Pair pair = Paired(runs, search(both), [&] { return Spawn({"/bin/sh", "-c", pipeline}, "", out); });
  Report("search A+B", "rg A, piped into rg -c B", pair, 1.0, 1);
  hits(both, {"/bin/sh", "-c", pipeline});

  // The window's search of the frequent term on the scripted host (hit list
  // shown, memo written) beside the command line's.
  const std::string script = work + "search.script";
  std::ofstream(script) << "key s\ntype " << kFrequent << "\nkey Enter\n";
  const Pair window = Paired(runs, [&] { return Spawn({replay, script}, data, out); }, search(kFrequent));
  Report("window search frequent (scripted host)", "command line search", window, 1.1, 1);
  ReportMemory("window search frequent", window.a_rss_kb, 32 * 1024);

  // JSON against text, for records as the window leaves them (zero cells):
  // the size and time of the export, the time of the import.
  {
    const std::string text = work + "export.txt", json = work + "export.jsonl";
    const Pair exports = Paired(runs, [&] { return Spawn({mervik, "export", "-d", small, "--format", "json", json}); },
                                [&] { return Spawn({mervik, "export", "-d", small, text}); });
    Report("JSON export 100k records", "text export", exports, 1.5);
    const double size_ratio = double(fs::file_size(json)) / double(fs::file_size(text));
    const bool met = size_ratio <= 1.3;
    g_all_met = g_all_met && met;
    std::printf("  %-40s %9.1f MB  %-26s %9.1f MB  ratio %6.3f  (goal <= 1.30)%s\n", "JSON export size",
                double(fs::file_size(json)) / 1e6, "text export size", double(fs::file_size(text)) / 1e6, size_ratio,
                met ? "" : "  MISSED");
    std::printf("RESULT|processes|JSON export size vs text export size|%.1f MB|%.3f|<= 1.30|%s\n",
                double(fs::file_size(json)) / 1e6, size_ratio, met ? "yes" : "NO");
    auto import_as = [&](const std::vector<std::string>& format, const std::string& source) {
      return [=] {
        const std::string target = work + "import-target/";
        fs::remove_all(target);
        fs::create_directories(target);
        std::vector<std::string> argv = {mervik, "import", "-d", target};
        argv.insert(argv.end(), format.begin(), format.end());
        argv.push_back(source);
        return Spawn(argv);
      };
    };
    Report("JSON import 100k records", "text import",
           Paired(runs, import_as({"--format", "json"}, json), import_as({}, text)), 2.0);
  }

  // The UTF-8 import against the code page 437 import of the same records.
  const std::string utf8 = work + "import-utf8.txt", cp437 = work + "import-437.txt";
  Spawn({mervik, "export", "-d", small, utf8});
  Spawn({mervik, "export", "-d", small, "--dos", cp437});
  auto import = [&](const std::string& source) {
    return [=] {
      const std::string target = work + "import-target/";
      fs::remove_all(target);
      fs::create_directories(target);
      return Spawn({mervik, "import", "-d", target, source});
    };
  };
  const Pair imports = Paired(std::max(3, runs / 2), import(utf8), import(cp437));
  Report("import 100k records, UTF-8", "import, code page 437", imports, 1.3);

  // The delete of the last record of the 1M category, against a copy of its
  // pair; and with the window's memo of the frequent term beside it, against
  // the same delete in a second copy without one. Each delete takes the last
  // record of its copy, and the memo follows each, so that it always holds
  // the hits of the pair beside it.
  const std::string del = work + "delete/", plain = work + "delete-plain/", copy = work + "copy/";
  for (const std::string& d : {del, plain}) {
    fs::remove_all(d);
    fs::create_directories(d);
    for (const auto& f : data_files) fs::copy_file(f, d + fs::path(f).filename().string());
  }
  fs::create_directories(copy);
  auto delete_last = [&](const std::string& dir) {
    // The last record as the command line counts it (as the rest of the program does).
    const CategoryPair pair(dir, 1, true);
    const long last = long(std::min(std::floor(pair.KeywordCount()), std::floor(pair.TextCount())));
    return Spawn({mervik, "delete", "-d", dir, "1", std::to_string(last)});
  };
  const Pair cut = Paired(runs, [&] { return delete_last(plain); }, [&] {
    return Spawn({"/bin/cp", data_files[0], data_files[1], copy});
  });
  Report("delete last record", "cp of the pair", cut, 0.05);
  fs::remove_all(copy);
  Spawn({replay, script}, del, out);
  const std::string memo = del + "O.tmp";
  if (!fs::exists(memo)) {
    std::printf("  no memo file was written: the delete with a memo is not measured\n");
  } else {
    std::ifstream head(memo, std::ios::binary);
    std::string term_line, count_line;
    std::getline(head, term_line);
    std::getline(head, count_line);
    const long memo_hits = std::atol(count_line.c_str());
    const Pair with_memo = Paired(runs, [&] { return delete_last(del); }, [&] { return delete_last(plain); });
    std::printf("  memo of %ld hits\n", memo_hits);
    Report("delete last record with the memo", "the same delete without", with_memo, 1.3);
    ReportMemory("delete last record with the memo", with_memo.a_rss_kb, 32 * 1024);
  }
  fs::remove_all(del);
  fs::remove_all(plain);

  // The start of a command.
  const Pair show = Paired(runs * 4, [&] { return Spawn({mervik, "show", "-d", data, "1", "1"}); },
                           [&] { return Spawn({"/bin/true"}); });
  Report("mervik show", "/bin/true", show, 3.0);

  std::printf("  goals %s\n", g_all_met ? "met" : "missed");
  return 0;
}
