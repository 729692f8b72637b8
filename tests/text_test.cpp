// Code page 437 helpers, number text and the text file reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "dos/dos.h"
#include "harness.h"
#include "run_error_of.h"
#include "text/compose.h"
#include "text/cp437.h"

// ---- field reader ----------------------------------------------------------

struct FieldCase {
  const char* what;
  std::string bytes;
  // Values in the order the reader must return them. An empty list means that the very first read
  // already fails, as for a file of blanks only.
  std::vector<std::string> fields;  // then the next read runs past the end
};

TEST(TextFieldReader, ReadsEveryRuleAndStopsWith62) {
  // Byte strings are split in two literals where the next character is a hex digit: "\x81ber"
  // would take "be" into the escape, so it is written "\x81" "ber". "\x1atwo" needs no split,
  // since t is no hex digit.
  const std::vector<FieldCase> cases = {
      {"comma splits a title", "A,B\r\n", {"A", "B"}},
      {"leading blanks skipped", "   lead\r\n", {"lead"}},
      {"trailing blanks kept", "trail   \r\n", {"trail   "}},
      {"tabs dropped", "a\tb\t\r\n", {"ab"}},
      {"leading tab is not a blank", "\t x\r\n", {" x"}},
      {"quotes removed, comma inside kept", "\"x, y\"\r\n\"z\"\r\n", {"x, y", "z"}},
      {"blanks and tab after the quote up to the comma", "\"q\"  \t , next\r\n", {"q", "next"}},
      {"empty quoted value", "\"\"\r\n", {""}},
      {"last-use file", "\"12-24-1995\"\r\n\"09:05:00\"\r\n\"11:30:41\"\r\n",
       {"12-24-1995", "09:05:00", "11:30:41"}},
      {"empty lines are empty values", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"comma before the line end", "x,\r\ny\r\n", {"x", "", "y"}},
      {"lone CR ends a field", "a\rb\r", {"a", "b"}},
      {"lone LF ends a field", "a\nb\n", {"a", "b"}},
      {"quoted with lone LF", "\"a\"\n\"b\"\n", {"a", "b"}},
      {"no final line end", "one\r\ntwo", {"one", "two"}},
      {"file ends inside a quoted value", "\"open", {}},
      {"unclosed quote after a value, lines after it", "A\r\n\"open\r\nB\r\n", {"A"}},
      {"text after the closing quote starts a field", "\"ab\"cd\r\n", {"ab", "cd"}},
      {"byte 26 ends the file", "one\r\n\x1atwo\r\n", {"one"}},
      {"byte 26 inside a value", "on\x1a" "e\r\n", {"on"}},
      {"byte 26 inside quotes ends the file inside the value", "x\r\n\"on\x1a" "e\"\r\n", {"x"}},
      {"code page 437 bytes pass", "K\x84" "se \x81" "ber\r\n", {"K\x84se \x81" "ber"}},
      {"empty file", "", {}},
      {"only blanks", "   ", {}},
  };
  TempDir dir;
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.path + "fields.dat";
    // The same file is overwritten for each case. The reader of the case before is gone by then,
    // as it lives inside the loop body.
    WriteBytes(path, c.bytes);
    TextReader reader(path);
    for (const std::string& want : c.fields) EXPECT_EQ(reader.ReadField(), want);
    // The error must come right after the last listed value, so a reader that gives one field too
    // many fails here. In "A\r\n\"open\r\nB\r\n" the open quote takes the rest of the file, and
    // its partial text is not returned as a value.
    EXPECT_EQ(RunErrorOf([&] { reader.ReadField(); }), 62);
  }
}

TEST(TextFieldReader, TitlesSurviveSaveAndLoad) {
  TempDir dir;
  // The titles are read back with ReadField, so none may hold a comma, a quote or a leading blank:
  // "A,B" would come back as two fields. The blanks at the end of one title check that trailing
  // blanks last through the round trip.
  const std::vector<std::string> titles = {
      "Backen & Kochen", "Haus & Garten", "Haushalt", "Pflanzen", "Textilien",
      "Hobby & Freizeit", "----------", "Gr\x81" "\xe1" "e  ", "x", "Notizen"};
  {
    // The inner block ends the writer's life before the reader opens the same file.
    TextWriter w(dir.path + "mertitel.dat", TextWriter::kReplace);
    for (const auto& t : titles) w.Line(t);
    w.Commit();
  }
  TextReader r(dir.path + "mertitel.dat");
  for (const auto& t : titles) EXPECT_EQ(r.ReadField(), t);
  EXPECT_EQ(RunErrorOf([&] { r.ReadField(); }), 62);
}

