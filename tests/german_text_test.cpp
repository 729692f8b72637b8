// Real German text: the German manual pages a Debian package ships
// (manpages-de), rendered to UTF-8 by man, and the German quotations of
// fortunes-de (indented with tabs), half of them decomposed by ICU's uconv
// as macOS writes text, imported as records through the command line. Every
// stored character is checked against the code page and the named
// look-alikes, and the search against a plain reference search for a few
// hundred real words.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "globals.h"
#include "frame/frame.h"
#include "harness.h"
#include "records.h"
#include "run_tool.h"
#include "text/cp437.h"
#include "text/lookalikes.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPages = "/usr/share/man/de/man1";
// Fewer pages than this skip the test, and more are cut to it. Eighty pages give each of the ten
// categories eight.
constexpr size_t kPageCount = 80;

// The page rendered by man as UTF-8 text, 90 columns wide (some lines pass 78).
std::string Rendered(const std::string& page) {
  std::string text;
  // MAN_KEEP_FORMATTING is removed because man would otherwise keep its bold and underline codes
  // in piped output, and they would end up in the records. The locale makes the output UTF-8.
  const int status =
      RunTool({"env", "-u", "MAN_KEEP_FORMATTING", "MANWIDTH=90", "LC_ALL=C.UTF-8", "man", "-l", page}, &text, false);
  // A page that fails gives no text and so no records; the record count checked in the test
  // catches it if too many fail.
  return status == 0 ? text : "";
}

// Code points of UTF-8 text (the corpus is valid UTF-8).
std::vector<char32_t> CodePoints(const std::string& s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For "ä", C3 A4, that leaves 3, and 3 << 6 | 0x24 gives 0xE4.
    char32_t u = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n && i + k < s.size(); ++k) u = u << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(u);
    i += size_t(n);
  }
  return out;
}

// What a character must be stored as, from the code page table and the
// look-alike table alone.
class Expected {
 public:
  Expected() {
    for (int c = 0; c < 256; ++c) code_page_[Cp437ToUnicode(static_cast<unsigned char>(c))] = std::string(1, char(c));
    for (const LookAlikeEntry& e : kLookAlikeTable) look_alike_[e.unicode] = e.plain;
  }
  std::string Of(char32_t u) const {
    if (auto l = look_alike_.find(u); l != look_alike_.end()) return l->second;
    if (u < 0x80) return std::string(1, char(u));
    if (auto c = code_page_.find(u); c != code_page_.end()) return c->second;
    return "?";
  }
  // A line as stored: a tab blanks up to the next multiple of 8.
  std::string Line(const std::string& utf8) const {
    std::string out;
    for (char32_t u : CodePoints(utf8)) out += u == U'\t' ? std::string(8 - out.size() % 8, ' ') : Of(u);
    return out;
  }
  // How many characters of a line are stored as look-alikes (a tab among
  // them) and how many as "?".
  void Count(const std::string& utf8, long& look_alikes, long& missing) const {
    for (char32_t u : CodePoints(utf8)) {
      if (u == U'\t' || (u >= 0x80 && code_page_.count(u) == 0) || look_alike_.count(u)) {
        const std::string as = Of(u);
        (as == "?" ? missing : look_alikes) += 1;
      }
    }
  }

 private:
  std::map<char32_t, std::string> code_page_, look_alike_;
};

struct Source {
  std::string keyword;
  std::vector<std::string> lines;
  int category;
};

// Cuts a page into records: a keyword line and up to 17 text lines each.
std::vector<Source> Records(const std::string& text, int category) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = text.substr(start, nl - start);
    // On a line of blanks find_last_not_of returns npos, and npos + 1 is 0, so the whole line is
    // erased and then skipped.
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) lines.push_back(line);
  }
  std::vector<Source> out;
  for (size_t i = 0; i + 1 < lines.size(); i += 18) {
    // The line has at least one character that is not a blank, because empty lines were left out
    // above, so the position is valid.
    Source s{lines[i].substr(lines[i].find_first_not_of(' ')), {}, category};
    for (size_t k = i + 1; k < lines.size() && k <= i + 17; ++k) s.lines.push_back(lines[k]);
    out.push_back(s);
  }
  return out;
}

unsigned char Capital(unsigned char c) {
  static const std::map<unsigned char, unsigned char> kPairs = {{132, 142}, {148, 153}, {129, 154}, {130, 144},
                                                                {164, 165}, {134, 143}, {135, 128}};
  if (c >= 'a' && c <= 'z') return c - 32;
  auto p = kPairs.find(c);
  // Characters without a pair stay as they are. That includes ß, so "Größe" and "GRÖSSE" remain
  // different terms.
  return p == kPairs.end() ? c : p->second;
}

