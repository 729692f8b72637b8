// The commands that change records: add, edit and delete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "base/run_error.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/fit.h"
#include "cli/language.h"
#include "cli/page.h"
#include "store/store.h"
#include "store/trash.h"

namespace cli {

// Where the fit check found something, in the words of the input: the page
// (line 1 the keyword), or the keyword operand and the lines of standard input.
std::string Place(const FitPlace& at, const std::string& page) {
  const std::string column = std::to_string(at.column);
  if (!page.empty()) return page + ":" + std::to_string(at.field + 1) + ":" + column;
  if (at.field == 0) return Msg("the keyword, column %1", {column});
  return Msg("line %1, column %2", {std::to_string(at.field), column});
}

// The replacements named on standard error; true when the text fits.
bool Report(const FittedRecord& fitted, const std::string& page, const Io& io) {
  for (const FitReplacement& r : fitted.replacements)
    Put(io.err, "mervik: " +
                    (r.missing ? Msg("%1: \"%2\" has no look-alike and is stored as \"?\"", {Place(r.at, page), r.from})
                               : Msg("%1: \"%2\" is stored as \"%3\"", {Place(r.at, page), r.from, r.to})) +
                    "\n");
  for (const FitProblem& p : fitted.problems) {
    std::string what = Tr(p.what);
    if (!p.character.empty()) what += " (\"" + p.character + "\")";
    Put(io.err, "mervik: " + Place(p.at, page) + ": " + what + "\n");
  }
  return fitted.problems.empty();
}

// A page the user typed, kept under its own name so that nothing typed is
// lost; removed again unless Keep() was called.
class PageFile {
 public:
  explicit PageFile(const std::string& text) {
    path_ = TemporaryFolder() + "/mervik-page-XXXXXX.txt";
    const int fd = mkstemps(path_.data(), 4);
    if (fd < 0) RaiseErrno(errno, path_);
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    const int e = errno;
    close(fd);
    if (!written) {
      unlink(path_.c_str());
      RaiseErrno(e ? e : EIO, path_);
    }
  }
  ~PageFile() {
    if (!kept_) unlink(path_.c_str());
  }
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;
  const std::string& Path() const { return path_; }
  void Keep() { kept_ = true; }
  Page Read() const {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path_.c_str(), "rb"), std::fclose);
    if (!f) RaiseErrno(errno, path_);
    return ReadPage(f.get());
  }
  // The file holds just `text`, or is gone: the user saved nothing.
  bool Holds(const std::string& text) const {
    struct stat st {};
    if (stat(path_.c_str(), &st) != 0) return true;  // nothing there to keep either way
    if (uint64_t(st.st_size) != text.size()) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path_.c_str(), "rb"), std::fclose);
    std::string bytes(text.size(), '\0');
    return f && std::fread(bytes.data(), 1, bytes.size(), f.get()) == bytes.size() && bytes == text;
  }

 private:
  std::string path_;
  bool kept_ = false;
};

// The page as the user's editor leaves it. The editor failing stores
// nothing; what it saved before it failed (killed, crashed) is kept and its
// name said, so nothing typed is lost.
Page EditedPage(const Page& start, std::unique_ptr<PageFile>& file) {
  const std::string text = PageText(start);
  file = std::make_unique<PageFile>(text);
  const std::string editor = ChosenEditor();
  const int status = RunEditor(editor, file->Path());
  if (status < 0) throw Failure(Msg("the editor '%1' could not be started; nothing is stored", {editor}));
  if (status == 0) return file->Read();
  const std::string code = std::to_string(status);
  if (file->Holds(text)) throw Failure(Msg("the editor '%1' failed (exit status %2); nothing is stored", {editor, code}));
  file->Keep();
  throw Failure(Msg("the editor '%1' failed (exit status %2); nothing is stored; your text is kept in %3",
                    {editor, code, file->Path()}));
}


// Nothing was stored: the page stays, and its name is said.
void KeepPage(PageFile& file, const Io& io) {
  file.Keep();
  Put(io.err, "mervik: " + Msg("nothing is stored; your text is kept in %1", {file.Path()}) + "\n");
}