// A field ends after 4 KB at the latest and the reader goes on from there,
// so a file without separators (zero bytes, one endless value) is read a
// bounded piece at a time and ten titles never read more than 40 KB.
TEST(TextFieldReader, LongFieldsEndAfterFourKilobytes) {
  constexpr size_t kBound = 4096;
  struct Case {
    const char* what;
    std::string bytes;
    std::string first;      // the first field
    size_t fields_to_next;  // fields read before "next" comes
  };
  const Case cases[] = {
      {"long quoted value", '"' + std::string(10000, 'x') + "\"\r\nnext\r\n", std::string(kBound, 'x'), 3},
      {"long plain value", std::string(10000, 'y') + "\r\nnext\r\n", std::string(kBound, 'y'), 3},
      {"zero bytes without an end", std::string(3 * kBound, '\0') + ",next", std::string(kBound, '\0'), 3},
      {"blanks before a value", std::string(kBound + 10, ' ') + "v\r\nnext\r\n", std::string(10, ' ') + "v", 1},
      {"a value of exactly the bound", std::string(kBound, 'z') + ",next", std::string(kBound, 'z'), 1},
      {"a quoted value of exactly the bound", '"' + std::string(kBound, 'q') + "\",next", std::string(kBound, 'q'), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteBytes(dir.path + "big.dat", c.bytes);
    TextReader r(dir.path + "big.dat");
    EXPECT_EQ(r.ReadField(), c.first);
    size_t fields = 1;
    for (std::string f; (f = r.ReadField()) != "next"; ++fields) ASSERT_LE(f.size(), kBound);
    EXPECT_EQ(fields, c.fields_to_next);
  }
}

// ---- lines -----------------------------------------------------------------

TEST(TextReaderLines, LineEndsAndEndOfFile) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // Only CR followed by LF is one line end; LF followed by CR is two, with an empty line between
  // them. A last line without an end still counts ("d"), while an end at the very end of the file
  // starts no further line.
  const std::vector<Case> cases = {
      {"CR LF, CR and LF", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"empty lines", "a\r\n\r\n\n\r", {"a", "", "", ""}},
      {"LF CR is two ends", "a\n\rb\r\n", {"a", "", "b"}},
      {"byte 26", "x\r\ny\x1az\r\n", {"x", "y"}},
      {"byte 26 at line start", "x\r\n\x1a", {"x"}},
      {"commas and quotes are text", "\"a\",b\r\n", {"\"a\",b"}},
      {"empty file", "", {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(dir.path + "lines.txt", c.bytes);
    TextReader r(dir.path + "lines.txt");
    for (const std::string& want : c.lines) {
      // Asked before each read: the end must not be reported while a line is left, even an empty
      // one. Byte 26 at the start of a line is the end and gives no empty line.
      EXPECT_FALSE(r.AtEnd());
      EXPECT_EQ(r.ReadLine(), want);
    }
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(RunErrorOf([&] { r.ReadLine(); }), 62);
  }
}

TEST(TextReaderLines, LongLineKeepsItsStartAndSkipsTheRest) {
  TempDir dir;
  WriteBytes(dir.path + "long.txt", std::string(1000, 'a') + "b\r\nnext\r\n");
  TextReader r(dir.path + "long.txt");
  // The limit cuts only what is returned. The read still goes on through the CR LF, so the next
  // call starts at "next" and not at the eleventh character.
  EXPECT_EQ(r.ReadLine(10), std::string(10, 'a'));
  EXPECT_EQ(r.ReadLine(10), "next");
}

// A line ends after 64 KB at the latest: the rest is the next line.
TEST(TextReaderLines, EndlessLineEndsAtTheBound) {
  constexpr size_t kBound = 65536;
  TempDir dir;
  WriteBytes(dir.path + "long.txt", std::string(kBound + 5, 'a') + "\r\nnext\r\n");
  TextReader r(dir.path + "long.txt");
  EXPECT_EQ(r.ReadLine(10), std::string(10, 'a'));
  EXPECT_EQ(r.ReadLine(), "aaaaa");
  EXPECT_EQ(r.ReadLine(), "next");
  // A line of exactly the bound keeps its line end.
  WriteBytes(dir.path + "exact.txt", std::string(kBound, 'b') + "\r\nnext\r\n");
  TextReader exact(dir.path + "exact.txt");
  EXPECT_EQ(exact.ReadLine(), std::string(kBound, 'b'));
  // Had the CR LF after the 65536 characters been left in the file, this read would give an empty
  // line.
  EXPECT_EQ(exact.ReadLine(), "next");
}

TEST(TextReaderLines, MissingFileIs53) {
  TempDir dir;
  // The constructor itself raises the error, with no read needed. A missing file in an existing
  // directory gives 53, a missing directory gives 76.
  EXPECT_EQ(RunErrorOf([&] { TextReader r(dir.path + "none.txt"); }), 53);
  EXPECT_EQ(RunErrorOf([&] { TextReader r(dir.path + "nodir/none.txt"); }), 76);
}

// ---- numbers ---------------------------------------------------------------

template <class T>
struct NumCase {
  T value;
  // Expected from NumText: a blank stands in the place of the sign when the number is not
  // negative.
  const char* text;
  // Expected from PlainNum: the same digits without the leading blank.
  const char* plain;
};
// T cannot be deduced from nested braces, so the caller names it. It also settles whether NumText
// and PlainNum are called with a double or with an int64_t.
template <class T>
void ExpectNumbers(std::initializer_list<NumCase<T>> cases) {
  for (const NumCase<T>& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NumText(c.value), c.text);
    EXPECT_EQ(PlainNum(c.value), c.plain);
  }
}

TEST(TextNumbers, NumTextAndPlainNum) {
  // Fractions are rounded to seven digits and lose the zero before the point: 100/60 gives
  // 1.666667, and 2.9999999999 becomes 3. Whole numbers keep their digits, so 100000000 is written
  // out, while 15000000.5 does not fit in seven digits and goes to 1.5E+07. Negative zero shows no
  // minus.
  ExpectNumbers<double>({
      {12, " 12", "12"},
      {-3, "-3", "-3"},
      {0, " 0", "0"},
      {-0.0, " 0", "0"},
      {double(600.0f / 60.0f), " 10", "10"},
      {double(float(7) / 60.0f * 60.0f), " 7", "7"},
      {1234567, " 1234567", "1234567"},
      {100000000, " 100000000", "100000000"},
      {2.5, " 2.5", "2.5"},
      {0.5, " .5", ".5"},
      {-0.25, "-.25", "-.25"},
      {double(100.0f / 60.0f), " 1.666667", "1.666667"},
      {2.9999999999, " 3", "3"},
      {15000000.5, " 1.5E+07", "1.5E+07"},
      {-1e-12, "-1E-12", "-1E-12"},
  });
}

// Record numbers and counts are whole numbers shown exactly, however large.
TEST(TextNumbers, WholeNumbersShowEveryDigit) {
  // 16777217 is 2^24 + 1, which a float cannot hold, and 153722867280912930 is beyond what a
  // double holds exactly. A detour through either type would change the last digits.
  ExpectNumbers<int64_t>({
      {0, " 0", "0"},
      {12, " 12", "12"},
      {-3, "-3", "-3"},
      {16777217, " 16777217", "16777217"},
      {153722867280912930, " 153722867280912930", "153722867280912930"},  // int64 max / 60
  });
}

TEST(TextNumbers, NumValue) {
  struct Case {
    const char* text;
    double value;
  };
  // The longest number at the start counts and the rest is ignored: "1.2.3" is 1.2 and "1 2" is 1.
  // Leading blanks are skipped but a tab is not, so "\t5" is 0, as is a sign without a digit right
  // after it.
  const Case cases[] = {
      {"12", 12},      {"   12", 12},   {"-3", -3},     {"+4", 4},      {"3.25", 3.25},
      {".5", 0.5},     {"-.5", -0.5},   {"12abc", 12},  {"1 2", 1},     {"7.", 7},
      {"abc", 0},      {"", 0},         {"  -", 0},     {"\t5", 0},     {" 0042", 42},
      {"1.2.3", 1.2},  {"- 5", 0},      {"99999999999", 99999999999.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(NumValue(c.text), c.value);
  }
}

// ---- capitals ----------------------------------------------------------------

TEST(TextUpperCase, LettersOfTheCodePage) {
  // Lower and upper codes of ä, ö, ü, é, ñ, å and ç, the letters beyond a to z that change. The
  // code page has no capital for è, so it stays small, and ß stays too.
  const std::pair<int, int> pairs[] = {{132, 142}, {148, 153}, {129, 154}, {130, 144},
                                       {164, 165}, {134, 143}, {135, 128}};
  for (int c = 0; c < 256; ++c) {
    int want = c >= 'a' && c <= 'z' ? c - 32 : c;
    for (auto [lower, upper] : pairs)
      if (c == lower) want = upper;
    EXPECT_EQ(UpperCaseChar(c), want) << c;
  }
  EXPECT_EQ(UpperCase(Utf8ToCp437(u8"Grüße, Käse, Café, Señor, Åsa, Façade, Crème")),
            Utf8ToCp437(u8"GRÜßE, KÄSE, CAFÉ, SEÑOR, ÅSA, FAÇADE, CRèME"));
  // The length is given because a plain literal would end at the zero byte; the conversion must go
  // on past it.
  EXPECT_EQ(UpperCase(std::string("a\0b", 3)), std::string("A\0B", 3));
}

// ---- code page table -------------------------------------------------------

TEST(TextCodePage, AllCodesRoundTrip) {
  // Two codes sharing a character could not both be found again on the way back, so each insert
  // must be new.
  std::set<char32_t> seen;
  std::string all;
  for (int c = 0; c < 256; ++c) {
    char32_t u = Cp437ToUnicode(c);
    EXPECT_TRUE(seen.insert(u).second) << "code " << c << " shares its character";
    EXPECT_EQ(UnicodeToCp437(u), c) << c;
    // Code 0 is left out because Cp437ToUtf8 turns a zero byte into a blank, which would not come
    // back as zero.
    if (c > 0) all += char(c);
  }
  EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(all)), all);
}

