// Speed of the text search over 100,000 records in ten categories: the
// program's own search (scan, hit list, memo written as it goes; no drawing) beside
// `LC_ALL=C grep -c -F -i` over the same 20 files and a plain `cat` of them.
// Usage: bench_search [DATA_DIR] [ROUNDS]; goals: rare term at most 1.0 x
// grep, frequent term at most 1.3 x grep. Memory grows with the hits only.
// The keyword list of all records: its heap per record against the 60
// keyword bytes, goal at most 1.1 x.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "globals.h"
#include "search/search.h"
#include "search/engine.h"
#include "store/store.h"
#include "store/titles.h"
#include "text/cp437.h"
#include "ui/state.h"

// The run writes a reproducible set of keyword and text files, loads their counts into g_state,
// and then times child processes and in-process searches over the same bytes. RunTimed measures
// cat and grep from spawn to exit, while SearchCore measures CollectHits inside this process; both
// keep the fastest of the given rounds. Each query's ratio is search time divided by grep time and
// is held against its goal. The data must be on disk and counted before anything is measured,
// since the searches and the keyword table take their path and counts from g_state. A missed goal
// shows only in the printed lines, as the exit status stays 0.
extern char** environ;

namespace {

// The run's state, as the window's run holds it.
ProgramState g_state;

// Generate writes kRecords / kCategories records to each category, so this must divide evenly or
// fewer records exist than the headline prints.
constexpr int kRecords = 100000;
constexpr const char* kRare = "holunderblüte";
constexpr const char* kFrequent = "und";
constexpr const char* kBoth = "mehl+zucker";

const char* const kWords[] = {
    "Apfel", "Birne", "Kirsche", "Pflaume", "Quark", "Sahne", "Butter", "Eier",
    "Milch", "Hefe", "Teig", "Ofen", "backen", "kochen", "rühren", "schälen",
    "Kartoffel", "Möhre", "Zwiebel", "Knoblauch", "Petersilie", "Schnittlauch",
    "Gurke", "Tomate", "Kürbis", "Spinat", "Erbsen", "Bohnen", "Linsen", "Reis",
    "Nudeln", "Brot", "Brötchen", "Käse", "Wurst", "Schinken", "Fisch", "Forelle",
    "Garten", "Beet", "Rasen", "Hecke", "Zaun", "Gießkanne", "Spaten", "Schaufel",
    "Dünger", "Kompost", "Rosen", "Tulpen", "Veilchen", "Efeu", "Farn", "Moos",
    "Wäsche", "Bügeleisen", "Fleck", "Seife", "Essig", "Natron", "Schwamm", "Eimer",
    "Fenster", "Tür", "Schrank", "Regal", "Teppich", "Vorhang", "Kissen", "Decke",
    "Wolle", "Baumwolle", "Leinen", "Seide", "Nadel", "Faden", "Knopf", "Schere",
    "stricken", "nähen", "häkeln", "sticken", "Muster", "Masche", "Reißverschluss",
    "Briefmarke", "Münze", "Modell", "Eisenbahn", "Fahrrad", "Wanderung", "Karte",
    "Kamera", "Foto", "Album", "Buch", "Zeitung", "Kalender", "Termin", "Telefon",
    "Adresse", "Straße", "Geburtstag", "Feier", "Geschenk", "Urlaub", "Reise",
    "warm", "kalt", "heiß", "süß", "sauer", "salzig", "frisch", "alt", "neu",
    "groß", "klein", "schnell", "langsam", "gut", "schön", "früh", "spät",
    "mit", "ohne", "für", "über", "unter", "nach", "vor", "bei", "aus", "von",
    "eine", "einen", "der", "die", "das", "den", "dem", "zum", "zur", "im",
    "Grad", "Minuten", "Stunde", "Tage", "Woche", "Liter", "Gramm", "Löffel",
    "Prise", "Tasse", "Glas", "Dose", "Flasche", "Topf", "Pfanne", "Blech",
};

// The source literals are UTF-8 but the data files hold CP437, where an umlaut is one byte. Words
// and search terms must both pass through here, or widths would be off and terms with umlauts
// would not match.
std::string Cp(const std::string& utf8) { return Utf8ToCp437(utf8); }

// One record as the editor stores it: typed words, cells never written are 0.
struct Generator {
  // The fixed seed gives the same data on each run with the same standard library. Adding,
  // removing or reordering a draw changes all the data after it, and so the hit counts.
  std::mt19937 rng{20240611};
  std::vector<std::string> words;
  Generator() {
    for (const char* w : kWords) words.push_back(Cp(w));
  }
  // Both ends are included, so Word has to pass size - 1.
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
  const std::string& Word() { return words[Uniform(0, int(words.size()) - 1)]; }