// The fitted record of a page, or nothing when it does not fit (reported;
// a page from the editor is kept and its name said). Only the fields for
// which `touched` is true are checked and reported.
template <class Touched>
std::optional<RecordText> FittedPage(const Page& page, const Options& o, PageFile* file, const Io& io,
                                     Touched touched) {
  FittedRecord fitted = FitRecord(page.keyword, page.lines, o.cut);
  std::erase_if(fitted.problems, [&](const FitProblem& p) { return !touched(p.at.field); });
  std::erase_if(fitted.replacements, [&](const FitReplacement& r) { return !touched(r.at.field); });
  if (Report(fitted, file ? file->Path() : "", io)) return fitted.record;
  if (file)
    KeepPage(*file, io);
  else
    Put(io.err, "mervik: " + std::string(Tr("nothing is stored (--cut stores what fits)")) + "\n");
  return std::nullopt;
}

// What the user typed is kept when the write fails after the editor.
template <class Write>
void KeepingThePage(PageFile* file, const Io& io, Write write) {
  try {
    write();
  } catch (...) {
    if (file) KeepPage(*file, io);
    throw;
  }
}

// add and edit hold the data directory only while they read and write it,
// not while the user types: the window and the other commands go on
// meanwhile.
int Add(const Options& o, const DataDir&, const Io& io) {
  if (!o.category) throw UsageError(Tr("add needs a category (-c N)"));
  if (o.operands.size() > 1) throw UsageError(Tr("add takes one KEYWORD"));
  const bool keyword_given = o.operands.size() == 1;
  OpenDataDir(o.dir, false, true, io.err);  // made, or refused, before anything is typed
  Page page;
  std::unique_ptr<PageFile> file;
  if (Terminal(io.in)) {
    page = EditedPage({keyword_given ? o.operands[0] : "", {}}, file);
    if (page == Page{}) {
      Put(io.err, "mervik: " + std::string(Tr("the page is empty; nothing is stored")) + "\n");
      return kDone;
    }
  } else {
    page = ReadPage(io.in);
    if (std::ferror(io.in)) RaiseErrno(errno ? errno : EIO, Tr("standard input"));
    // The keyword as an operand, the lines from standard input; without it
    // standard input is a whole page.
    if (keyword_given) {
      if (!page.keyword.empty() || !page.lines.empty()) page.lines.insert(page.lines.begin(), page.keyword);
      page.keyword = o.operands[0];
    }
  }
  const std::optional<RecordText> rec = FittedPage(page, o, file.get(), io, [](int) { return true; });
  if (!rec) return kFailed;
  long n = 0;
  KeepingThePage(file.get(), io, [&] {
    const HeldDataDir d = OpenDataDir(o.dir, true, true, io.err);
    CategoryPair pair(d, o.category);
    n = pair.Append(*rec);
    pair.Close();
  });
  PutEntry(io, false, o.category, n, rec->keyword);
  return kDone;
}

bool SameRecord(const RecordText& a, const RecordText& b) {
  if (a.keyword != b.keyword) return false;
  for (int i = 1; i <= kLines; ++i)
    if (a.lines[i] != b.lines[i]) return false;
  return true;
}