TEST(TextCodePage, KnownCharacters) {
  // Codes below 32 stand for their graphic symbols here, not for control characters: 0x0A is
  // U+25D9. 0xE1 is the German ß and not a Greek beta, and 0xE6 is the micro sign.
  const std::pair<int, char32_t> known[] = {
      {0x00, 0x0000}, {0x01, 0x263A}, {0x0A, 0x25D9}, {0x0D, 0x266A}, {0x15, 0x00A7},
      {0x1F, 0x25BC}, {0x41, U'A'},   {0x7F, 0x2302}, {0x80, 0x00C7}, {0x81, 0x00FC},
      {0x8E, 0x00C4}, {0x99, 0x00D6}, {0x9A, 0x00DC}, {0x9B, 0x00A2}, {0x9D, 0x00A5},
      {0xAF, 0x00BB}, {0xB0, 0x2591}, {0xC5, 0x253C}, {0xDB, 0x2588}, {0xE1, 0x00DF},
      {0xE6, 0x00B5}, {0xF8, 0x00B0}, {0xFD, 0x00B2}, {0xFE, 0x25A0}, {0xFF, 0x00A0}};
  for (auto [code, unicode] : known) EXPECT_EQ(Cp437ToUnicode(code), unicode) << code;
}

TEST(TextCodePage, Utf8Conversion) {
  struct Case {
    const char* what;
    std::string utf8;
    std::string cp437;
  };
  // This conversion can create control bytes: ◙ becomes 0x0A, the same byte as a line feed. After
  // a broken lead byte reading resumes at the next byte, so the z behind \xc3 is kept.
  const Case to437[] = {
      {"umlauts", "ÄÖÜäöüß", "\x8e\x99\x9a\x84\x94\x81\xe1"},
      {"accents and signs", "é§°½", "\x82\x15\xf8\xab"},
      {"line ends stay control bytes", "a\r\nb\t", "a\r\nb\t"},
      {"graphic symbols back to their codes", "☺◙♪", "\x01\x0a\x0d"},
      {"missing character dropped", "5 €", "5 "},
      {"malformed bytes dropped", "a\xff\xc3z", "az"},
      {"overlong form dropped", "a\xc0\xaf", "a"},
      {"no look-alikes: another letter is no stand-in", "βøØ∅", ""},
  };
  for (const Case& c : to437) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437);
  }
  // The second argument takes the place of a character the code page lacks, once per character and
  // not once per byte: the three bytes of € give a single "?".
  EXPECT_EQ(Utf8ToCp437(u8"5 €!", '?'), "5 ?!");
  EXPECT_EQ(Cp437ToUtf8(std::string("a\0b", 3)), "a b");
  EXPECT_EQ(Cp437ToUtf8("\x84\xe1"), "äß");
  // The answer for no code has to be negative, since 0 is a code of its own.
  EXPECT_EQ(UnicodeToCp437(0x20AC), -1);
}