std::string Capitals(std::string s) {
  for (char& c : s) c = char(Capital(static_cast<unsigned char>(c)));
  return s;
}

// The records (category, number) whose keyword or lines 1 to 15 hold every
// part of the term, as a plain scan of the stored files.
std::set<std::pair<int, long>> ReferenceSearch(const std::string& dir, const std::string& term_cp437) {
  std::vector<std::string> parts;
  std::string word;
  // The added plus sign closes the last part. Blanks are dropped without ending a part, so "a b+c"
  // becomes "AB" and "C".
  for (char c : term_cp437 + "+") {
    if (c == '+') {
      if (!word.empty()) parts.push_back(Capitals(word));
      word.clear();
    } else if (c != ' ') {
      word += c;
    }
  }
  std::set<std::pair<int, long>> hits;
  for (int c = 1; c <= kCategories; ++c) {
    const std::string keywords = ReadBytes(dir + kBuiltInStems[c] + std::string("S.mer"));
    const std::string texts = ReadBytes(dir + kBuiltInStems[c] + std::string("T.mer"));
    for (long r = 0; r * kKeywordLength < long(keywords.size()); ++r) {
      std::vector<std::string> fields = {Capitals(keywords.substr(size_t(r) * kKeywordLength, kKeywordLength))};
      for (int l = 0; l < 15; ++l)
        fields.push_back(Capitals(texts.substr(size_t(r) * kTextRecordLength + size_t(l) * kLineLength, kLineLength)));
      // A term without any part finds nothing instead of matching every record.
      bool all = !parts.empty();
      for (const std::string& p : parts)
        all = all && std::any_of(fields.begin(), fields.end(),
                                 [&](const std::string& f) { return f.find(p) != std::string::npos; });
      // Record numbers count from 1, while r is the zero-based position in the file.
      if (all) hits.insert({c, r + 1});
    }
  }
  return hits;
}

struct CliResult {
  int status;
  std::string out, err;
};

CliResult Cli(const std::vector<std::string>& args, const std::string& input = "") {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  CliResult run{CommandLineMain(args, in, out, err), "", ""};
  char buf[4096];
  std::rewind(out);
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) run.out.append(buf, n);
  std::rewind(err);
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, err)) > 0;) run.err.append(buf, n);
  for (std::FILE* f : {in, out, err}) std::fclose(f);
  return run;
}

// The plain-text source of the records, in UTF-8 with LF line ends.
std::string SourceText(const std::vector<Source>& records) {
  std::string source;
  for (const Source& s : records) {
    source += " " + std::to_string(s.category) + "\n" + s.keyword + "\n";
    for (const std::string& line : s.lines) source += line + "\n";
    source += "EOF\n";
  }
  return source;
}

// Every stored field of the records, in their categories in their order:
// the code page's own characters, else their named look-alikes.
void ExpectStored(const std::string& dir, const std::vector<Source>& records, const Expected& expected) {
  std::map<int, long> next;
  for (const Source& s : records) {
    const long r = next[s.category]++;
    const std::string keywords = ReadBytes(dir + kBuiltInStems[s.category] + std::string("S.mer"));
    const std::string texts = ReadBytes(dir + kBuiltInStems[s.category] + std::string("T.mer"));
    ASSERT_LE(size_t(r + 1) * kKeywordLength, keywords.size()) << "record missing: " << s.keyword;
    EXPECT_EQ(keywords.substr(size_t(r) * kKeywordLength, kKeywordLength),
              FitField(expected.Line(s.keyword), kKeywordLength));
    for (size_t l = 0; l < kLines; ++l) {
      const std::string want = l < s.lines.size() ? expected.Line(s.lines[l]) : "";
      ASSERT_EQ(texts.substr(size_t(r) * kTextRecordLength + l * kLineLength, kLineLength),
                FitField(want, kLineLength))
          << s.keyword << ", line " << l + 1;
    }
  }
}

// The records a search printed (category, number).
std::set<std::pair<int, long>> Hits(const std::string& out) {
  std::set<std::pair<int, long>> got;
  size_t start = 0;
  for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
    const std::string line = out.substr(start, nl - start);
    const size_t tab = line.find('\t');
    got.insert({std::stoi(line.substr(0, tab)), std::stol(line.substr(tab + 1))});
  }
  return got;
}