  // Writes the word at `at` and moves `at` past it and its blank; the field keeps its length
  // because as many bytes are replaced as inserted. "Apfel" at 0 fills bytes 0 to 4, the blank
  // goes to 5 and `at` becomes 6. A word that does not fit is dropped and `at` stays put.
  void Put(std::string& field, size_t width, size_t& at, const std::string& word) {
    if (at + word.size() > width) return;
    field.replace(at, word.size(), word);
    at += word.size();
    if (at < width) field[at++] = ' ';  // a typed blank follows
  }

  void Record(std::string& keyword, std::string& text) {
    // The caller reuses both strings, so they are reset to zero bytes here; otherwise the previous
    // record would show through in the unwritten cells.
    keyword.assign(kKeywordLength, '\0');
    text.assign(kTextRecordLength, '\0');
    size_t at = 0;
    for (int i = Uniform(1, 3); i > 0; --i) Put(keyword, kKeywordLength, at, Word());
    // Fourteen lines of kLineLength have to fit in kTextRecordLength, or the replace below would
    // lengthen the record or throw.
    const int lines = Uniform(3, 14);
    for (int l = 0; l < lines; ++l) {
      std::string line(kLineLength, '\0');
      size_t pos = 0;
      // Words are added until this column is reached: at 29 with a fill of 30, a nine-letter word
      // and its blank take pos to 39. The loop also ends when 12 bytes or fewer remain. A longer
      // word that does not fit leaves pos alone, and another one is drawn.
      const size_t fill = size_t(Uniform(30, 76));
      while (pos < fill && pos + 12 < kLineLength) Put(line, kLineLength, pos, Word());
      text.replace(size_t(l) * kLineLength, kLineLength, line);
    }
    // The search terms, at random lines of the searched part.
    auto plant = [&](const std::string& word) {
      // The line may lie beyond those filled above, in which case the term stands among zero
      // bytes. A term overwrites what was there, including one planted earlier.
      const int l = Uniform(0, kSearchedLines - 1);
      // The last start column is kLineLength less the word's length, so a term never runs over
      // into the next line.
      const size_t pos = size_t(Uniform(0, kLineLength - int(word.size())));
      text.replace(size_t(l) * kLineLength + pos, word.size(), word);
    };
    // The mixed case makes the searches fold letters. The filler word "Stunde" contains the same
    // letters, so "und" also occurs in records where none was planted.
    if (Chance(0.9)) plant(Cp(Chance(0.5) ? "und" : "UND"));
    if (Chance(0.2)) plant(Cp("Mehl"));
    if (Chance(0.2)) plant(Cp("Zucker"));
    // At one in a thousand, about 100 of the 100,000 records get the rare term. Mehl and Zucker
    // are drawn independently, so about 0.2 x 0.2, or 4,000 records, are given both.
    if (Chance(0.001)) plant(Cp(Chance(0.5) ? "Holunderblüte" : "HOLUNDERBLÜTE"));
  }
};

// Files of these names already in the directory are overwritten. One generator runs through all
// categories, so their contents differ, and each pair of streams is closed before the next
// category starts.
void Generate(const std::string& dir) {
  Generator gen;
  std::string keyword, text;
  for (int c = 1; c <= kCategories; ++c) {
    std::ofstream k(KeywordFileName(dir, c), std::ios::binary | std::ios::trunc);
    std::ofstream t(TextFileName(dir, c), std::ios::binary | std::ios::trunc);
    for (int r = 0; r < kRecords / kCategories; ++r) {
      gen.Record(keyword, text);
      k.write(keyword.data(), keyword.size());
      t.write(text.data(), text.size());
    }
  }
}

std::vector<std::string> DataFiles(const std::string& dir) {
  std::vector<std::string> files;
  for (int c = 1; c <= kCategories; ++c) {
    files.push_back(KeywordFileName(dir, c));
    files.push_back(TextFileName(dir, c));
  }
  return files;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs a command with its output sent to `out`; the time it took. grep
// must not write to /dev/null: it notices that and stops at the first match.
double RunTimed(const std::vector<std::string>& argv, const char* out = "/dev/null") {
  std::vector<char*> args;
  // The pointers refer to the caller's strings, which outlive the child's start; the list must end
  // in a null pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The child gets this environment instead of the parent's, so grep compares bytes whatever
  // locale the user has set.
  std::vector<std::string> env_strings = {"LC_ALL=C", "PATH=/usr/bin:/bin"};
  std::vector<char*> env;
  for (auto& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  // The clock starts before the spawn and stops after waitpid, so process start and exit are part
  // of the time.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) {
    std::fprintf(stderr, "cannot run %s\n", args[0]);
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double t = Seconds(start);
  posix_spawn_file_actions_destroy(&actions);
  return t;
}

// The minimum is the run least disturbed by other work on the machine. f returns seconds, and with
// no rounds the result would be the 1e9 start value.
template <class F>
double Best(int rounds, F&& f) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) best = std::min(best, f());
  return best;
}

struct Timing {
  double total = 1e9, scan = 0, memo = 0;
  size_t hits = 0;
};

// Each round builds the plan, scans and writes the memo anew within the timed span. The clock is
// read before the hits are counted and freed, so neither is included.
Timing SearchCore(const std::string& input, int rounds) {
  Timing best;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const HitList hits = CollectHits(SearchPlan::FromInput(Cp(input)), 15, ScanData{g_state.DataPath, g_state.CategoryCounts(), g_state.TitleTable},
                                     UpperCase(Cp(input)), MemoFileName(g_state.DataPath, 15));
    const double total = Seconds(start);
    if (total < best.total) best = {total, total, 0, size_t(hits.Count())};
  }
  return best;
}