int Edit(const Options& o, const DataDir&, const Io& io) {
  RecordArgument at{};
  RecordText old;
  {
    const HeldDataDir d = OpenDataDir(o.dir, false, false, io.err);
    at = RecordOperands("edit", o, d);
    CategoryPair(d, at.category, true).Read(at.record, old);
  }
  // Plain names, not a structured binding: the lambdas below capture them.
  const int c = at.category;
  const long r = at.record;
  const Page before = PageOfRecord(old);
  std::unique_ptr<PageFile> file;
  Page after;
  if (Terminal(io.in)) {
    after = EditedPage(before, file);
  } else {
    after = ReadPage(io.in);
    if (std::ferror(io.in)) RaiseErrno(errno ? errno : EIO, Tr("standard input"));
  }
  const std::string which = Msg("record %1 of category %2", {std::to_string(r), std::to_string(c)});
  if (after == before) {
    Put(io.err, "mervik: " + Msg("%1 is unchanged", {which}) + "\n");
    return kDone;
  }
  // What the user did not touch stays byte for byte as stored.
  auto line = [](const Page& p, int field) {
    return field == 0 ? p.keyword : size_t(field) <= p.lines.size() ? p.lines[size_t(field) - 1] : "";
  };
  auto touched = [&](int field) { return field > kLines || line(after, field) != line(before, field); };
  std::optional<RecordText> rec = FittedPage(after, o, file.get(), io, touched);
  if (!rec) return kFailed;
  if (!touched(0)) rec->keyword = old.keyword;
  for (int i = 1; i <= kLines; ++i)
    if (!touched(i)) rec->lines[i] = old.lines[i];
  bool meanwhile = false;
  KeepingThePage(file.get(), io, [&] {
    const HeldDataDir d = OpenDataDir(o.dir, true, false, io.err);
    // Changed or deleted by someone else while it was edited: nothing is
    // written over that.
    RecordText now;
    if (r <= WholeRecords(d, c)) CategoryPair(d, c, true).Read(r, now);
    meanwhile = r > WholeRecords(d, c) || !SameRecord(now, old);
    if (meanwhile) return;
    CategoryPair pair(d, c);
    pair.Rewrite(r, *rec);
    pair.Close();
  });
  if (meanwhile) {
    Put(io.err, "mervik: " + Msg("%1 was changed meanwhile", {which}) + "\n");
    if (file)
      KeepPage(*file, io);
    else
      Put(io.err, "mervik: " + std::string(Tr("nothing is stored")) + "\n");
    return kFailed;
  }
  Put(io.err, "mervik: " + Msg("%1 changed", {which}) + "\n");
  PutEntry(io, false, c, r, rec->keyword);
  return kDone;
}


namespace {

// The record as the question names it: category (title), number, keyword.
std::string Named(int c, long r, const RecordText& rec) {
  return Msg("record %1 of category %2 (%3), \"%4\"",
             {std::to_string(r), std::to_string(c), Title(c), ShownField(rec.keyword)});
}

RecordText RecordAt(const DataDir& d, int c, long r) {
  RecordText rec;
  CategoryPair(d, c, true).Read(r, rec);
  return rec;
}

// Asked on the terminal; Enter (or the end of the input) is no.
bool UserAgrees(const std::string& question, const Io& io) {
  const bool german = LanguageOfEnvironment() == Language::kGerman;
  Put(io.err, "mervik: " + question + (german ? " [j/N] " : " [y/N] "));
  std::fflush(io.err);
  std::string answer;
  for (int ch; (ch = std::fgetc(io.in)) != EOF && ch != '\n';) answer += char(ch);
  while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\r')) answer.pop_back();
  for (char& ch : answer) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return german ? answer == "j" || answer == "ja" : answer == "y" || answer == "yes";
}

}  // namespace

int Delete(const Options& o, const DataDir&, const Io& io) {
  // On a terminal the record is named and the user asked, without holding
  // the directory meanwhile (the window may be opened while we wait).
  std::optional<RecordText> asked;
  if (!o.yes && Terminal(io.in)) {
    const HeldDataDir d = OpenDataDir(o.dir, false, false, io.err);
    ReadTitles(&d);
    const auto [c, r] = RecordOperands("delete", o, d);
    asked = RecordAt(d, c, r);
    if (!UserAgrees(Msg("delete %1?", {Named(c, r, *asked)}), io)) {
      Put(io.err, "mervik: " + std::string(Tr("nothing deleted")) + "\n");
      return kNothingFound;
    }
  }
  const HeldDataDir d = OpenDataDir(o.dir, true, false, io.err);
  ReadTitles(&d);
  const auto [c, r] = RecordOperands("delete", o, d);
  const RecordText rec = RecordAt(d, c, r);
  // What the user agreed to is what goes: a record that moved or changed
  // meanwhile stays.
  if (asked && RecordBytes(*asked) != RecordBytes(rec))
    throw Failure(Msg("record %1 of category %2 was changed meanwhile: nothing deleted",
                      {std::to_string(r), std::to_string(c)}));
  DeleteRecord(d, c, r);
  const auto kept = ReadTrash(d.path, int64_t(std::time(nullptr)));
  std::string undo;
  if (!kept.empty()) undo = "; " + Msg("\"mervik restore %1\" puts it back", {std::to_string(kept.front().id)});
  Put(io.err, "mervik: " + Msg("%1 deleted", {Named(c, r, rec)}) + undo + "\n");
  return kDone;
}

}  // namespace cli
