// The commands that read: search, list, show and titles.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/json.h"
#include "cli/language.h"
#include "dos/dos.h"
#include "search/match.h"
#include "search/engine.h"
#include "store/store.h"
#include "text/cp437.h"

namespace cli {


// The lines of a hit that hold a term: 0 the keyword, 1..15 the searched lines.
std::vector<std::pair<int, std::string>> MatchingLines(const SearchPlan& plan, const RecordText& rec) {
  auto holds = [&](const std::string& field) {
    return plan.first.In(field.data(), field.size()) || (plan.both && plan.second.In(field.data(), field.size()));
  };
  std::vector<std::pair<int, std::string>> lines;
  if (holds(rec.keyword)) lines.emplace_back(0, ShownField(rec.keyword));
  for (int i = 1; i <= kSearchedLines; ++i)
    if (holds(rec.lines[i])) lines.emplace_back(i, ShownField(rec.lines[i]));
  return lines;
}

// One hit's line: the entry with the first text line that holds a term
// ("3: text"), or with --json the object with every matching line.
std::string HitLine(int category, int64_t record, const RecordText& rec, const SearchPlan& plan, bool json) {
  const auto lines = MatchingLines(plan, rec);
  std::string line;
  if (json) {
    line = JsonEntry(category, long(record), rec.keyword) + ",\"matches\":[";
    for (size_t k = 0; k < lines.size(); ++k)
      line += std::string(k ? "," : "") + "{\"line\":" + std::to_string(lines[k].first) +
              ",\"text\":" + JsonString(lines[k].second) + "}";
    return line + "]}\n";
  }
  AppendEntry(line, category, long(record), rec.keyword);
  // The first text line that holds a term, when the keyword alone does not tell.
  const auto text = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.first > 0; });
  if (text != lines.end()) line.insert(line.size() - 1, '\t' + std::to_string(text->first) + ": " + text->second);
  return line;
}

// The search's lines, made by the scanning threads (each reads the texts of
// its block's hits for the lines that matched) and printed in order as the
// hits are found: no list of them is kept.
class PrintedHits : public HitSink {
 public:
  PrintedHits(std::FILE* out, const DataDir& d, const SearchPlan& plan, bool json)
      : out_(out), d_(d), plan_(plan), json_(json) {}
  void Prepare(HitBlock& block) const override {
    if (block.Count() == 0) return;
    const RecordFile texts(TextFileName(d_, block.category), kTextRecordLength, true);
    // A block's hits lie close together: their texts in one read.
    const int64_t first = block.records.front(), span = block.records.back() - first + 1;
    const bool together = span <= 4 * kBlockRecords;
    std::string text(size_t(together ? span : 1) * kTextRecordLength, '\0');
    if (together) texts.ReadMany(first, span, text.data());
    RecordText rec;
    for (int i = 0; i < block.Count(); ++i) {
      const int64_t r = block.records[size_t(i)];
      if (!together) texts.ReadMany(r, 1, text.data());
      const size_t at = together ? size_t(r - first) * kTextRecordLength : 0;
      rec.keyword.assign(block.Keyword(i), size_t(kKeywordLength));
      for (int l = 1; l <= kLines; ++l) rec.lines[l] = text.substr(at + size_t(l - 1) * kLineLength, kLineLength);
      block.prepared += HitLine(block.category, r, rec, plan_, json_);
    }
  }
  void Take(const HitBlock& block) override {
    std::fwrite(block.prepared.data(), 1, block.prepared.size(), out_);
    count_ += block.Count();
  }
  long Count() const { return count_; }

 private:
  std::FILE* out_;
  const DataDir& d_;
  const SearchPlan& plan_;
  bool json_;
  long count_ = 0;
};

int Search(const Options& o, const DataDir& d, const Io& io) {
  if (o.operands.empty()) throw UsageError(Tr("search needs a TERM"));
  std::string term;
  for (const std::string& word : o.operands) term += (term.empty() ? "" : " ") + word;
  if (term.empty()) throw UsageError(Tr("the search TERM is empty"));
  // The term as the window's search line holds the same text typed: the
  // line takes no control codes (the code page's symbols below 32, such as
  // §, are keys there) and ends at 60 characters.
  const std::string typed = TypedCp437(term);
  std::string cp437 = typed;
  std::erase_if(cp437, [](char c) { return static_cast<unsigned char>(c) < 32; });
  if (cp437.size() > 60) cp437.resize(60);
  // The window's search drops blanks: "Rosen im" looks for "Rosenim", which
  // the user is told rather than left to wonder why nothing is found.
  const std::string searched = SearchPlan::Compact(cp437);
  if (searched != typed) Put(io.err, "mervik: " + Msg("searched for \"%1\"", {ShownField(searched)}) + "\n");
  const SearchPlan plan = SearchPlan::FromInput(cp437);
  Title(1);  // the titles read before the scanning threads format with them
  PrintedHits printed(io.out, d, plan, o.json);
  int64_t counts[kCategories + 1];
  ReaderCounts(d, counts);
  ScanHits(plan, o.category ? o.category : kScopeAllSearch, ScanData{d, counts}, printed);
  return printed.Count() == 0 ? kNothingFound : kDone;
}

int List(const Options& o, const DataDir& d, const Io& io) {
  if (!o.operands.empty()) throw UsageError(Tr("list takes no operands"));
  // Printed as read, a block of keywords at a time: the list of a huge
  // category needs no more memory than a small one.
  long listed = 0;
  std::vector<char> buffer;
  for (int c = o.category ? o.category : 1; c <= (o.category ? o.category : kCategories); ++c) {
    const std::string name = KeywordFileName(d, c);
    if (!FileExists(name)) continue;
    const RecordFile file(name, kKeywordLength, true);
    ForKeywordBlocks(file, std::min(file.Count(), ReadLimit(d, c)), buffer, [&](int64_t first, int64_t n, const char* block) {
      for (int64_t i = 0; i < n; ++i)
        PutEntry(io, o.json, c, long(first + i), std::string(block + i * kKeywordLength, kKeywordLength));
      listed += long(n);
    });
  }
  return listed == 0 ? kNothingFound : kDone;
}

int Titles(const Options& o, const DataDir& d, const Io& io) {
  if (!o.operands.empty()) throw UsageError(Tr("titles takes no operands"));
  for (int c = 1; c <= kCategories; ++c) {
    // counted as the main menu and list count: the keyword file's records
    const std::string n = std::to_string(c), count = std::to_string(ReaderCount(d, c));
    Put(io.out, o.json ? "{\"category\":" + n + ",\"title\":" + JsonString(Title(c)) + ",\"records\":" + count + "}\n"
                       : n + "\t" + Title(c) + "\t" + count + "\n");
  }
  return kDone;
}

int Show(const Options& o, const DataDir& d, const Io& io) {
  const auto [c, r] = RecordOperands("show", o, d);
  CategoryPair pair(d, c, true);
  RecordText rec;
  pair.Read(r, rec);
  if (o.json) {
    std::string line = JsonEntry(c, r, rec.keyword) + ",\"lines\":[";
    for (int i = 1; i <= kLines; ++i) line += std::string(i > 1 ? "," : "") + JsonString(ShownField(rec.lines[i]));
    Put(io.out, line + "]}\n");
    return kDone;
  }
  int k = kLines;
  while (k > 0 && ShownField(rec.lines[k]).empty()) --k;
  Put(io.out, ShownField(rec.keyword) + "\n");
  for (int i = 1; i <= k; ++i) Put(io.out, ShownField(rec.lines[i]) + "\n");
  return kDone;
}


}  // namespace cli