TEST(TextCodePage, FitField) {
  EXPECT_EQ(FitField("abc", 5), "abc  ");
  // Text that is too long is cut at its end, so the result has exactly the width asked for.
  EXPECT_EQ(FitField("abcdef", 3), "abc");
  EXPECT_EQ(FitField("abc", 3), "abc");
  EXPECT_EQ(FitField("", 2), "  ");
  EXPECT_EQ(FitField("abc", 0), "");
}

TEST(TextCodePage, PlainLookAlikesForTextFromLinux) {
  struct Case {
    const char8_t* utf8;
    std::string cp437;
    long replaced, first;  // how many characters became look-alikes, where the first went
    long missing, first_missing;  // the same for "?"
  } cases[] = {
      {u8"Äpfel – Birnen — Kirschen", "\x8E" "pfel - Birnen - Kirschen", 2, 6, 0, -1},
      {u8"„Käse“ ‚Brot‘ ”x”", "\"K\x84se\" 'Brot' \"x\"", 6, 0, 0, -1},
      {u8"5 € … a\u00A0b", "5 EUR ... a\xFF" "b", 2, 2, 0, -1},
      // What the code page has is itself: guillemets, §, the no-break space.
      {u8"»x« «y» § ☺ ¶", "\xAFx\xAE \xAEy\xAF \x15 \x01 \x14", 0, -1, 0, -1},
      // A plain form of the same letter, never another letter.
      {u8"Søren Ørsted", "Soren Orsted", 2, 1, 0, -1},
      {u8"Łódź Dvořák ǻ", "L\xA2" "dz Dvor\xA0k \x86", 4, 0, 0, -1},
      {u8"ﬁ Ａ ① ™ ©", "fi A 1 TM (C)", 5, 0, 0, -1},
      {u8"Ω≠∑ ✓", "\xEA!=\xE4 ?", 2, 1, 1, 5},
      // Never a byte that ends a line, a record or the file.
      {u8"a→b ♪ ◙", "a->b ? ?", 1, 1, 2, 5},
      {u8"Zucker\u00ADwatte\u200B", "Zuckerwatte", 2, 6, 0, -1},
      {u8"Punkt ●", "Punkt ?", 0, -1, 1, 6},
      {u8"中\U0001F600", "??", 0, -1, 2, 0},
      {u8"plain ASCII\t\r\n\x1a", "plain ASCII\t\r\n\x1a", 0, -1, 0, -1},
      // Decomposed letters are composed first: then they are the code page's.
      {u8"Mu\u0308sli Gro\u0308\u00DFe Cafe\u0301 A\u030A", "M\x81sli Gr\x94\xE1" "e Caf\x82 \x8F", 0, -1, 0, -1},
      {u8"U\u0308BER a\u0308o\u0308u\u0308", "\x9A" "BER \x84\x94\x81", 0, -1, 0, -1},
      // composed, but not in the code page: its look-alike, as precomposed
      {u8"Dvor\u030C\u00E1k o\u0303", "Dvor\xA0k o", 2, 3, 0, -1},
      // marks that compose with nothing are left out, the letter stays
      {u8"q\u0308 x\u0323\u0301y", "q xy", 3, 1, 0, -1},
      // ü and a further accent: ǘ, whose look-alike is ü
      {u8"u\u0308\u0301 \u00FC\u0301", "\x81 \x81", 2, 0, 0, -1},
      // the ohm sign is the code page's omega once composed
      {u8"10 \u2126", "10 \xEA", 0, -1, 0, -1},
      {u8"\u0308\u00E4", "\x84", 1, 0, 0, -1},  // a mark with no letter before it
  };
  for (const Case& c : cases) {
    std::string in(reinterpret_cast<const char*>(c.utf8));
    Replacements r;
    EXPECT_EQ(Utf8ToCp437Plain(in, &r), c.cp437) << in;
    EXPECT_EQ(r.count, c.replaced) << in;
    EXPECT_EQ(r.first, c.first) << in;
    EXPECT_EQ(r.missing, c.missing) << in;
    EXPECT_EQ(r.first_missing, c.first_missing) << in;
    // The same text after other text: the places count from the start of out.
    std::string out = "ab";
    Replacements more;
    AppendUtf8AsCp437(out, in, &more);
    EXPECT_EQ(out, "ab" + c.cp437) << in;
    EXPECT_EQ(more.first, c.first < 0 ? -1 : c.first + 2) << in;
    EXPECT_EQ(more.first_missing, c.first_missing < 0 ? -1 : c.first_missing + 2) << in;
  }
  // Malformed bytes are "?" each; what follows them is read again.
  Replacements r;
  EXPECT_EQ(Utf8ToCp437Plain("a\xff\xc3z\xe2\x82", &r), "a??z?");
  EXPECT_EQ(r.missing, 3);
  EXPECT_EQ(r.count, 0);
  // ... also in text that has to be composed
  r = {};
  EXPECT_EQ(Utf8ToCp437Plain("\xffu\xcc\x88\xc3", &r), "?\x81?");
  EXPECT_EQ(r.missing, 2);
}