TEST(GermanText, ManualPagesImportAsTheCodePageAndLookAlikesSayAndSearchAsAPlainScan) {
  std::vector<std::string> pages;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kPages, ec)) pages.push_back(e.path().string());
  if (pages.size() < kPageCount || access("/usr/bin/man", X_OK) != 0)
    GTEST_SKIP() << "no German manual pages in " << kPages << " (scripts/deps.sh installs manpages-de and man-db)";
  std::sort(pages.begin(), pages.end());
  pages.resize(kPageCount);

  std::vector<Source> records;
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::vector<Source> r = Records(Rendered(pages[i]), int(i % kCategories) + 1);
    records.insert(records.end(), r.begin(), r.end());
  }
  ASSERT_GT(records.size(), 500u) << "the pages rendered to too little text";
  TempDir data;
  ASSERT_EQ(Cli({"import", "-d", data.path, "-"}, SourceText(records)).status, 0);

  // Every stored character: the code page's own, else its named look-alike.
  const Expected expected;
  ExpectStored(data.path, records, expected);
  std::set<char32_t> replaced;
  for (const Source& s : records) {
    for (const std::string& line : s.lines)
      for (char32_t u : CodePoints(line))
        if (u >= 0x80 && (UnicodeToCp437(u) < 0 || expected.Of(u) != std::string(1, char(UnicodeToCp437(u)))))
          replaced.insert(u);
  }
  // The pages hold characters the code page lacks ("…", typographic quotes, …).
  EXPECT_FALSE(replaced.empty());

  // Terms: real words (umlauts and ß among them), in capitals too, and pairs.
  std::set<std::string> words;
  for (const Source& s : records)
    for (const std::string& line : s.lines) {
      std::string w;
      for (char32_t u : CodePoints(line + " ")) {
        const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == U'ä' || u == U'ö' ||
                            u == U'ü' || u == U'Ä' || u == U'Ö' || u == U'Ü' || u == U'ß';
        if (letter) {
          w += Cp437ToUtf8(expected.Of(u));
        } else {
          if (w.size() >= 4) words.insert(w);
          w.clear();
        }
      }
    }
  std::vector<std::string> terms, with_umlauts;
  size_t k = 0;
  for (const std::string& w : words) {
    if (w.find_first_of("\xC3") != std::string::npos) with_umlauts.push_back(w);
    if (k++ % (words.size() / 150 + 1) == 0) terms.push_back(w);
  }
  ASSERT_GT(with_umlauts.size(), 50u);
  for (size_t i = 0; i < with_umlauts.size(); i += with_umlauts.size() / 100 + 1) terms.push_back(with_umlauts[i]);
  const size_t plain = terms.size();
  for (size_t i = 0; i < plain; i += 4) terms.push_back(Cp437ToUtf8(Capitals(Utf8ToCp437(terms[i]))));
  for (size_t i = 0; i + 1 < plain; i += 5) terms.push_back(terms[i] + "+" + terms[i + 1]);
  terms.push_back("Größe");
  terms.push_back("GRÖSSE");
  terms.push_back("»--block-size=M«");
  ASSERT_GT(terms.size(), 200u);

  int found = 0;
  for (const std::string& term : terms) {
    SCOPED_TRACE(term);
    const CliResult run = Cli({"search", "-d", data.path, term});
    const auto want = ReferenceSearch(data.path, Utf8ToCp437(term));
    EXPECT_EQ(Hits(run.out), want);
    EXPECT_EQ(run.status, want.empty() ? 1 : 0);
    found += !want.empty();
  }
  EXPECT_GT(found, 150);
}

}  // namespace

namespace {

constexpr const char* kQuotations = "/usr/share/games/fortunes/de";

// The quotations of every file of the folder (its own files, not the
// index files or links), each a text ended by a line "%".
std::vector<std::string> Quotations() {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kQuotations, ec))
    if (e.is_regular_file() && !e.is_symlink() && e.path().extension() != ".dat") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  for (const std::string& f : files) {
    const std::string text = ReadBytes(f);
    size_t start = 0;
    for (size_t mark; (mark = text.find("\n%\n", start)) != std::string::npos; start = mark + 3)
      out.push_back(text.substr(start, mark - start + 1));
  }
  return out;
}

// The blocks of a plain-text source, each ended by its "EOF" line.
std::vector<std::string> Blocks(const std::string& source) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = source.find("\nEOF\n", start)) != std::string::npos; start = end + 5)
    out.push_back(source.substr(start, end + 5 - start));
  return out;
}

// Text decomposed (NFD) by ICU, as macOS and many web pages write it.
std::string Decomposed(const std::string& utf8, const std::string& dir) {
  WriteBytes(dir + "nfc.txt", utf8);
  std::string out;
  return RunTool({"uconv", "-f", "utf-8", "-t", "utf-8", "-x", "any-nfd", dir + "nfc.txt"}, &out, false) == 0 ? out
                                                                                                             : "";
}

}  // namespace

