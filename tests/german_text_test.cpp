// Real German text: the German manual pages a Debian package ships
// (manpages-de), rendered to UTF-8 by man, imported as records through the
// command line. Every stored character is checked against the code page
// and the named look-alikes, and the search against a plain reference
// search for a few hundred real words.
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
constexpr size_t kPageCount = 80;

// The page rendered by man as UTF-8 text, 90 columns wide (some lines pass 78).
std::string Rendered(const std::string& page) {
  std::string text;
  const int status =
      RunTool({"env", "-u", "MAN_KEEP_FORMATTING", "MANWIDTH=90", "LC_ALL=C.UTF-8", "man", "-l", page}, &text, false);
  return status == 0 ? text : "";
}

// Code points of UTF-8 text (the corpus is valid UTF-8).
std::vector<char32_t> CodePoints(const std::string& s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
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
  std::string Line(const std::string& utf8) const {
    std::string out;
    for (char32_t u : CodePoints(utf8)) out += Of(u);
    return out;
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
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) lines.push_back(line);
  }
  std::vector<Source> out;
  for (size_t i = 0; i + 1 < lines.size(); i += 18) {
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
      bool all = !parts.empty();
      for (const std::string& p : parts)
        all = all && std::any_of(fields.begin(), fields.end(),
                                 [&](const std::string& f) { return f.find(p) != std::string::npos; });
      if (all) hits.insert({c, r + 1});
    }
  }
  return hits;
}

struct CliResult {
  int status;
  std::string out;
};

CliResult Cli(const std::vector<std::string>& args, const std::string& input = "") {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  CliResult run{CommandLineMain(args, in, out, err), ""};
  std::rewind(out);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) run.out.append(buf, n);
  for (std::FILE* f : {in, out, err}) std::fclose(f);
  return run;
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
  std::string source;
  for (const Source& s : records) {
    source += " " + std::to_string(s.category) + "\n" + s.keyword + "\n";
    for (const std::string& line : s.lines) source += line + "\n";
    source += "EOF\n";
  }
  ResetTestState();
  TempDir data;
  ASSERT_EQ(Cli({"import", "-d", data.path, "-"}, source).status, 0);

  // Every stored character: the code page's own, else its named look-alike.
  const Expected expected;
  std::map<int, long> next;
  std::set<char32_t> replaced;
  for (const Source& s : records) {
    const long r = next[s.category]++;
    const std::string keywords = ReadBytes(data.path + kBuiltInStems[s.category] + std::string("S.mer"));
    const std::string texts = ReadBytes(data.path + kBuiltInStems[s.category] + std::string("T.mer"));
    ASSERT_LE(size_t(r + 1) * kKeywordLength, keywords.size()) << "record missing: " << s.keyword;
    EXPECT_EQ(keywords.substr(size_t(r) * kKeywordLength, kKeywordLength),
              FitField(expected.Line(s.keyword), kKeywordLength));
    for (size_t l = 0; l < kLines; ++l) {
      const std::string want = l < s.lines.size() ? expected.Line(s.lines[l]) : "";
      ASSERT_EQ(texts.substr(size_t(r) * kTextRecordLength + l * kLineLength, kLineLength),
                FitField(want, kLineLength))
          << s.keyword << ", line " << l + 1;
    }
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
    std::set<std::pair<int, long>> got;
    size_t start = 0;
    for (size_t nl; (nl = run.out.find('\n', start)) != std::string::npos; start = nl + 1) {
      const std::string line = run.out.substr(start, nl - start);
      const size_t tab = line.find('\t');
      got.insert({std::stoi(line.substr(0, tab)), std::stol(line.substr(tab + 1))});
    }
    const auto want = ReferenceSearch(data.path, Utf8ToCp437(term));
    EXPECT_EQ(got, want);
    EXPECT_EQ(run.status, want.empty() ? 1 : 0);
    found += !want.empty();
  }
  EXPECT_GT(found, 150);
}

}  // namespace
