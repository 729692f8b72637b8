// The import: the plain-text reader's rules, the dialog's runs on files, and
// the journey from the editor's "Import" button.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "errors/errors.h"
#include "exchange/engines.h"
#include "exchange/exchange.h"
#include "exchange/import_reader.h"
#include "frame/frame.h"
#include "globals.h"
#include "harness.h"
#include "host/script_host.h"
#include "kit/areas.h"
#include "kit/screen.h"
#include "kit/text.h"
#include "records.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/state.h"
#include "ui/ui.h"

namespace {

// Sources are built with CR LF. Tests that need LF or CR alone rewrite the finished bytes, so both
// versions hold the same records.
const std::string kCrLf = "\r\n";

// One record block written by hand, as the export lays it out.
std::string Block(const std::string& category, const std::string& keyword,
                  const std::vector<std::string>& lines, const std::string& end = "EOF") {
  // Nothing is padded or cut here, so the reader under test has to fill short lines and shorten
  // long ones itself. With n text lines the block has n + 3 lines. Passing another `end` puts an
  // ordinary line where the end mark would stand, which is how a record without its mark is made.
  std::string out = category + kCrLf + keyword + kCrLf;
  for (const auto& l : lines) out += l + kCrLf;
  return out + end + kCrLf;
}

// Only blanks are removed. Zero bytes at the end stay, so a keyword that was filled with the wrong
// byte still differs from the expected one.
std::string RightTrimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// ---- lines ---------------------------------------------------------------

std::vector<std::string> AllLines(LineSource& src, size_t keep = 1000) {
  // The end must be asked for before each read, since reading past it raises error 62 instead of
  // giving an empty line. The default of 1000 is longer than any line in the case tables, so
  // nothing is cut there.
  std::vector<std::string> lines;
  while (!src.AtEnd()) lines.push_back(src.ReadLine(keep));
  return lines;
}

// `bytes` is a std::string and not a C string because some sources contain zero bytes. Those are
// built with an explicit length.
struct LineCase {
  std::string bytes;
  std::vector<std::string> lines;
};

// The zero byte is added as a char because a literal converted to std::string would stop at it.
// The blank after \xe1 is needed too: without it the digits that follow would be read as part of
// the hex escape.
const std::string kLongLine =
    std::string("abcdefgh\tijklmno") + '\0' + "pqrstuvwxyz\x84\x94\x81\xe1 0123456789ABCDEF";

const std::vector<LineCase> kLineCases = {
    {"", {}},
    {"a\r\nb", {"a", "b"}},
    {"a\r\nb\r\n", {"a", "b"}},
    {"a\nb\n", {"a", "b"}},
    {"a\rb\r", {"a", "b"}},
    {"a\r\n\r\n", {"a", ""}},
    {"\n\r", {"", ""}},
    {"ab\r", {"ab"}},
    {"a\n\rb\r\n\n", {"a", "", "b", ""}},
    {"x\r\ny\x1a" "after the mark\r\n", {"x", "y"}},
    {"\x1a", {}},
    {std::string("z\0z\r\n", 5), {std::string("z\0z", 3)}},
    // Long lines with tabs, zero bytes and bytes above 127 between the ends.
    {kLongLine + "\nfedcba9876543210\r", {kLongLine, "fedcba9876543210"}},
};

// The kit's text reader is the reference: a file reads alike from memory,
// from a file in blocks of any size (a CR LF may straddle two blocks) and
// through TextReader.
TEST(ImportLines, MemoryFileAndTextReaderSplitAlike) {
  TempDir dir;
  for (const auto& c : kLineCases) {
    // The expected lines are checked against all three readers separately, so a failure shows
    // which one differs, and the table cannot drift away from the reference unnoticed.
    MemoryLines memory(c.bytes);
    EXPECT_EQ(AllLines(memory), c.lines) << "bytes: " << c.bytes;
    WriteBytes(dir.path + "t.txt", c.bytes);
    std::vector<std::string> reference;
    TextReader reader(dir.path + "t.txt");
    while (!reader.AtEnd()) reference.push_back(reader.ReadLine(1000));
    EXPECT_EQ(reference, c.lines) << "bytes: " << c.bytes;
    // With blocks of 1 byte every CR LF is split between two reads, sizes 2 and 3 move the cut to
    // other places, and 65536 holds a whole case in one block.
    for (size_t block : {1, 2, 3, 65536}) {
      FileLines file(dir.path + "t.txt", block);
      EXPECT_EQ(AllLines(file), c.lines) << "block " << block << " bytes: " << c.bytes;
    }
  }
}

// The first line end tells the kind of source: after a CR a line feed alone
// is a character of its line (old exports hold such bytes); after a line
// feed alone (a Linux editor's file) every kind of line end ends a line.
TEST(ImportLines, ALineFeedInsideCrLinesIsACharacterOfTheLine) {
  const std::vector<LineCase> cases = {
      {" 1\r\nab\ncd\r\nline1\r\nEOF\r\n", {" 1", "ab\ncd", "line1", "EOF"}},
      {"\r\n\n", {"", "\n"}},
      {"a\r\rb\n\r\n", {"a", "", "b\n"}},
      {"a\rb\nc\r", {"a", "b\nc"}},  // CR alone ends lines too
      {"\n\nx\r\ny\rz", {"", "", "x", "y", "z"}},
      {"x\x1a\ny\r\n", {"x"}},  // the end of file mark decides nothing
      {kLongLine + "\r\n\n" + kLongLine + "\r\n", {kLongLine, "\n" + kLongLine}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    MemoryLines memory(c.bytes);
    EXPECT_EQ(AllLines(memory), c.lines) << "bytes: " << c.bytes;
    WriteBytes(dir.path + "t.txt", c.bytes);
    for (size_t block : {1, 2, 3, 65536}) {
      FileLines file(dir.path + "t.txt", block);
      EXPECT_EQ(AllLines(file), c.lines) << "block " << block << " bytes: " << c.bytes;
    }
  }
  // in UTF-8 alike; a line cut to its field keeps the line feed inside it
  MemoryLines utf8(" 1\r\nK\xC3\xA4se\nwurst\r\nEOF\r\n");
  EXPECT_EQ(AllLines(utf8), (std::vector<std::string>{" 1", Cp("Käse") + "\nwurst", "EOF"}));
  MemoryLines cut("abc\r\nd\nefgh\r\n");
  EXPECT_EQ(AllLines(cut, 3), (std::vector<std::string>{"abc", "d\ne"}));
}

// UTF-8 sources are read as code page 437, alike from memory and from a
// file in blocks of any size (a sequence, the byte-order mark included, may
// straddle two blocks); code page 437 sources keep their bytes.
struct Utf8Case {
  // The name appears in the failure message, since the bytes themselves would be hard to read
  // there.
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;  // code page 437
};

// The choice is made for the whole source: one byte that is no valid UTF-8 makes the lines before
// it code page 437 as well. So "K\xC3\xA4se\n\x84\n" keeps C3 A4 in its first line although that
// line alone would decode. Bytes behind the byte 26 have no say. Literals are split after some
// escapes, as in "\xBB" "abc", because the next letter would otherwise join the hex number.
const std::vector<Utf8Case> kUtf8Cases = {
    {"UTF-8, LF", "K\xC3\xA4se\n\xC3\x84pfel sch\xC3\xA4len\n", {Cp("Käse"), Cp("Äpfel schälen")}},
    {"UTF-8, CR LF, byte-order mark", "\xEF\xBB\xBF" "Gr\xC3\xB6\xC3\x9F" "e\r\n\xC3\xBC\r\n", {Cp("Größe"), Cp("ü")}},
    {"byte-order mark and plain ASCII", "\xEF\xBB\xBF" "abc\r\n", {"abc"}},
    {"a byte-order mark later is a zero-width space: nothing", "a\n\xEF\xBB\xBF" "b\n", {"a", "b"}},
    {"look-alikes and a character without one",
     "\xE2\x80\x9EZitat\xE2\x80\x9C \xE2\x80\x93 5\xE2\x82\xAC\xE2\x80\xA6 \xE2\x80\x9A" "a\xE2\x80\x98"
     " x\xC2\xA0y \xE2\x9C\x93 \xF0\x9F\x8D\xB0\n",
     {"\"Zitat\" - 5EUR... 'a' x\xFFy ? ?"}},  // the no-break space is the code page's
    {"UTF-8 up to the byte 26, anything after it", "K\xC3\xA4se\r\n\x1a\x84\xC3", {Cp("Käse")}},
    {"code page 437 umlauts", Cp("Käse über Größe\r\nÄpfel\r\n"), {Cp("Käse über Größe"), Cp("Äpfel")}},
    {"code page 437 after UTF-8", "K\xC3\xA4se\n\x84\n", {"K\xC3\xA4se", "\x84"}},
    {"a sequence cut off at the end", "K\xC3\xA4se\n\xC3", {"K\xC3\xA4se", "\xC3"}},
    {"code page 437 box drawing that is no UTF-8", "\xC9\xCD\xBB\r\n", {"\xC9\xCD\xBB"}},
};

// The longest sequence in the cases, F0 9F 8D B0, has four bytes, so block sizes 1 to 5 cut it at
// various places and also let it fit in one block. A reader that decides from its first block
// alone fails the cases whose invalid byte comes late.
TEST(ImportLines, Utf8SourcesReadAsCodePage437AndCodePage437AsItIs) {
  TempDir dir;
  for (const auto& c : kUtf8Cases) {
    MemoryLines memory(c.bytes);
    EXPECT_EQ(AllLines(memory), c.lines) << c.name;
    WriteBytes(dir.path + "t.txt", c.bytes);
    for (size_t block : {1, 2, 3, 4, 5, 65536}) {
      FileLines file(dir.path + "t.txt", block);
      EXPECT_EQ(AllLines(file), c.lines) << c.name << ", block " << block;
    }
  }
}

// Random lines of UTF-8 from a file read in blocks of every small size: a
// character cut by the end of a block or standing at the end of its line
// reads as in one piece; each line as its characters and tabs say.
TEST(ImportLines, RandomUtf8LinesReadInAnyBlocksAsTheirCharacters) {
  const struct {
    const char* utf8;
    const char* cp437;
    long replaced;
  } chars[] = {{"\xC3\xA4", "\x84", 0},     {"\xC3\x9F", "\xE1", 0}, {"\xC2\xA7", "\x15", 0},
               {"\xE2\x95\x94", "\xC9", 0}, {"\xCE\xB1", "\xE0", 0}, {"\xE2\x82\xAC", "EUR", 1},
               {"\xE2\x80\x93", "-", 1},    {"u\xCC\x88", "\x81", 0}, {"e", "e", 0},
               {"        ", "        ", 0}, {"\t", "", 1}};  // a tab: blanks to the next multiple of 8
  std::mt19937 rng(26);
  TempDir dir;
  for (int round = 0; round < 40; ++round) {
    std::string bytes;
    std::vector<std::string> lines;
    std::vector<long> replaced;
    const bool crlf = round % 2 == 1;
    for (int l = 0, count = 1 + int(rng() % 12); l < count; ++l) {
      lines.emplace_back();
      replaced.push_back(0);
      for (int k = 0, n = int(rng() % 30); k < n; ++k) {
        const auto& c = chars[rng() % std::size(chars)];
        bytes += c.utf8;
        lines.back() += c.cp437;
        if (c.utf8[0] == '\t') lines.back().resize(lines.back().size() / 8 * 8 + 8, ' ');
        replaced.back() += c.replaced;
      }
      bytes += crlf ? "\r\n" : "\n";
    }
    bytes += "\xC3\xBC";  // at least one multi-byte character, last without a line end
    lines.push_back("\x81");
    replaced.push_back(0);
    WriteBytes(dir.path + "t.txt", bytes);
    for (size_t block : {1, 2, 3, 5, 7, 64, 65536}) {
      FileLines file(dir.path + "t.txt", block);
      for (size_t l = 0; l < lines.size(); ++l) {
        ASSERT_FALSE(file.AtEnd()) << "round " << round << ", block " << block;
        ASSERT_EQ(file.ReadLine(1000), lines[l]) << "round " << round << ", block " << block << ", line " << l;
        EXPECT_EQ(file.LineReplaced(), replaced[l]) << "round " << round << ", block " << block << ", line " << l;
      }
      EXPECT_TRUE(file.AtEnd()) << "round " << round << ", block " << block;
    }
  }
}

// Feed takes the next piece and a flag that says whether it is the last one. The answer must not
// depend on where the pieces are cut, even in the middle of a character.
TEST(ImportLines, Utf8VerdictOverBlocksAgreesWithTheWholeFile) {
  // The answer of one feed equals that of the same bytes cut at every place.
  const std::string utf8 = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8D\xB0z";
  const std::string cp437 = Cp("aäöz");
  for (const std::string* bytes : {&utf8, &cp437}) {
    Utf8Verdict whole;
    whole.Feed(*bytes, true);
    // Cuts at 0 and at the full size feed an empty first or last piece. When the first Feed
    // returns false the rest is not fed at all, so IsUtf8 must already give the final answer at
    // that point.
    for (size_t cut = 0; cut <= bytes->size(); ++cut) {
      Utf8Verdict parts;
      if (parts.Feed(std::string_view(*bytes).substr(0, cut), false))
        parts.Feed(std::string_view(*bytes).substr(cut), true);
      EXPECT_EQ(parts.IsUtf8(), whole.IsUtf8()) << "cut at " << cut;
    }
  }
  // The loop only compares two answers with each other and would pass if both were wrong, so the
  // answers themselves are checked here. In `cp437` the ä is the byte 84, which cannot begin a
  // UTF-8 character.
  Utf8Verdict u, c;
  u.Feed(utf8, true);
  c.Feed(cp437, true);
  EXPECT_TRUE(u.IsUtf8());
  EXPECT_FALSE(c.IsUtf8());
}

// Of five million characters 78 are kept. The remainder must be skipped up to the line end, or the
// second read would return more of the x's instead of "next". The file is read in blocks of 4096,
// so the skip runs over many blocks.
TEST(ImportLines, LongLineKeepsOnlyThePrefixAndTheNextLineIsIntact) {
  TempDir dir;
  const std::string bytes = std::string(5'000'000, 'x') + "\r\nnext\r\n";
  WriteBytes(dir.path + "long.txt", bytes);
  MemoryLines memory(bytes);
  FileLines file(dir.path + "long.txt", 4096);
  for (LineSource* src : {static_cast<LineSource*>(&memory), static_cast<LineSource*>(&file)}) {
    // The form of ReadLine that fills a given string is used here so that the memory it took can
    // be measured. Collecting the whole line and cutting it afterwards would leave a far larger
    // capacity.
    std::string line;
    src->ReadLine(line, 78);
    EXPECT_EQ(line, std::string(78, 'x'));
    EXPECT_LE(line.capacity(), 256u);  // only what is kept is held
    EXPECT_EQ(src->ReadLine(78), "next");
    EXPECT_TRUE(src->AtEnd());
  }
}

// FAIL leaves the test at once, so a read that returns normally cannot pass. The dialog tests rely
// on the same number when a source stops inside a record.
TEST(ImportLines, ReadingPastTheEndIsError62) {
  MemoryLines src("only\r\n");
  src.ReadLine(10);
  try {
    src.ReadLine(10);
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number, 62);
  }
}

// ---- the category item and the end mark -----------------------------------

TEST(ImportReader, CategoryItem) {
  // Zero means that the line names no category from 1 to 10, and it is what makes a record a
  // format error. The item ends at a comma, so "  7,foo" is 7, and letters after the number are
  // ignored, so "2a" is 2. Fractions are rounded: 1.6 gives 2 and 9.5 gives 10, while .5 gives 0.
  // Trailing blanks are not free: "10 " is accepted but "10  " is not.
  struct {
    const char* line;
    int category;
  } cases[] = {
      {" 1", 1},      {" 10", 10},  {"3", 3},      {"  7,foo", 7}, {" 3 ,x", 3},   {"10 ", 10},
      {"+5", 5},      {"1.6", 2},   {"2a", 2},     {" 0", 0},      {" 11", 0},     {"1234", 0},
      {" 0010", 0},   {"10  ", 0},  {" Kuchen", 0}, {"", 0},        {"     ", 0},   {"-1", 0},
      {",3", 0},      {"EOF", 0},   {" 9.5", 10},  {".5", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CategoryOfLine(c.line), c.category) << '"' << c.line << '"';
}

TEST(ImportReader, EndMark) {
  // Case does not matter but the length does. A text line "EOF " with one blank stays text, while
  // a line "eof" inside a text ends the record early, as the record cases below show.
  for (const char* yes : {"EOF", "eof", "EoF", "eOf"}) EXPECT_TRUE(IsEndMark(yes)) << yes;
  for (const char* no : {"EOF ", " EOF", "EOFX", "EO", "", "E0F", "EOF\t"}) EXPECT_FALSE(IsEndMark(no)) << no;
}

// ---- records -----------------------------------------------------------------

// What the reader makes of a source, in the dialog's order: "c:keyword" for
// a record, "E<n>" for a format error in record n, "62" when it ran out.
std::vector<std::string> Read(const std::string& bytes, std::vector<RecordText>* recs = nullptr) {
  MemoryLines src(bytes);
  PlainTextRecords records(src);
  std::vector<std::string> events;
  int n = 0;
  try {
    while (!records.AtEnd()) {
      ++n;
      RecordText rec;
      int c = records.ReadCategory();
      if (c == 0 || !records.ReadBody(rec)) {
        events.push_back('E' + std::to_string(n));
        records.SkipToEndMark();
        continue;
      }
      events.push_back(std::to_string(c) + ":" + RightTrimmed(rec.keyword));
      if (recs) recs->push_back(rec);
    }
  } catch (const RunError& e) {
    events.push_back(std::to_string(e.number));
  }
  return events;
}

// Numbering starts at 1 like the index into RecordText::lines. With n = 17 the text is full, so
// the next line of the source has to be the end mark.
std::vector<std::string> Lines(int n, const std::string& prefix = "L") {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) v.push_back(prefix + std::to_string(i));
  return v;
}

TEST(ImportReader, FormatErrorsAndTheRecordsAfterThem) {
  // This sound record follows most of the faulty ones. Its appearance proves that the reader found
  // its place again and did not skip too far.
  const std::string good = Block(" 2", "Nachher", {"text"});
  std::string without_end_mark = Block(" 1", "A", Lines(17));
  // Takes off the five bytes of "EOF" and CR LF, so the source stops right after the seventeenth
  // text line, where the end mark is due.
  without_end_mark.resize(without_end_mark.size() - 5);
  struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> events;
  } cases[] = {
      {"category 0", Block(" 0", "A", {"x"}) + good, {"E1", "2:Nachher"}},
      {"category 11", Block(" 11", "A", {}) + good, {"E1", "2:Nachher"}},
      {"category 1234", Block("1234", "A", {}) + good, {"E1", "2:Nachher"}},
      {"a word", Block(" Kuchen", "A", {}) + good, {"E1", "2:Nachher"}},
      // The line after line 17 is the next record's category line: the skip
      // runs to that record's end mark, so it is lost too.
      {"17 lines without end mark",
       Block(" 1", "A", Lines(17), " 3") + "B" + kCrLf + "b1" + kCrLf + "EOF" + kCrLf + good,
       {"E1", "2:Nachher"}},
      // The small-letter end mark ends the record; its rest is read as a new one.
      {"lower-case eof", Block(" 4", "Kurz", {"a", "eof", "b", "c"}) + good,
       {"4:Kurz", "E2", "2:Nachher"}},
      {"empty line after the last end mark", good + kCrLf, {"2:Nachher", "E2"}},
      {"error while skipping to the end", Block(" 0", "A", {"x"}, "nicht EOF"), {"E1"}},
      {"17 lines and the end mark", Block(" 5", "Voll", Lines(17)) + good, {"5:Voll", "2:Nachher"}},
      {"no end mark at the end of the file", good + " 3" + kCrLf + "kw" + kCrLf + "t", {"2:Nachher", "62"}},
      {"ends after the category line", good + " 3" + kCrLf, {"2:Nachher", "62"}},
      {"ends after 17 lines", good + without_end_mark, {"2:Nachher", "62"}},
      {"empty source", "", {}},
      {"CR LF only", kCrLf, {"E1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.bytes), c.events) << c.name;
}

TEST(ImportReader, FieldsAreCutOrFilledAndBytesKept) {
  // The keyword is 4 + 2 + 70 = 76 bytes, of which 60 remain, and the zero byte and the byte 1 in
  // it must survive. Its ä is the lone byte 84, so the source is not valid UTF-8 and is kept byte
  // for byte.
  std::string keyword = Cp("Käse") + std::string("\0\x01", 2) + std::string(70, 'k');
  std::string long_line = std::string(100, 'l');
  std::vector<RecordText> recs;
  ASSERT_EQ(Read(Block(" 7", keyword, {"", long_line, Cp("ßüÄ\xe2\x96\x91")}), &recs).size(), 1u);
  const RecordText& r = recs[0];
  EXPECT_EQ(r.keyword, keyword.substr(0, 60));
  EXPECT_EQ(r.lines[1], std::string(78, ' '));
  EXPECT_EQ(r.lines[2], std::string(78, 'l'));
  EXPECT_EQ(r.lines[3], FitField(Cp("ßüÄ\xe2\x96\x91"), 78));
  for (int i = 4; i <= kLines; ++i) EXPECT_EQ(r.lines[i], std::string(78, ' ')) << i;
}

TEST(ImportReader, LineEndsOfAnyKindReadAlike) {
  std::string crlf = Block(" 3", "Eins", {"a", "", "c"}) + Block(" 9", "Zwei", {});
  std::string lf = crlf, cr = crlf;
  for (size_t p; (p = lf.find("\r\n")) != std::string::npos;) lf.replace(p, 2, 1, '\n');
  for (size_t p; (p = cr.find("\r\n")) != std::string::npos;) cr.replace(p, 2, 1, '\r');
  std::vector<RecordText> a, b, c;
  EXPECT_EQ(Read(crlf, &a), (std::vector<std::string>{"3:Eins", "9:Zwei"}));
  EXPECT_EQ(Read(lf, &b), Read(crlf));
  EXPECT_EQ(Read(cr, &c), Read(crlf));
  ASSERT_EQ(b.size(), 2u);
  ASSERT_EQ(c.size(), 2u);
  for (int i = 1; i <= kLines; ++i) {
    EXPECT_EQ(b[0].lines[i], a[0].lines[i]);
    EXPECT_EQ(c[0].lines[i], a[0].lines[i]);
  }
}

// ---- the dialog on the scripted host ------------------------------------

const char* const kStems[] = {"", "KTLGA", "KTLGB", "KTLGC", "KTLGD", "KTLGE",
                              "KTLGF", "KTLGG", "KTLGH", "KTLGI", "KTLGJ"};

// The category number indexes kStems directly, with an empty entry at 0, so category 2 gives
// KTLGBS.mer for the keywords and KTLGBT.mer for the texts. The name is simply appended, so `dir`
// must end with "/".
std::string KeywordFile(const std::string& dir, int c) { return dir + kStems[c] + "S.mer"; }
std::string TextFile(const std::string& dir, int c) { return dir + kStems[c] + "T.mer"; }

// The bytes a category pair holds for these records.
std::string KeywordBytes(const std::vector<RecordText>& recs) {
  // The fields follow each other without separators, so record n of a category starts at byte (n -
  // 1) * 60 of the keyword file.
  std::string out;
  for (const auto& r : recs) out += FitField(r.keyword, 60);
  return out;
}
// A record takes 17 fields of 78 bytes, 1326 in all, and has no line ends. Record n here belongs
// to record n of the keyword file by its position alone, so both files must hold the same number
// of records.
std::string TextBytes(const std::vector<RecordText>& recs) {
  std::string out;
  for (const auto& r : recs)
    for (int i = 1; i <= kLines; ++i) out += FitField(r.lines[i], 78);
  return out;
}

// Both files are written from one list, which keeps their record counts equal. Existing files are
// used in the tests to show that an import appends.
void WritePair(const std::string& dir, int c, const std::vector<RecordText>& recs) {
  WriteBytes(KeywordFile(dir, c), KeywordBytes(recs));
  WriteBytes(TextFile(dir, c), TextBytes(recs));
}

// What the dialog left: the error that ended it (0 none, -1 when it still
// waited for input at the end of the script) and the screens at each
// "snap cells" of the script.
struct ImportRun {
  int error = 0;
  std::vector<RunResult> snaps;
  RunResult before, end;
};

// Runs ImportRecords on the scripted host as the editor calls it, with
// `data_dir` as the data directory; the screen below carries a pattern so
// that its restoring shows.
ImportRun RunImport(const std::string& data_dir, const std::string& script, int use_file_box = 0) {
  TempDir snaps;
  ScriptHost host(script, snaps.path);
  ImportRun run;
  host.cells_text = [&run] {
    run.snaps.push_back(ScreenSnapshot());
    return std::string();
  };
  OnHost on(host);
  ReadMenuTexts(TestState());
  TestState().DataPath = data_dir;
  TestState().UseFileBox = use_file_box;
  TestState().CountAllCategories();
  for (int y = 0; y < 350; y += 7) KitLine(0, y, 639, 349 - y, 1 + y % 15);
  KitTextColor(14, 0);
  KitPrintCell(4, 16, "Getippter Text");
  run.before = ScreenSnapshot();
  TestState().ActivityCode = 4;
  try {
    ImportRecords(TestState());
  } catch (const RunError& e) {
    run.error = e.number;
  } catch (const ScriptEnd&) {
    run.error = -1;
  }
  run.end = ScreenSnapshot();
  return run;
}

// These pieces are joined into scripts. The format and the target are set first, because Ok
// presses the button that asks for the source and starts the import. A run in the own format
// leaves kAscii out, as that format is set when the dialog opens.
const std::string kAscii = "key i\nkey Right\nkey Enter\n";
std::string Ok(const std::string& path) { return "key Enter\ntype " + path + "\nkey Enter\n"; }
std::string Target(const std::string& path) { return "key z\ntype " + path + "\nkey Enter\n"; }
// The snapshot has to come before the key, since Enter closes the box that is to be looked at.
const std::string kSnapAndConfirm = "snap cells box.txt\nkey Enter\n";

// The number of imported records, not of records read: faulty ones are left out. The box stands at
// the same place as the format error box, so only the wording tells the two apart.
bool ClosingBoxSays(const RunResult& r, long n) {
  return TextDrawnAt(r, 210, 252, 14, 1, "      Datenimport beendet") &&
         TextDrawnAt(r, 210, 272, 14, 1, "         " + NumText(double(n))) &&
         TextDrawnAt(r, 210, 292, 14, 1, Cp("      Datensätze importiert."));
}

// Here n is the position of the faulty record in the source, counted from 1 with earlier faulty
// ones included.
bool FormatErrorBoxSays(const RunResult& r, long n) {
  return TextDrawnAt(r, 210, 252, 14, 1, "Datenformatfehler !") &&
         TextDrawnAt(r, 210, 272, 14, 1, "im " + NumText(double(n)) + ". Datensatz") &&
         TextDrawnAt(r, 210, 292, 14, 1, Cp("Datenimport fortführen..."));
}

// Googletest makes a new fixture object for each test, so both directories start empty. One serves
// as the data directory, the other as the place for sources or as a second target. Both paths end
// with "/", so file names can be appended directly.
class ImportDialog : public ::testing::Test {
 protected:
  std::string Data() { return data.path; }
  std::string Other() { return other.path; }
  TempDir data, other;
};

TEST_F(ImportDialog, OpensWithItsLayoutAndAbbruchRestoresTheScreen) {
  ImportRun run = RunImport(Data(), "snap cells open.txt\nkey Esc\n");
  ASSERT_EQ(run.error, 0);
  ASSERT_EQ(run.snaps.size(), 1u);
  const RunResult& open = run.snaps[0];
  EXPECT_TRUE(TextDrawnAt(open, 440, 65, 8, 0, "DATEN IMPORTIEREN"));
  EXPECT_TRUE(TextDrawnAt(open, 210, 106, 8, 0, "MERVIK-Format"));
  EXPECT_TRUE(TextDrawnAt(open, 210, 121, 8, 0, Data()));
  EXPECT_EQ(open.Pixel(300, 200), 7);  // the panel's face
  EXPECT_EQ(run.end.screen, run.before.screen);
  EXPECT_EQ(TestState().IoFormat, 2);
  EXPECT_EQ(TestState().ActivityCode, 6);
  for (int a : {20, 21, 22, 24, 25}) EXPECT_FALSE(KitAreaActive(a)) << a;
  EXPECT_TRUE(std::filesystem::is_empty(Data()));
}

TEST_F(ImportDialog, FormatChooserTogglesWithExtendedKeysAndSetsTheActivity) {
  struct {
    const char* keys;
    int io_format, activity;
  } cases[] = {
      {"key Right\nkey Enter\n", 1, 8},
      {"key Down\nkey Left\nkey Enter\n", 2, 6},
      {"key PgDn\nkey x\nkey Esc\nkey Enter\n", 1, 8},  // Esc and letters do nothing here
      {"key Enter\n", 2, 6},
  };
  for (const auto& c : cases) {
    ImportRun run = RunImport(Data(), std::string("key i\n") + c.keys + "snap cells f.txt\nkey Esc\n");
    ASSERT_EQ(run.error, 0) << c.keys;
    EXPECT_EQ(TestState().IoFormat, c.io_format) << c.keys;
    EXPECT_EQ(TestState().ActivityCode, c.activity) << c.keys;
    ASSERT_EQ(run.snaps.size(), 1u);
    EXPECT_TRUE(TextDrawnAt(run.snaps[0], 210, 106, 8, 0, c.io_format == 1 ? "ASCII-Text" : "MERVIK-Format"))
        << c.keys;
    EXPECT_FALSE(KitAreaActive(14));
  }
}

TEST_F(ImportDialog, PlainTextRoundTripOfTheProgramsOwnExport) {
  std::string full(78, 'F');
  full[0] = char(0x8e);  // Ä
  const std::vector<std::pair<int, RecordText>> records = {
      {3, MakeRecord(Cp("Käsespätzle mit Röstzwiebeln"),
              {Cp("Mehl, Eier, Wasser: äöüß ÄÖÜ é"), "", "", full, std::string("a\0b\0\0c", 6)})},
      {10, MakeRecord(std::string(60, 'N'))},
      {1, MakeRecord(std::string("Null\0\0bytes", 11), Lines(17, "Zeile "))},
      {3, MakeRecord("Zweiter Haushalt", {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "letzte"})},
  };
  std::string text;
  for (const auto& [c, r] : records) text += FormatTextRecord(c, r);
  WriteBytes(Other() + "export.txt", text);

  ImportRun run = RunImport(Data(), kAscii + Ok(Other() + "export.txt") + kSnapAndConfirm);
  ASSERT_EQ(run.error, 0);
  ASSERT_EQ(run.snaps.size(), 1u);
  EXPECT_TRUE(ClosingBoxSays(run.snaps[0], 4));
  EXPECT_EQ(run.end.screen, run.before.screen);

  // Zero bytes come back as blanks: the file holds none.
  auto blanked = [](RecordText r) {
    for (char& ch : r.keyword) ch = ch ? ch : ' ';
    for (int i = 1; i <= kLines; ++i)
      for (char& ch : r.lines[i]) ch = ch ? ch : ' ';
    return r;
  };
  std::vector<RecordText> by_category[kCategories + 1];
  for (const auto& [c, r] : records) by_category[c].push_back(blanked(r));
  for (int c = 1; c <= kCategories; ++c) {
    EXPECT_EQ(ReadBytes(KeywordFile(Data(), c)), KeywordBytes(by_category[c])) << c;
    EXPECT_EQ(ReadBytes(TextFile(Data(), c)), TextBytes(by_category[c])) << c;
    EXPECT_EQ(TestState().CategoryCount(c), int64_t(by_category[c].size())) << c;
  }
  EXPECT_EQ(TestState().TotalCount(), 4);
  EXPECT_EQ(TestState().ActivityCode, 8);
}

TEST_F(ImportDialog, HandWrittenBlockLandsWithEmptyLinesForTheMissingOnes) {
  std::string kw = "Haus" + std::string(56, ' ');
  std::string l1 = "Dach decken" + std::string(67, ' '), blank(78, ' '), l4 = std::string(78, '4');
  WriteBytes(Other() + "hand.txt", " 2\r\n" + kw + "\r\n" + l1 + "\r\n" + blank + "\r\n" + blank + "\r\n" + l4 +
                                       "\r\nEOF\r\n");
  ImportRun run = RunImport(Data(), kAscii + Ok(Other() + "hand.txt") + "key Enter\n");
  ASSERT_EQ(run.error, 0);
  EXPECT_EQ(ReadBytes(KeywordFile(Data(), 2)), kw);
  std::string text = l1 + blank + blank + l4;
  for (int i = 5; i <= kLines; ++i) text += blank;
  EXPECT_EQ(ReadBytes(TextFile(Data(), 2)), text);
}

TEST_F(ImportDialog, FormatErrorsAreReportedWithTheirNumberAndTheRestIsImported) {
  std::string file = Block(" 1", "Eins", {"a"}) + Block(" 0", "Null", {}) + Block(" 1", "Zwei", {}) +
                     Block("Kuchen", "Wort", {}) + Block(" 4", "Drei", {"eof", "x"}) + Block(" 1", "Vier", {}) +
                     kCrLf;
  WriteBytes(Other() + "mixed.txt", file);
  // Errors in records 2, 4, 6 (the rest of "Drei") and 8 (the empty last line).
  std::string script = kAscii + Ok(Other() + "mixed.txt");
  for (int i = 0; i < 5; ++i) script += kSnapAndConfirm;
  ImportRun run = RunImport(Data(), script);
  ASSERT_EQ(run.error, 0);
  ASSERT_EQ(run.snaps.size(), 5u);
  long numbers[] = {2, 4, 6, 8};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(FormatErrorBoxSays(run.snaps[i], numbers[i])) << numbers[i];
  EXPECT_TRUE(ClosingBoxSays(run.snaps[4], 4));
  EXPECT_EQ(ReadBytes(KeywordFile(Data(), 1)), FitField("Eins", 60) + FitField("Zwei", 60) + FitField("Vier", 60));
  EXPECT_EQ(ReadBytes(KeywordFile(Data(), 4)), FitField("Drei", 60));
  EXPECT_EQ(TestState().CategoryCount(1), 3);
  EXPECT_EQ(TestState().TotalCount(), 4);
}

TEST_F(ImportDialog, LfLineEndsImportLikeCrLf) {
  std::string crlf = Block(" 5", Cp("Stoff färben"), {"eins", "", "drei"}) + Block(" 6", "Angeln", {"x"});
  std::string lf = crlf;
  for (size_t p; (p = lf.find("\r\n")) != std::string::npos;) lf.replace(p, 2, 1, '\n');
  WriteBytes(Other() + "crlf.txt", crlf);
  WriteBytes(Other() + "lf.txt", lf);
  TempDir second;
  ASSERT_EQ(RunImport(Data(), kAscii + Ok(Other() + "crlf.txt") + "key Enter\n").error, 0);
  ASSERT_EQ(RunImport(second.path, kAscii + Ok(Other() + "lf.txt") + "key Enter\n").error, 0);
  for (int c : {5, 6}) {
    EXPECT_FALSE(ReadBytes(KeywordFile(Data(), c)).empty());
    EXPECT_EQ(ReadBytes(KeywordFile(second.path, c)), ReadBytes(KeywordFile(Data(), c)));
    EXPECT_EQ(ReadBytes(TextFile(second.path, c)), ReadBytes(TextFile(Data(), c)));
  }
}

// In a file of CR LF lines a line feed alone is a character of its line.
TEST_F(ImportDialog, ALineFeedInsideACrLfLineIsKept) {
  WriteBytes(Other() + "alt.txt", " 1\r\nab\ncd\r\nline1\r\nEOF\r\n");
  ASSERT_EQ(RunImport(Data(), kAscii + Ok(Other() + "alt.txt") + "key Enter\n").error, 0);
  EXPECT_EQ(ReadBytes(KeywordFile(Data(), 1)), FitField("ab\ncd", 60));
  EXPECT_EQ(ReadBytes(TextFile(Data(), 1)), FitField("line1", 78) + std::string(16 * 78, ' '));
}

// The same records written by a Linux editor in UTF-8 (with or without a
// byte-order mark, LF or CR LF) and by the program in code page 437 land as
// the same bytes; characters the code page lacks as their look-alikes.
TEST_F(ImportDialog, Utf8AndCodePage437FilesGiveTheSameBytesInTheDataFiles) {
  // The line break inside the literal after \x9E keeps the f of "frisch" from becoming part of the
  // hex number.
  const std::string utf8 = " 4\nK\xC3\xA4sekuchen\nQuark \xE2\x80\x93 500 g, \xE2\x80\x9E" "frisch\xE2\x80\x9C\n"
                           "Preis 3\xE2\x82\xAC\xE2\x80\xA6 \xE2\x9C\x93\nEOF\n 7\n\xC3\x84pfel\nsch\xC3\xA4len\nEOF\n";
  auto crlf = [](std::string s) {
    // The step of 2 moves past the CR LF just written. Without it the search would find the same
    // LF again and never end.
    for (size_t p = 0; (p = s.find('\n', p)) != std::string::npos; p += 2) s.replace(p, 1, "\r\n");
    return s;
  };
  // The dash becomes "-", the quotation marks become plain ones, the euro sign becomes "EUR" and
  // the ellipsis three dots. The check mark has no look-alike and becomes "?".
  const RecordText cake = MakeRecord(Cp("Käsekuchen"), {"Quark - 500 g, \"frisch\"", "Preis 3EUR... ?"});
  const RecordText apples = MakeRecord(Cp("Äpfel"), {Cp("schälen")});
  struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"UTF-8, LF", utf8},
      {"UTF-8, CR LF", crlf(utf8)},
      {"UTF-8, LF, byte-order mark", "\xEF\xBB\xBF" + utf8},
      {"UTF-8, CR LF, byte-order mark", "\xEF\xBB\xBF" + crlf(utf8)},
      {"code page 437", FormatTextRecord(4, cake) + FormatTextRecord(7, apples)},
  };
  for (const auto& c : cases) {
    // A new data directory for each case keeps the files from growing from case to case, so all
    // cases can be compared with the same single record.
    TempDir data_dir;
    WriteBytes(Other() + "quelle.txt", c.bytes);
    ImportRun run = RunImport(data_dir.path, kAscii + Ok(Other() + "quelle.txt") + kSnapAndConfirm);
    ASSERT_EQ(run.error, 0) << c.name;
    ASSERT_EQ(run.snaps.size(), 1u) << c.name;
    EXPECT_TRUE(ClosingBoxSays(run.snaps[0], 2)) << c.name;
    EXPECT_EQ(ReadBytes(KeywordFile(data_dir.path, 4)), KeywordBytes({cake})) << c.name;
    EXPECT_EQ(ReadBytes(TextFile(data_dir.path, 4)), TextBytes({cake})) << c.name;
    EXPECT_EQ(ReadBytes(KeywordFile(data_dir.path, 7)), KeywordBytes({apples})) << c.name;
    EXPECT_EQ(ReadBytes(TextFile(data_dir.path, 7)), TextBytes({apples})) << c.name;
  }
}

TEST_F(ImportDialog, EmptyFileGivesZeroRecords) {
  WriteBytes(Other() + "leer.txt", "");
  ImportRun run = RunImport(Data(), kAscii + Ok(Other() + "leer.txt") + kSnapAndConfirm);
  ASSERT_EQ(run.error, 0);
  ASSERT_EQ(run.snaps.size(), 1u);
  EXPECT_TRUE(ClosingBoxSays(run.snaps[0], 0));
  EXPECT_TRUE(std::filesystem::is_empty(Data()));
  EXPECT_EQ(TestState().TotalCount(), 0);
}

TEST_F(ImportDialog, SourceEndingInsideARecordIsError62AndKeepsTheRecordsBefore) {
  WriteBytes(Other() + "kurz.txt", Block(" 2", "Ganz", {"a"}) + Block(" 2", "Auch", {}) + " 2\r\nHalb\r\nzeile");
  ImportRun run = RunImport(Data(), kAscii + Ok(Other() + "kurz.txt"));
  EXPECT_EQ(run.error, 62);
  EXPECT_EQ(ReadBytes(KeywordFile(Data(), 2)), FitField("Ganz", 60) + FitField("Auch", 60));
  EXPECT_EQ(ReadBytes(TextFile(Data(), 2)).size(), 2u * 1326);
  EXPECT_EQ(TestState().CategoryCount(2), 2);
  EXPECT_EQ(TestState().ActivityCode, 8);  // the editor's handler removes the dialog
}

// The script has no further keys after the path, so the error number also shows that the dialog
// raised it without waiting for an answer.
TEST_F(ImportDialog, PlainTextPathWithoutDirectoryIsError5) {
  ImportRun run = RunImport(Data(), kAscii + Ok("daten.txt"));
  EXPECT_EQ(run.error, 5);
}

TEST_F(ImportDialog, SourceProblemsKeepTheDialogOpen) {
  WriteBytes(Other() + "da.txt", Block(" 8", "Da", {}));
  // A directory alone: the file name box. A missing file: " nicht gefunden".
  // Then the right file.
  std::string script = kAscii + Ok(Other()) + "snap cells a.txt\nkey Enter\n" + Ok(Other() + "fehlt.txt") +
                       "snap cells b.txt\n" + Ok(Other() + "da.txt") + "key Enter\n";
  ImportRun run = RunImport(Data(), script);
  ASSERT_EQ(run.error, 0);
  ASSERT_EQ(run.snaps.size(), 2u);
  EXPECT_TRUE(TextDrawnAt(run.snaps[0], 210, 110, 14, 1, Cp("    Für den ASCII-Import")));
  EXPECT_TRUE(TextDrawnAt(run.snaps[0], 210, 150, 14, 1, "   zwingend Erforderlich !"));
  EXPECT_TRUE(TextDrawnAt(run.snaps[1], 70, 145, 8, 4, "fehlt.txt nicht gefunden"));
  EXPECT_TRUE(TextDrawnAt(run.snaps[1], 70, 135, 8, 0, Cp("Überprüfe Datenträger auf Inhalt")));
  EXPECT_EQ(ReadBytes(KeywordFile(Data(), 8)), FitField("Da", 60));
  EXPECT_EQ(run.end.screen, run.before.screen);
}

TEST_F(ImportDialog, CancelledSourceEndsWithZeroRecords) {
  // Only the question for the source is cancelled here, not the dialog. The run still goes on to
  // the closing box, with 0 records, and needs the Enter at the end.
  ImportRun run = RunImport(Data(), "key Enter\nkey Esc\n" + kSnapAndConfirm);
  ASSERT_EQ(run.error, 0);
  ASSERT_EQ(run.snaps.size(), 1u);
  EXPECT_TRUE(ClosingBoxSays(run.snaps[0], 0));
  EXPECT_EQ(run.end.screen, run.before.screen);
}

TEST_F(ImportDialog, OwnFormatFromAFolderWithThreeCategories) {
  const std::vector<RecordText> two = {MakeRecord("B1", {"x"}), MakeRecord(std::string("B2\0\0", 4), {std::string("\0z", 2)})};
  const std::vector<RecordText> five = {MakeRecord("E1")};
  const std::vector<RecordText> ten = {MakeRecord("J1"), MakeRecord("J2"), MakeRecord("J3", Lines(17))};
  WritePair(Other(), 2, two);
  WritePair(Other(), 5, five);
  WritePair(Other(), 10, ten);
  WriteBytes(KeywordFile(Other(), 7), FitField("nur die Stichwortdatei", 60));  // half a pair: left out
  const std::vector<RecordText> existing = {MakeRecord("schon da")};
  WritePair(Data(), 5, existing);

  ImportRun run = RunImport(Data(), Ok(Other()) + kSnapAndConfirm);
  ASSERT_EQ(run.error, 0);
  ASSERT_EQ(run.snaps.size(), 1u);
  const RunResult& s = run.snaps[0];
  EXPECT_TRUE(ClosingBoxSays(s, 6));
  EXPECT_TRUE(TextDrawnAt(s, 70, 145 + 9, 8, 1, Cp("Datensatz Haus & Garten")));
  EXPECT_TRUE(TextDrawnAt(s, 330, 145 + 9, 8, 0, " ...OK"));
  EXPECT_TRUE(TextDrawnAt(s, 380, 145 + 9, 8, 1, " 2x..OK"));
  EXPECT_TRUE(TextDrawnAt(s, 330, 145 + 6 * 9, 8, 4, " nicht gefunden"));
  EXPECT_TRUE(TextDrawnAt(s, 380, 135, 8, 1, " ...Lese Daten:"));
  // Zero bytes are copied unchanged in the own format.
  EXPECT_EQ(ReadBytes(KeywordFile(Data(), 2)), KeywordBytes(two));
  EXPECT_EQ(ReadBytes(TextFile(Data(), 2)), TextBytes(two));
  EXPECT_EQ(ReadBytes(KeywordFile(Data(), 5)), KeywordBytes(existing) + KeywordBytes(five));
  EXPECT_EQ(ReadBytes(TextFile(Data(), 10)), TextBytes(ten));
  EXPECT_FALSE(std::filesystem::exists(KeywordFile(Data(), 7)));
  EXPECT_EQ(TestState().CategoryCount(5), 2);
  EXPECT_EQ(TestState().CategoryCount(10), 3);
  EXPECT_EQ(TestState().TotalCount(), 7);
  EXPECT_EQ(TestState().ActivityCode, 6);
}

TEST_F(ImportDialog, DataDirectoryIntoItselfDoublesEachCategoryExactly) {
  const std::vector<RecordText> one = {MakeRecord("A1", {"a"}), MakeRecord("A2"), MakeRecord("A3")};
  const std::vector<RecordText> four = {MakeRecord("D1", Lines(17))};
  WritePair(Data(), 1, one);
  WritePair(Data(), 4, four);
  ImportRun run = RunImport(Data(), Ok(Data()) + kSnapAndConfirm);
  ASSERT_EQ(run.error, 0);
  ASSERT_EQ(run.snaps.size(), 1u);
  EXPECT_TRUE(ClosingBoxSays(run.snaps[0], 4));
  EXPECT_EQ(ReadBytes(KeywordFile(Data(), 1)), KeywordBytes(one) + KeywordBytes(one));
  EXPECT_EQ(ReadBytes(TextFile(Data(), 1)), TextBytes(one) + TextBytes(one));
  EXPECT_EQ(ReadBytes(TextFile(Data(), 4)), TextBytes(four) + TextBytes(four));
  EXPECT_EQ(TestState().CategoryCount(1), 6);
  EXPECT_EQ(TestState().CategoryCount(4), 2);
  EXPECT_EQ(TestState().TotalCount(), 8);
}

TEST_F(ImportDialog, AnotherTargetLeavesTheCountsUnchanged) {
  WritePair(Data(), 3, {MakeRecord("im Datenverzeichnis")});
  WritePair(Other(), 3, {MakeRecord("Quelle")});
  WriteBytes(Other() + "q.txt", Block(" 9", "Text", {}));
  TempDir target;
  // Own format, then plain text, into `target` typed without its closing "/".
  std::string dir = target.path.substr(0, target.path.size() - 1);
  ASSERT_EQ(RunImport(Data(), Target(dir) + Ok(Other()) + "key Enter\n").error, 0);
  EXPECT_EQ(TestState().CategoryCount(3), 1);
  EXPECT_EQ(TestState().TotalCount(), 1);
  ASSERT_EQ(RunImport(Data(), Target(dir) + kAscii + Ok(Other() + "q.txt") + "key Enter\n").error, 0);
  EXPECT_EQ(TestState().CategoryCount(9), 0);
  EXPECT_EQ(TestState().TotalCount(), 1);
  EXPECT_EQ(ReadBytes(KeywordFile(target.path, 3)), FitField("Quelle", 60));
  EXPECT_EQ(ReadBytes(KeywordFile(target.path, 9)), FitField("Text", 60));
  EXPECT_EQ(ReadBytes(KeywordFile(Data(), 3)), FitField("im Datenverzeichnis", 60));
}

TEST_F(ImportDialog, TargetPathsKeepTheirCaseAndAPrefixStaysAPrefix) {
  // Both directories exist, so a path changed to capitals would still be accepted and would put
  // the files into the wrong one. The test thus needs a file system that tells the two names
  // apart.
  std::filesystem::create_directory(Other() + "Sub");
  std::filesystem::create_directory(Other() + "SUB");
  WriteBytes(Data() + "q.txt", Block(" 1", "Fall", {}));
  ASSERT_EQ(RunImport(Data(), Target(Other() + "Sub") + kAscii + Ok(Data() + "q.txt") + "key Enter\n").error, 0);
  EXPECT_EQ(ReadBytes(KeywordFile(Other() + "Sub/", 1)), FitField("Fall", 60));
  EXPECT_FALSE(std::filesystem::exists(KeywordFile(Other() + "SUB/", 1)));
  // Not a directory: the names start with it, as typed.
  ASSERT_EQ(RunImport(Data(), Target(Other() + "vor") + kAscii + Ok(Data() + "q.txt") + "key Enter\n").error, 0);
  EXPECT_EQ(ReadBytes(Other() + "vorKTLGAS.mer"), FitField("Fall", 60));
}

// Typed umlauts name the real (UTF-8) directory and file and are shown in
// the code page; a typed directory for a plain-text source asks for the name.
TEST_F(ImportDialog, TypedUmlautPathsNameTheRealFiles) {
  std::filesystem::create_directory(Other() + "Grün");
  // The name on disk is UTF-8, the screen shows code page 437. The expected text therefore goes
  // through Cp, while file access in the test uses the plain name.
  WriteBytes(Other() + "Äpfel.txt", Block(" 1", "Apfel", {"rot"}));
  ImportRun run = RunImport(Data(), Target(Other() + "Grün") + "snap cells t.txt\n" + kAscii +
                                        Ok(Other() + "Äpfel.txt") + kSnapAndConfirm);
  ASSERT_EQ(run.error, 0);
  ASSERT_EQ(run.snaps.size(), 2u);
  EXPECT_TRUE(TextDrawnAt(run.snaps[0], 210, 121, 8, 0, Cp((Other() + "Grün/").c_str())));
  const RunResult& done = run.snaps[1];
  EXPECT_TRUE(TextDrawnAt(done, 210, 91, 8, 0, Cp((Other() + "Äpfel.txt").c_str())));
  EXPECT_TRUE(TextDrawnAt(done, 70, 145, 8, 1, Cp("Äpfel.txt ...OK")));
  EXPECT_TRUE(ClosingBoxSays(done, 1));
  EXPECT_EQ(ReadBytes(KeywordFile(Other() + "Grün/", 1)), FitField("Apfel", 60));

  // The script ends while the box for the missing file name is open, so no error is checked here.
  // The directory was typed without "/" and is shown with it.
  ImportRun dir = RunImport(Data(), kAscii + Ok(Other() + "Grün") + "snap cells dir.txt\n");
  ASSERT_EQ(dir.snaps.size(), 1u);
  EXPECT_TRUE(TextDrawnAt(dir.snaps[0], 210, 110, 14, 1, Cp("    Für den ASCII-Import")));
  EXPECT_TRUE(TextDrawnAt(dir.snaps[0], 210, 91, 8, 0, Cp((Other() + "Grün/").c_str())));
}

// Long paths stay inside the panel: after "Quelle:" and "Ziel  :" a path
// longer than its 40 characters shows its head, "....." and its tail.
TEST_F(ImportDialog, LongPathsAreShortenedToTheirValueLines) {
  // Typed paths hold at most 60 characters.
  const std::string source_dir = Other() + "Langer Exportordner/";
  const std::string target = Data() + "Langer Zielordner/";
  std::filesystem::create_directory(source_dir);
  std::filesystem::create_directory(target);
  WriteBytes(source_dir + "Rezepte2024.txt", Block(" 3", "Lang", {}));
  // The target is seen before the plain-text run draws its counters over that line.
  ImportRun run = RunImport(Data(), Target(target) + "snap cells t.txt\n" + kAscii +
                                        Ok(source_dir + "Rezepte2024.txt") + kSnapAndConfirm);
  ASSERT_EQ(run.error, 0);
  ASSERT_EQ(run.snaps.size(), 2u);
  const RunResult &t = run.snaps[0], &s = run.snaps[1];
  EXPECT_TRUE(ClosingBoxSays(s, 1));
  // Three characters of the head, five dots and 32 of the tail make exactly 40. A path of 40 or
  // fewer is shown unchanged.
  auto shortened = [](const std::string& cp437) {
    return cp437.size() <= 40 ? cp437 : cp437.substr(0, 3) + "....." + cp437.substr(cp437.size() - 32);
  };
  const std::string source = Cp((source_dir + "Rezepte2024.txt").c_str());
  // How long the temporary directory's path is depends on the system. If a path were too short to
  // be shortened, the test would prove nothing, so it fails here instead.
  ASSERT_GT(source.size(), 40u);
  ASSERT_GT(Cp(target.c_str()).size(), 40u);
  EXPECT_TRUE(TextDrawnAt(s, 210, 91, 8, 0, shortened(source)));
  // Forty characters of 8 pixels starting at x 210 reach 530, so the columns from 531 on must
  // still have the panel's face colour, 7.
  EXPECT_TRUE(TextDrawnAt(t, 210, 121, 8, 0, shortened(Cp(target.c_str()))));
  // Nothing is drawn between the end of the value lines and the frame.
  for (const auto& [shot, y] : {std::pair{&s, 91}, std::pair{&t, 121}})
    for (int x = 531; x < 585; ++x)
      for (int dy = 0; dy < 8; ++dy) ASSERT_EQ(shot->Pixel(x, y + dy), 7) << x << "," << y + dy;
  EXPECT_EQ(ReadBytes(KeywordFile(target, 3)), FitField("Lang", 60));
}

// The data directory is known by what it is (device and inode), not by how
// the target is typed.
TEST_F(ImportDialog, DataDirectoryUnderAnotherSpellingRaisesTheCounts) {
  WriteBytes(Other() + "q.txt", Block(" 6", "Gleich", {}));
  std::filesystem::create_directory(Data() + "sub");
  std::filesystem::create_directory_symlink(Data(), Other() + "link");
  const std::string spellings[] = {"C:" + Data(), Data() + "./", Data() + "sub/../", Other() + "link/"};
  int imported = 0;
  for (const std::string& target : spellings) {
    SCOPED_TRACE(target);
    ImportRun run = RunImport(Data(), Target(target) + kAscii + Ok(Other() + "q.txt") + "key Enter\n");
    ASSERT_EQ(run.error, 0);
    ++imported;
    std::string want;
    for (int i = 0; i < imported; ++i) want += FitField("Gleich", 60);
    EXPECT_EQ(ReadBytes(KeywordFile(Data(), 6)), want);
    EXPECT_EQ(TestState().CategoryCount(6), imported);
    EXPECT_EQ(TestState().TotalCount(), imported);
  }
}

TEST_F(ImportDialog, OwnFormatWithoutAnyPairShowsTheFourRedLines) {
  ImportRun run = RunImport(Data(), Ok(Other()) + "snap cells n.txt\nkey Esc\n");
  ASSERT_EQ(run.error, 0);
  ASSERT_EQ(run.snaps.size(), 1u);
  const char* lines[] = {"Auf dem gewählten Datenträger befinden sich", "keine MERVIK-Daten.",
                         "-> Datenträger überprüfen ggf. wechseln.", "-> I/O Format ändern ?"};
  // The lines are 10 pixels apart from 145 on. The dialog stays open after them, so the script
  // needs an Esc, which then restores the screen.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(TextDrawnAt(run.snaps[0], 70, 145 + 10 * i, 8, 4, Cp(lines[i]))) << i;
  EXPECT_EQ(run.end.screen, run.before.screen);
}

TEST_F(ImportDialog, MissingTargetDirectoryIsAnErrorAfterTheSourceIsChecked) {
  WriteBytes(Other() + "q.txt", Block(" 1", "Weg", {}));
  // The closing "/" makes this a directory that would have to exist, unlike a name without it,
  // which may serve as a prefix for the file names. The source is there, so the error comes from
  // the target.
  ImportRun run = RunImport(Data(), Target(Other() + "fehlt/") + kAscii + Ok(Other() + "q.txt"));
  EXPECT_EQ(run.error, 76);
}

// A write that fails half-way (the file size limit stands in for a full
// disk): both files keep the same whole records, the counts follow them.
TEST_F(ImportDialog, FailingWriteKeepsWholeRecordsInBothFilesAndTheCounts) {
  std::string file;
  for (int i = 1; i <= 30; ++i) file += Block(" 4", "Satz " + std::to_string(i), {"Zeile"});
  WriteBytes(Other() + "viel.txt", file);
  WritePair(Data(), 4, {MakeRecord("alt")});
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old;
  limit.rlim_cur = 11 * 1326 + 500;  // room for 10 new text records and a part
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  ImportRun run = RunImport(Data(), kAscii + Ok(Other() + "viel.txt"));
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  EXPECT_GT(run.error, 0);
  EXPECT_EQ(ReadBytes(KeywordFile(Data(), 4)).size(), 11u * 60);
  EXPECT_EQ(ReadBytes(TextFile(Data(), 4)).size(), 11u * 1326);
  EXPECT_EQ(ReadBytes(KeywordFile(Data(), 4)).substr(600, 60), FitField("Satz 10", 60));
  EXPECT_EQ(TestState().CategoryCount(4), 11);
  EXPECT_EQ(TestState().TotalCount(), 11);
}

// The current directory for one test (the file selection box starts there).
struct ScopedCwd {
  // The initialiser notes the old directory before the body changes it. As a local variable the
  // object is destroyed before the fixture, so the process has left the temporary directory by the
  // time that goes.
  explicit ScopedCwd(const std::string& dir) : old(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() { std::filesystem::current_path(old); }
  std::filesystem::path old;
};

TEST_F(ImportDialog, FileSelectionBoxChoosesTargetAndSource) {
  WriteBytes(Other() + "a.txt", Block(" 7", "Gefunden", {}));
  ScopedCwd cwd(Other());
  // Target: the box in mode "PFAD", OK takes its directory. Source: mode
  // "LOAD", the first file of the list, OK.
  std::string script = "mouse on\nkey z\nsnap cells p.txt\nkey Enter\n" + kAscii +
                       "key Enter\nsnap cells l.txt\nclick 350 127\nkey Enter\n" + kSnapAndConfirm;
  ImportRun run = RunImport(Data(), script, 1);
  ASSERT_EQ(run.error, 0);
  ASSERT_EQ(run.snaps.size(), 3u);
  EXPECT_TRUE(TextDrawnAt(run.snaps[0], 300, 250, 8, 4, "PFAD"));
  EXPECT_TRUE(TextDrawnAt(run.snaps[1], 300, 250, 8, 4, "LOAD"));
  EXPECT_TRUE(ClosingBoxSays(run.snaps[2], 1));
  EXPECT_EQ(ReadBytes(KeywordFile(Other(), 7)), FitField("Gefunden", 60));
  EXPECT_EQ(TestState().CategoryCount(7), 0);
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(Other()).parent_path());
}

// A long source name picked in the file selection box: the run's own status
// line ends before the counter's "für" on the same row.
TEST_F(ImportDialog, ALongSourceNameIsShortenedInItsStatusLine) {
  const std::string name = "Rezepte aus dem Garten und der Küche, Teil 12 von 20.txt";
  WriteBytes(Other() + name, Block(" 3", "Lang", {}));
  ScopedCwd cwd(Other());
  ImportRun run = RunImport(Data(), "mouse on\n" + kAscii + "key Enter\nclick 350 127\nkey Enter\n" + kSnapAndConfirm, 1);
  ASSERT_EQ(run.error, 0);
  ASSERT_EQ(run.snaps.size(), 1u);
  const RunResult& s = run.snaps[0];
  EXPECT_TRUE(ClosingBoxSays(s, 1));
  // The status line has 42 characters, of which " ...OK" needs 6, so 36 remain for the name, which
  // has 56. From x 70 the 42 characters end at 406, just before the "für" at 410.
  EXPECT_TRUE(TextDrawnAt(s, 70, 145, 8, 1, ShortenToField(Cp(name.c_str()), 42 - 6) + " ...OK"));
  EXPECT_TRUE(TextDrawnAt(s, 410, 145, 8, 0, Cp("für")));
}

// ---- from the editor ----------------------------------------------------

// Main menu, "Neue Daten eingeben", a typed keyword, F9 to "Import", F10.
const std::string kToImport = "key n\ntype Notiz\nkey F9\nkey F10\n";

TEST(ImportJourney, FromTheEditorAndBackWithTheTypedTextKept) {
  TempDir data, other;
  WriteBytes(other.path + "in.txt", Block(" 2", "Rosen", {"schneiden"}) + Block(" 2", "Tulpen", {}));
  RunResult run = RunMervik(data.path, kToImport + kAscii + Ok(other.path + "in.txt") + "key Enter\n");
  EXPECT_NE(run.Row(4).find("Notiz"), std::string::npos) << run.Row(4);
  EXPECT_EQ(ReadBytes(KeywordFile(data.path, 2)), FitField("Rosen", 60) + FitField("Tulpen", 60));
  EXPECT_EQ(TestState().CategoryCount(2), 2);
  // Leaving the editor: the main menu counts the imported records.
  RunResult menu = RunMervik(data.path, kToImport + kAscii + Ok(other.path + "in.txt") + "key Enter\nkey Esc\n");
  EXPECT_FALSE(menu.program_ended);
  EXPECT_TRUE(TextDrawnAt(menu, 547, 96, 8, 15, " 4"));  // the count box of category 2
  EXPECT_EQ(TestState().CategoryCount(2), 4);
}

// The window closed while "Datenformatfehler !" waits: the records read
// before are on disk and stay after the next start (which would undo a
// write it finds unfinished).
TEST(ImportJourney, ClosedAtTheFormatErrorBoxKeepsTheRecordsReadBefore) {
  TempDir data, other;
  WriteBytes(other.path + "drei.txt", Block(" 1", "Eins", {"a"}) + Block(" 1", "Zwei", {}) + Block(" 1", "Drei", {}) +
                                          Block(" 0", "Kaputt", {}) + Block(" 1", "Vier", {}));
  RunResult run = RunMervik(data.path, kToImport + kAscii + Ok(other.path + "drei.txt") +
                                           "close\nkey Right\nkey Enter\n");  // asked: button 1 ends
  EXPECT_TRUE(run.program_ended);
  const std::string three = FitField("Eins", 60) + FitField("Zwei", 60) + FitField("Drei", 60);
  EXPECT_EQ(ReadBytes(KeywordFile(data.path, 1)), three);
  EXPECT_EQ(ReadBytes(TextFile(data.path, 1)).size(), size_t(3 * kTextRecordLength));
  EXPECT_FALSE(std::filesystem::exists(data.path + "KTLGA.jnl"));
  RunResult again = RunMervik(data.path, "key Esc\n");
  EXPECT_EQ(ReadBytes(KeywordFile(data.path, 1)), three);
  EXPECT_EQ(TestState().CategoryCount(1), 3);
}

TEST(ImportJourney, ErrorInTheImportRemovesTheDialogAndTheEditorGoesOn) {
  TempDir data, other;
  WriteBytes(other.path + "kaputt.txt", Block(" 3", "Heil", {}) + " 3\r\nDefekt\r\n");
  RunResult run = RunMervik(data.path, kToImport + kAscii + Ok(other.path + "kaputt.txt") +
                                           "key Enter\ntype X\n");
  EXPECT_EQ(ReadBytes(KeywordFile(data.path, 3)), FitField("Heil", 60));
  EXPECT_EQ(TestState().CategoryCount(3), 1);
  // The editor took the next key: the typed text goes on after "Notiz".
  EXPECT_NE(run.Row(4).find("NotizX"), std::string::npos) << run.Row(4);
  EXPECT_EQ(run.Pixel(445, 70), 0);  // the dialog's panel is gone
  EXPECT_FALSE(KitAreaActive(24));
  EXPECT_FALSE(KitAreaActive(25));
}

TEST(ImportJourney, WithTheMouseFromTheImportButton) {
  TempDir data, other;
  WriteBytes(other.path + "m.txt", Block(" 1", "Maus", {"geklickt"}));
  std::string script =
      "click 410 235\n"          // start-up question: "2", no file selection box
      "key n\ntype Klick\n"      // new entry, a keyword
      "click 180 336\n"          // the editor's "Import"
      "click 130 108\n"          // "I/O-Format :"
      "click 280 108\n"          // "ASCII-Text"
      "click 460 272\n"          // "OK"
      "type " + other.path + "m.txt\nkey Enter\n"
      "click 320 327\n";         // "OK" of the closing box
  RunResult run = RunMervik(data.path, script, true);
  EXPECT_EQ(ReadBytes(KeywordFile(data.path, 1)), FitField("Maus", 60));
  EXPECT_EQ(TestState().CategoryCount(1), 1);
  EXPECT_EQ(TestState().IoFormat, 1);
  EXPECT_NE(run.Row(4).find("Klick"), std::string::npos) << run.Row(4);
  EXPECT_EQ(run.Pixel(445, 70), 0);  // the dialog is gone
}

}  // namespace
