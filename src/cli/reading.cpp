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


// The search's lines, made by the scanning threads from what the scan found
// (the texts it read, the first line that holds a term) and printed in
// order as the hits are found: no list of them is kept, no text read twice.
// A line is the entry with the first text line that holds a term ("3:
// text"), or with --json the object with every matching line.
class PrintedHits : public HitSink {
 public:
  PrintedHits(std::FILE* out, const SearchPlan& plan, bool json) : out_(out), plan_(plan), json_(json) {}
  ~PrintedHits() override { Flush(); }  // the hits before an error, too
  bool NeedsTexts() const override { return true; }
  void Prepare(HitBlock& block, size_t from) const override {
    std::string& out = block.prepared;
    for (size_t i = from; i < size_t(block.Count()); ++i) {
      const std::string_view keyword(block.Keyword(int(i)), kKeywordLength);
      const char* text = block.texts[i - from];
      const int first = block.first_lines[i - from];
      auto line = [&](int l) { return std::string_view(text + size_t(l - 1) * kLineLength, kLineLength); };
      if (!json_) {
        AppendEntry(out, block.category, long(block.records[i]), keyword);
        if (first == 0) continue;
        out.pop_back();
        out += '\t' + std::to_string(first) + ": ";
        AppendShownField(out, line(first));
        out += '\n';
        continue;
      }
      out += JsonEntry(block.category, long(block.records[i]), std::string(keyword)) + ",\"matches\":[";
      bool any = false;
      auto match = [&](int number, std::string_view field) {
        out += any ? ",{\"line\":" : "{\"line\":";
        out += std::to_string(number) + ",\"text\":" + JsonString(ShownField(std::string(field))) + "}";
        any = true;
      };
      if (block.keyword_masks[i - from]) match(0, keyword);
      // The lines before the first hold no term; those after are looked at here.
      for (int l = first; first > 0 && l <= kSearchedLines; ++l) {
        const std::string_view f = line(l);
        if (l == first || plan_.first.In(f.data(), f.size()) || (plan_.both && plan_.second.In(f.data(), f.size())))
          match(l, f);
      }
      out += "]}\n";
    }
  }
  // The lines go out in writes of a megabyte or more.
  void Take(const HitBlock& block) override {
    buffer_ += block.prepared;
    count_ += block.Count();
    if (buffer_.size() >= kWrite) Flush();
  }
  void Flush() {
    std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    buffer_.clear();
  }
  long Count() const { return count_; }

 private:
  static constexpr size_t kWrite = size_t(1) << 20;
  std::FILE* out_;
  const SearchPlan& plan_;
  bool json_;
  std::string buffer_;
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
  PrintedHits printed(io.out, plan, o.json);
  int64_t counts[kCategories + 1];
  ReaderCounts(d, counts);
  ScanHits(plan, o.category ? o.category : kScopeAllSearch, ScanData{d, counts}, printed);
  printed.Flush();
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