// Every byte but the three the text format blanks comes back from its
// character as itself, and no character at all converts to them.
TEST(TextCodePage, EveryByteRoundTripsAndNothingBecomesALineEnd) {
  for (int c = 1; c < 256; ++c) {
    const std::string utf8 = Cp437ToUtf8(std::string(1, char(c)));
    Replacements r;
    const std::string back = Utf8ToCp437Plain(utf8, &r);
    if (c == 10 || c == 13 || c == 26) {
      EXPECT_EQ(r.count + r.missing, 1) << c;
      EXPECT_EQ(back.find_first_of("\n\r\x1a"), std::string::npos) << c;
    } else {
      EXPECT_EQ(back, std::string(1, char(c))) << c;
      EXPECT_EQ(r.count + r.missing, 0) << c;
    }
  }
  std::string utf8;
  for (char32_t u = 0x80; u <= 0x10FFFF; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    utf8.clear();
    if (u < 0x800) {
      utf8 += char(0xC0 | (u >> 6));
    } else if (u < 0x10000) {
      utf8 += char(0xE0 | (u >> 12));
      utf8 += char(0x80 | ((u >> 6) & 0x3F));
    } else {
      utf8 += char(0xF0 | (u >> 18));
      utf8 += char(0x80 | ((u >> 12) & 0x3F));
      utf8 += char(0x80 | ((u >> 6) & 0x3F));
    }
    utf8 += char(0x80 | (u & 0x3F));
    const std::string cp437 = Utf8ToCp437Plain(utf8);
    ASSERT_EQ(cp437.find_first_of("\n\r\x1a"), std::string::npos) << std::hex << uint32_t(u);
    // nothing only for the invisible characters and the marks that compose with nothing
    const std::u32string composed = Composed(std::u32string(1, u));
    const bool marks = std::all_of(composed.begin(), composed.end(), [](char32_t m) { return CombiningClass(m) != 0; });
    ASSERT_FALSE(cp437.empty() && !marks && u != 0xAD && u != 0x200B && u != 0x200C && u != 0x200D &&
                 u != 0x2060 && u != 0xFEFF)
        << std::hex << uint32_t(u);
    ASSERT_LE(cp437.size(), 3u) << std::hex << uint32_t(u);
  }
}