// On Linux ru_maxrss is in kB and is a high-water mark that never falls, so a difference of two
// readings shows only growth beyond the earlier peak.
long MaxRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  bool own_dir = false;
  if (argc > 1) {
    dir = argv[1];
    // File names such as grep.out are appended directly, so the path has to end in a slash.
    if (dir.back() != '/') dir += '/';
    std::filesystem::create_directories(dir);
  } else {
    // mkdtemp replaces the X characters in place, which is why this is a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/mervik-bench-search-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) return 1;
    dir = std::string(made) + "/";
    own_dir = true;
  }
  // atoi yields 0 for text that is not a number, which becomes one round.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

  g_state.DataPath = dir;
  for (int i = 0; i < 16; ++i) g_state.TitleTable[i] = Cp(kBuiltInTitles[i]);
  Generate(dir);
  // Counting has to follow Generate, as it is the files just written that are to be counted.
  g_state.CountAllCategories();
  g_state.CurrentCategory = 15;
  const std::vector<std::string> files = DataFiles(dir);
  long long bytes = 0;
  for (const auto& f : files) bytes += (long long)std::filesystem::file_size(f);

  std::vector<std::string> cat = {"cat"};
  cat.insert(cat.end(), files.begin(), files.end());
  RunTimed(cat);  // into the page cache
  const double cat_time = Best(rounds, [&] { return RunTimed(cat); });
  // Read after the data is generated, so memory used for that does not count as the searches'
  // growth.
  const long rss_before = MaxRssKb();

  std::printf("bench_search: %d records, %.1f MB in %s, best of %d\n", kRecords,
              double(bytes) / 1e6, dir.c_str(), rounds);
  std::printf("  cat                     %8.1f ms\n", cat_time * 1e3);
  // A goal of 0 means the ratio is printed but not judged. grep -F has no AND, so that query is
  // set beside a grep for one of its terms.
  struct Query {
    const char* name;
    const char* input;
    const char* grep_term;
    double goal;
  } queries[] = {{"rare", kRare, kRare, 1.0},
                 {"frequent", kFrequent, kFrequent, 1.3},
                 {"AND", kBoth, "mehl", 0}};
  bool met = true;
  for (const Query& q : queries) {
    std::vector<std::string> grep = {"grep", "-c", "-F", "-i", "--", Cp(q.grep_term)};
    grep.insert(grep.end(), files.begin(), files.end());
    const std::string counts = dir + "grep.out";
    const double grep_time = Best(rounds, [&] { return RunTimed(grep, counts.c_str()); });
    const Timing t = SearchCore(q.input, rounds);
    // For example, 24 ms against grep's 20 ms gives 1.20, which meets the frequent goal of 1.3 but
    // would miss the rare goal of 1.0.
    const double ratio = t.total / grep_time;
    std::printf(
        "  %-8s %-14s %7zu hits: search %7.1f ms (scan and memo)  grep %7.1f ms"
        "  ratio %.2f x grep, %.2f x cat",
        q.name, q.input, t.hits, t.total * 1e3, grep_time * 1e3,
        ratio, t.total / cat_time);
    if (q.goal > 0) {
      std::printf("  (goal <= %.1f)%s", q.goal, ratio <= q.goal ? "" : "  MISSED");
      met = met && ratio <= q.goal;
    }
    std::printf("\n");
    // to_string turns 1.3 into "1.300000" and substr keeps "1.3", so a goal of 10 or more would be
    // cut wrongly. The temporary string lives until printf returns.
    std::printf("RESULT|search|%s term vs grep|%.1f ms|%.2f|%s|%s\n", q.name, t.total * 1e3,
                ratio, q.goal > 0 ? ("<= " + std::to_string(q.goal).substr(0, 3)).c_str() : "-",
                q.goal <= 0 ? "-" : ratio <= q.goal ? "yes" : "NO");
  }
  std::printf("  peak memory growth during the searches: %ld kB (data: %lld kB)\n",
              MaxRssKb() - rss_before, bytes / 1024);
  {
    // glibc serves large blocks by mmap and counts them in hblkhd, apart from uordblks, so both
    // are needed to see a big table.
    const auto heap = [] {
      const struct mallinfo2 m = mallinfo2();
      return double(m.uordblks + m.hblkhd);
    };
    // Taken before the table exists and again while it is still alive, so the difference is what
    // it holds. At 63 bytes a record the ratio to 60 keyword bytes is 1.05.
    const double before = heap();
    KeywordTable table;
    table.Read(ScanData{g_state.DataPath, g_state.CategoryCounts()}, 14);
    const double per_record = (heap() - before) / table.Count();
    const double ratio = per_record / kKeywordLength;
    constexpr double kGoal = 1.1;
    std::printf("  keyword list of %d records: %.1f bytes a record (%.2f x the keyword bytes, goal <= %.1f)%s\n",
                table.Count(), per_record, ratio, kGoal, ratio <= kGoal ? "" : "  MISSED");
    std::printf("RESULT|search|keyword list memory a record|%.1f bytes|%.2f|<= %.1f|%s\n", per_record, ratio,
                kGoal, ratio <= kGoal ? "yes" : "NO");
    met = met && ratio <= kGoal;
  }
  std::printf("  goals %s\n", met ? "met" : "missed");
  // Only the temporary directory made here is removed; one named on the command line keeps its
  // generated files.
  if (own_dir) std::filesystem::remove_all(dir);
  return 0;
}