TEST(GermanText, QuotationsWithTabsAndDecomposedLettersStoreTheirComposedText) {
  const std::vector<std::string> quotations = Quotations();
  if (quotations.size() < 10000 || RunTool({"uconv", "--version"}) != 0)
    GTEST_SKIP() << "no German quotations in " << kQuotations
                 << " or no uconv (scripts/deps.sh installs fortunes-de and icu-devtools)";
  std::vector<Source> records;
  for (size_t i = 0; i < quotations.size(); i += 3) {
    for (const Source& r : Records(quotations[i], int(i / 3 % kCategories) + 1)) {
      bool mark = false;  // a line the import would take for the end mark
      for (const std::string& l : r.lines) mark = mark || Capitals(l) == "EOF";
      if (!mark) records.push_back(r);
    }
  }
  ASSERT_GT(records.size(), 5000u);
  TempDir work;
  const std::string composed = SourceText(records);
  const std::string decomposed = Decomposed(composed, work.path);
  ASSERT_NE(decomposed, composed) << "uconv decomposed nothing";
  ASSERT_NE(decomposed.find("u\xCC\x88"), std::string::npos);
  // Every other record decomposed: both kinds of text in one source.
  const std::vector<std::string> a = Blocks(composed), b = Blocks(decomposed);
  ASSERT_EQ(a.size(), records.size());
  ASSERT_EQ(b.size(), records.size());
  std::string source;
  for (size_t i = 0; i < a.size(); ++i) source += i % 2 ? b[i] : a[i];
  EXPECT_GT(std::count(source.begin(), source.end(), '\t'), 5000);

  const Expected expected;
  long look_alikes = 0, missing = 0, cut = 0;
  for (const Source& s : records) {
    expected.Count(s.keyword, look_alikes, missing);
    cut += expected.Line(s.keyword).find_first_not_of(' ', kKeywordLength) != std::string::npos;
    for (const std::string& line : s.lines) {
      expected.Count(line, look_alikes, missing);
      cut += expected.Line(line).find_first_not_of(' ', kLineLength) != std::string::npos;
    }
  }
  TempDir data;
  const CliResult run = Cli({"import", "-d", data.path, "-"}, source);
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectStored(data.path, records, expected);
  // Every replacement said, the tabs among the look-alikes, "?" apart.
  auto said = [&](const std::string& what) { return run.err.find("mervik: " + what) != std::string::npos; };
  EXPECT_TRUE(said(std::to_string(look_alikes) + " characters the code page lacks stored as look-alikes")) << run.err;
  EXPECT_EQ(said(std::to_string(missing) + (missing == 1 ? " character" : " characters") + " with no look-alike"),
            missing > 0)
      << run.err;
  EXPECT_TRUE(cut == 0 || said(std::to_string(cut) + " line")) << run.err;
  EXPECT_TRUE(said(std::to_string(records.size()) + " records imported")) << run.err;

  // Words with umlauts or ß, searched composed and decomposed alike.
  std::set<std::string> words;
  for (const Source& s : records)
    for (const std::string& line : s.lines) {
      std::string w;
      bool umlaut = false;  // a letter that decomposes
      for (char32_t u : CodePoints(line + " ")) {
        const bool two = u == U'ä' || u == U'ö' || u == U'ü' || u == U'Ä' || u == U'Ö' || u == U'Ü';
        const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || two || u == U'ß';
        if (letter) {
          w += Cp437ToUtf8(expected.Of(u));
          umlaut = umlaut || two;
        } else {
          if (w.size() >= 5 && umlaut) words.insert(w);
          w.clear();
          umlaut = false;
        }
      }
    }
  ASSERT_GT(words.size(), 100u);
  std::string terms;
  size_t k = 0;
  for (const std::string& w : words)
    if (k++ % (words.size() / 50 + 1) == 0) terms += w + "\n";
  const std::string nfd_terms = Decomposed(terms, work.path);
  ASSERT_EQ(std::count(nfd_terms.begin(), nfd_terms.end(), '\n'), std::count(terms.begin(), terms.end(), '\n'));
  int found = 0;
  for (size_t at = 0, nfd_at = 0; at < terms.size();) {
    const size_t end = terms.find('\n', at), nfd_end = nfd_terms.find('\n', nfd_at);
    const std::string term = terms.substr(at, end - at), nfd = nfd_terms.substr(nfd_at, nfd_end - nfd_at);
    at = end + 1;
    nfd_at = nfd_end + 1;
    SCOPED_TRACE(term);
    ASSERT_NE(nfd, term);
    const auto want = ReferenceSearch(data.path, Utf8ToCp437(term));
    EXPECT_EQ(Hits(Cli({"search", "-d", data.path, term}).out), want);
    EXPECT_EQ(Hits(Cli({"search", "-d", data.path, nfd}).out), want);
    found += !want.empty();
  }
  EXPECT_GT(found, 40);
}