TEST(TextCodePage, ALineExpandsItsTabsAsReplacements) {
  const struct {
    const char* utf8;
    std::string cp437;
    long replaced, first;
  } cases[] = {
      {"a\tb", "a       b", 1, 1},
      {"\t\tx", std::string(16, ' ') + "x", 2, 0},
      {"12345678\tx", "12345678        x", 1, 8},
      {"1234567\tx", "1234567 x", 1, 7},
      {"\xe2\x82\xac\tx", "EUR     x", 2, 0},  // the tab stop counts the stored characters
      {"Mu\xcc\x88sli\tx", "M\x81sli   x", 1, 5},
      {"a\x01\x1b\x7f" "b\r", "a\x01\x1b\x7f" "b\r", 0, -1},  // other control bytes stay
      {"§ ○ ←", "\x15 \x09 \x1b", 0, -1},  // the code page's symbols stay, ○ too
  };
  for (const auto& c : cases) {
    Replacements r;
    EXPECT_EQ(Utf8LineToCp437(c.utf8, &r), c.cp437) << c.utf8;
    EXPECT_EQ(r.count, c.replaced) << c.utf8;
    EXPECT_EQ(r.first, c.first) << c.utf8;
    // appended: the tab stops are those of the line, not of what came before
    std::string out = "xyz";
    AppendUtf8LineAsCp437(out, c.utf8);
    EXPECT_EQ(out, "xyz" + c.cp437) << c.utf8;
  }
}

TEST(TextCodePage, ACharacterEndsAfterTheMarksThatFollowIt) {
  const std::string text = "au\xcc\x88\xcc\x81\xff\xe2\x82\xac\xe1\x84\x80\xe1\x85\xa1";
  std::vector<size_t> ends;
  for (size_t i = 0; i < text.size(); i = CharacterEnd(text, i)) ends.push_back(CharacterEnd(text, i));
  // a | u with two marks | a malformed byte | € | Hangul lead with its vowel
  EXPECT_EQ(ends, (std::vector<size_t>{1, 6, 7, 10, 16}));
}

TEST(TextCodePage, Utf8IsRecognisedOnlyWhenValidAndMultiByte) {
  // One fault anywhere makes the whole text count as not UTF-8, even after a valid sequence. In
  // code page 437 text \x84 is a following byte without a lead, and \xE1 is a lead with "e" behind
  // it. A real U+FFFD must not be mistaken for a decoding error.
  struct Case {
    std::string bytes;
    bool utf8;
  } cases[] = {
      {"plain ASCII only\r\n", false},
      {"K\xC3\xA4sekuchen", true},
      {"K\x84sekuchen \x94l \x81" "ber", false},     // code page 437 umlauts
      {"Stra\xE1" "e", false},                       // code page 437 ß
      {"\xEF\xBB\xBF" "abc", true},                  // byte-order mark
      {"ok \xC3\xA4 then broken \xC3", false},       // cut sequence
      {"\xEF\xBF\xBD", true},                        // a real U+FFFD
      {"\xC0\x80", false},                           // overlong
  };
  for (const Case& c : cases) EXPECT_EQ(LooksLikeUtf8(c.bytes), c.utf8) << c.bytes;
}

// Random text against a character-by-character reference: the conversion
// and the check of whole files take blocks of 16 and 64 bytes at a time, so
// every kind of character is put at every place of those blocks.
namespace {

// One piece of text: its UTF-8 bytes, what it is stored as, how many "?" it
// gives for malformed bytes, and whether it is valid UTF-8.
struct Piece {
  std::string utf8, cp437;
  int missing = 0;
  bool valid = true;
};

std::string Utf8Of(char32_t u) {
  std::string s;
  if (u < 0x80) {
    s += char(u);
  } else if (u < 0x800) {
    s += char(0xC0 | (u >> 6));
    s += char(0x80 | (u & 0x3F));
  } else {
    s += char(0xE0 | (u >> 12));
    s += char(0x80 | ((u >> 6) & 0x3F));
    s += char(0x80 | (u & 0x3F));
  }
  return s;
}

// The characters of the code page, each one its own byte (not those whose
// byte ends a line or the file), decomposed letters, malformed bytes.
std::vector<Piece> CodePagePieces() {
  std::vector<Piece> pieces;
  for (int c = 1; c < 256; ++c) {
    if (c == 10 || c == 13 || c == 26) continue;
    pieces.push_back({Utf8Of(Cp437ToUnicode(static_cast<unsigned char>(c))), std::string(1, char(c))});
  }
  pieces.push_back({"u\xCC\x88", "\x81"});  // u + U+0308
  pieces.push_back({"A\xCC\x8A", "\x8F"});  // A + U+030A
  // Malformed: each is one "?", and the ASCII after it is read again.
  const char* const malformed[] = {"\x80", "\xBF", "\xFF", "\xC3", "\xE2\x82", "\xF0\x9F\x8D", "\xC0\x80",
                                   "\xE0\x80\x80", "\xED\xA0\x80", "\xF5\x80\x80\x80", "\xC3\xC3"};
  for (const char* m : malformed) {
    const std::string bytes = m;
    const int questions = bytes == "\xC3\xC3" ? 2 : 1;
    pieces.push_back({bytes + "x", std::string(size_t(questions), '?') + "x", questions, false});
  }
  return pieces;
}

// The bytes and what they convert to: runs of ASCII (blanks up to 80 long,
// so whole blocks of 64 pass) between random pieces.
struct RandomText {
  std::string utf8, cp437;
  long missing = 0, first_missing = -1;
  bool valid = true, multi = false;
};

RandomText MakeText(std::mt19937& rng, const std::vector<Piece>& pieces, bool only_valid) {
  RandomText t;
  const int parts = int(rng() % 40);
  for (int k = 0; k < parts; ++k) {
    if (rng() % 3 == 0) {
      const std::string run(rng() % 80, rng() % 2 ? ' ' : 'e');
      t.utf8 += run;
      t.cp437 += run;
      continue;
    }
    const Piece* p = &pieces[rng() % pieces.size()];
    while (only_valid && !p->valid) p = &pieces[rng() % pieces.size()];
    if (p->missing > 0 && t.missing == 0) t.first_missing = long(t.cp437.size());
    t.missing += p->missing;
    t.valid = t.valid && p->valid;
    t.multi = t.multi || static_cast<unsigned char>(p->utf8[0]) >= 0x80 || p->utf8.size() > 1;
    t.utf8 += p->utf8;
    t.cp437 += p->cp437;
  }
  return t;
}

}  // namespace

TEST(TextCodePage, RandomTextConvertsAndChecksAsCharacterByCharacter) {
  const std::vector<Piece> pieces = CodePagePieces();
  std::mt19937 rng(437);
  for (int round = 0; round < 3000; ++round) {
    const RandomText t = MakeText(rng, pieces, round % 2 == 0);
    Replacements r;
    ASSERT_EQ(Utf8ToCp437Plain(t.utf8, &r), t.cp437) << "round " << round;
    EXPECT_EQ(r.count, 0) << "round " << round;
    EXPECT_EQ(r.missing, t.missing) << "round " << round;
    EXPECT_EQ(r.first_missing, t.first_missing) << "round " << round;
    const Utf8Shape shape = Utf8ShapeOf(t.utf8);
    ASSERT_EQ(shape.valid, t.valid) << "round " << round;
    if (t.valid) {
      EXPECT_EQ(shape.multi, t.multi) << "round " << round;
    }
  }
}

// A character or a malformed sequence at every place of the blocks of 16 and
// 64 bytes, and cut off by the end of the text.
TEST(TextCodePage, EveryPlaceOfABlockChecksAndConvertsAlike) {
  const struct {
    std::string bytes;
    bool valid;
    std::string cp437;
  } cases[] = {
      {"\xC3\xA4", true, "\x84"},           // ä, two bytes
      {"\xE2\x95\x94", true, "\xC9"},       // ╔, three bytes
      {"\xF0\x9F\x8D\xB0", true, "?"},      // four bytes, not in the code page
      {"\xEF\xBF\xBD", true, "?"},          // a real U+FFFD
      {"\x80", false, "?"},                 // a continuation byte alone
      {"\xC3\x41", false, "?A"},            // a lead byte without its continuation
      {"\xC3\xA4\xA4", false, "\x84?"},     // one continuation byte too many
      {"\xE2\x95", false, "?"},             // cut off
      {"\xC1\xBF", false, "?"},             // overlong
  };
  for (const auto& c : cases) {
    for (size_t before = 0; before <= 70; ++before) {
      for (size_t after : {size_t(0), size_t(1), size_t(70)}) {
        const std::string text = std::string(before, 'a') + c.bytes + std::string(after, 'b');
        const Utf8Shape shape = Utf8ShapeOf(text);
        EXPECT_EQ(shape.valid, c.valid) << c.bytes << " after " << before;
        EXPECT_TRUE(shape.multi || !shape.valid) << c.bytes << " after " << before;
        EXPECT_EQ(Utf8ToCp437Plain(text), std::string(before, 'a') + c.cp437 + std::string(after, 'b'))
            << c.bytes << " after " << before;
      }
    }
  }
}

namespace {

std::u32string CodePoints(const std::string& hex) {
  std::u32string out;
  for (size_t i = 0; i < hex.size();) {
    size_t used = 0;
    out += char32_t(std::stoul(hex.substr(i), &used, 16));
    i += used;
    while (i < hex.size() && hex[i] == ' ') ++i;
  }
  return out;
}

std::string Utf8Of(const std::u32string& text) {
  std::string out;
  for (char32_t u : text) {
    if (u < 0x80) {
      out += char(u);
    } else if (u < 0x800) {
      out += {char(0xC0 | (u >> 6)), char(0x80 | (u & 0x3F))};
    } else if (u < 0x10000) {
      out += {char(0xE0 | (u >> 12)), char(0x80 | ((u >> 6) & 0x3F)), char(0x80 | (u & 0x3F))};
    } else {
      out += {char(0xF0 | (u >> 18)), char(0x80 | ((u >> 12) & 0x3F)), char(0x80 | ((u >> 6) & 0x3F)),
              char(0x80 | (u & 0x3F))};
    }
  }
  return out;
}

}  // namespace

// The composition against the Unicode consortium's own test cases, as the
// unicode-data package ships them: every source, its composed and its
// decomposed form compose to the composed form, and the decomposed form of
// every character is stored as the character itself is.
TEST(TextCodePage, ComposesAsTheUnicodeTestCasesSay) {
  const char* const path = "/usr/share/unicode/NormalizationTest.txt.bz2";
  if (access(path, R_OK) != 0) GTEST_SKIP() << "the unicode-data package is needed for " << path;
  std::FILE* pipe = popen((std::string("bzcat ") + path).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  long cases = 0, failures = 0;
  while (std::fgets(buffer, sizeof buffer, pipe) && failures < 20) {
    const std::string line = buffer;
    if (line.empty() || line[0] == '#' || line[0] == '@') continue;
    std::vector<std::u32string> column;
    for (size_t start = 0, semi; column.size() < 5 && (semi = line.find(';', start)) != std::string::npos;
         start = semi + 1)
      column.push_back(CodePoints(line.substr(start, semi - start)));
    ASSERT_EQ(column.size(), 5u) << line;
    ++cases;
    for (int k : {0, 1, 2}) {
      if (Composed(column[k]) != column[1]) {
        ++failures;
        ADD_FAILURE() << "column " << k + 1 << " of " << line;
      }
    }
    const std::string stored = Utf8ToCp437Plain(Utf8Of(column[1]));
    if (Utf8ToCp437Plain(Utf8Of(column[2])) != stored) {
      ++failures;
      ADD_FAILURE() << "the decomposed form is not stored as the composed one: " << line;
    }
  }
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0);
  EXPECT_GT(cases, 10000);  // the file was read to its end, not cut short
}
