// JSON Lines: --json of list, search, show and titles; export and import
// --format json carrying every byte of a record; the strict reader.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "cli/json.h"
#include "cli/json_text.h"
#include "cli_run.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_test;

using CliJsonTest = CliTest;

// Drives the JSON Lines commands end to end, then the JSON helpers on their own. The command tests
// run Cli in this process on the fixture directory (two records in category 2, one in category 3)
// and compare output, messages and status, and after an import the bytes of the category files.
// Export and import are checked as a pair: what one writes, the other must store unchanged in an
// empty directory. The last test calls JsonString, JsonBytes, TableByte and ParseJson directly and
// needs no data directory.
TEST_F(CliJsonTest, ListSearchShowAndTitlesPrintOneObjectALine) {
  // The three literals leave out the closing brace, so a case can close the object at once or add
  // "matches" or "lines" first.
  const std::string cake = R"({"category":2,"title":"Haus & Garten","record":1,"keyword":"Käsekuchen")";
  const std::string apples = R"({"category":2,"title":"Haus & Garten","record":2,"keyword":"Äpfel schälen")";
  const std::string floor = R"({"category":3,"title":"Haushalt","record":1,"keyword":"Fußboden pflegen")";
  std::string titles;
  // Categories count from 1, so entry 0 is only a filler.
  const char* names[] = {"", "Backen & Kochen", "Haus & Garten", "Haushalt", "Pflanzen", "Textilien",
                         "Hobby & Freizeit", "----------", "----------", "----------", "Notizen"};
  for (int c = 1; c <= kCategories; ++c)
    titles += "{\"category\":" + std::to_string(c) + ",\"title\":\"" + names[c] + "\",\"records\":" +
              (c == 2 ? "2" : c == 3 ? "1" : "0") + "}\n";
  std::string apple_lines = R"("Mit dem Sparschäler")";
  for (int i = 2; i <= 15; ++i) apple_lines += ",\"\"";
  apple_lines += R"(,"Geheimtipp: Zimt","")";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  const Case cases[] = {
      {{"list", "--json"}, cake + "}\n" + apples + "}\n" + floor + "}\n", 0},
      {{"list", "--json", "-c", "1"}, "", 1},
      {{"search", "--json", "boden"},
       cake + R"(,"matches":[{"line":2,"text":"Boden: Mürbeteig"}]})" "\n" + floor +
           R"(,"matches":[{"line":0,"text":"Fußboden pflegen"}]})" "\n", 0},
      {{"search", "--json", "käse+quark"},
       cake + R"(,"matches":[{"line":0,"text":"Käsekuchen"},{"line":1,"text":"Quark, Eier, Zucker"}]})" "\n", 0},
      {{"search", "--json", "nirgends"}, "", 1},
      {{"show", "--json", "2", "2"}, apples + ",\"lines\":[" + apple_lines + "]}\n", 0},
      {{"titles", "--json"}, titles, 0},
      {{"titles"}, "1\tBacken & Kochen\t0\n2\tHaus & Garten\t2\n3\tHaushalt\t1\n4\tPflanzen\t0\n5\tTextilien\t0\n"
                   "6\tHobby & Freizeit\t0\n7\t----------\t0\n8\t----------\t0\n9\t----------\t0\n10\tNotizen\t0\n", 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The option goes in behind the command word, giving "list -d DIR --json"; c.args itself stays
    // as written for the checks below.
    args.insert(args.begin() + 1, {"-d", data.path});
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const CliRun run = Cli(args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, c.status);
    // Every line is one JSON object.
    const bool json = c.args.size() > 1 && c.args[1] == "--json";
    // The flag is tested first, so plain titles output is not parsed. Each round takes the text up
    // to the next newline; empty output makes no round.
    for (size_t start = 0, end; json && (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
      JsonError error;
      const auto v = ParseJson(run.out.substr(start, end - start), error);
      ASSERT_TRUE(v) << error.what;
      EXPECT_EQ(v->type, JsonValue::Type::kObject);
    }
  }
  // The titles the user gave the categories (the title file) are the ones shown.
  WriteBytes(data.path + "mertitel.dat", Cp("Rezepte\r\n\"Haus, Hof\"\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\nI\r\nJ\r\n"));
  // The first three lines are 12, 14 and 6 bytes, 32 in all. The comma inside the quotes belongs
  // to the title.
  EXPECT_EQ(Cli({"titles", "-d", data.path}).out.substr(0, 32), "1\tRezepte\t0\n2\tHaus, Hof\t2\n3\tC\t1\n");
  EXPECT_EQ(Cli({"list", "--json", "-d", data.path, "-c", "3"}).out,
            R"({"category":3,"title":"C","record":1,"keyword":"Fußboden pflegen"})" "\n");
}

// Every byte value, 0, 10, 13, 26 and 255 included, goes out as one
// character of the code page's table and comes back as itself.
TEST_F(CliJsonTest, ExportThenImportKeepsEveryByteOfTheCategoryFiles) {
  std::string keywords, texts;
  for (int r = 0; r < 4; ++r) {
    std::string keyword(kKeywordLength, ' '), text(kTextRecordLength, ' ');
    // Steps of 5 from a start 64 higher in each record give four different keywords that mix
    // control, ASCII and high bytes.
    for (int i = 0; i < kKeywordLength; ++i) keyword[size_t(i)] = char((r * 64 + i * 5) % 256);
    // A text record is longer than 256 bytes, so each one runs through every byte value; the shift
    // by 7 keeps the four apart.
    for (int i = 0; i < kTextRecordLength; ++i) text[size_t(i)] = char((r * 7 + i) % 256);
    // Blanks and zero bytes at the end both look blank when shown, so the last record has some of
    // each, to catch an export that trims or merges them. The replacement is ten bytes for ten,
    // which keeps the field's length.
    if (r == 3) keyword.replace(50, 10, std::string(5, 'x') + std::string(5, ' '));  // blanks at the end
    if (r == 3) text.replace(kTextRecordLength - 78, 78, std::string(78, '\0'));    // zero bytes at the end
    keywords += keyword;
    texts += text;
  }
  TempDir source;
  // These are the files of category 5, written raw so that no helper pads or converts the bytes.
  WriteBytes(source.path + "KTLGES.mer", keywords);
  WriteBytes(source.path + "KTLGET.mer", texts);
  const std::string file = data.path + "alle.jsonl";
  const CliRun out = Cli({"export", "-d", source.path, "--format", "json", file});
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.err, "mervik: 4 records exported\n");
  const std::string json = ReadBytes(file);
  // Only category 5 has files here, so naming it, writing the option with "=" and going to
  // standard output must all leave the bytes the same.
  EXPECT_EQ(json, Cli({"export", "-d", source.path, "--format=json", "-c", "5", "-"}).out);
  // The table's characters, not escapes, except for what JSON must escape.
  EXPECT_NE(json.find("\\u0000"), std::string::npos);
  // Byte 10 goes out as its table character, not as a newline escape; the import refuses U+000A,
  // as the next test shows.
  EXPECT_NE(json.find("◙"), std::string::npos);  // 10
  EXPECT_NE(json.find("♪"), std::string::npos);  // 13
  EXPECT_NE(json.find("→"), std::string::npos);  // 26
  EXPECT_NE(json.find("⌂"), std::string::npos);  // 127
  EXPECT_NE(json.find("\xC2\xA0"), std::string::npos);  // 255, the no-break space
  EXPECT_EQ(json.find('\r'), std::string::npos);

  for (bool from_stdin : {false, true}) {
    SCOPED_TRACE(from_stdin ? "standard input" : "a file");
    // An import appends, so each round needs its own empty directory.
    TempDir target;
    const CliRun back = from_stdin ? Cli({"import", "-d", target.path, "--format", "json", "-"}, json)
                                   : Cli({"import", "-d", target.path, "--format", "json", file});
    EXPECT_EQ(back.err, "mervik: 4 records imported\n");
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(Keywords(target.path, 5), keywords);
    EXPECT_EQ(Texts(target.path, 5), texts);
  }
  // No file the data directory owns is a target.
  for (const std::string& owned : {std::string("KTLGES.mer"), std::string("ktlgat.MER"), std::string("mertitel.dat")}) {
    const CliRun refused = Cli({"export", "-d", source.path, "--format", "json", source.path + owned});
    EXPECT_EQ(refused.status, 2) << owned;
    // Searching backwards from position 0 makes this a test of the beginning only.
    EXPECT_EQ(refused.err.rfind("mervik: Error 55: File already open (", 0), 0u) << refused.err;
  }
  EXPECT_EQ(Keywords(source.path, 5), keywords);
  EXPECT_FALSE(fs::exists(source.path + "mertitel.dat"));
  // A range, and records of several categories into their own.
  TempDir mixed;
  // Without -c all categories go into one stream; each line carries its own category, so the
  // import needs no option to sort them.
  const CliRun two = Cli({"export", "-d", data.path, "--format", "json", "-"});
  EXPECT_EQ(Cli({"import", "-d", mixed.path, "--format", "json", "-"}, two.out).status, 0);
  for (int c : {2, 3})
  {
    EXPECT_EQ(Keywords(mixed.path, c), Keywords(data.path, c));
    EXPECT_EQ(Texts(mixed.path, c), Texts(data.path, c));
  }
  const CliRun range = Cli({"export", "-d", source.path, "--format", "json", "-c", "5", "--range", "2-3", "-"});
  EXPECT_EQ(range.err, "mervik: 2 records exported\n");
  // The first record number in the output is 2: a range keeps the numbers of the category and does
  // not count from 1 again.
  EXPECT_EQ(range.out.find("\"record\":2,"), range.out.find("\"record\":"));
}

TEST_F(CliJsonTest, AFaultyImportNamesItsLineAndStoresNothing) {
  const std::string good = R"({"category":4,"keyword":"Gut","lines":["eins"]})";
  const std::string source = data.path + "quelle.jsonl";
  struct Case {
    std::string line2, err;
  };
  const Case cases[] = {
      {"{\"category\":4,", "line 2: column 15: a key in double quotes is missing"},
      {R"({"category":4,"keyword":"a",})", "line 2: column 29: a key in double quotes is missing"},
      {R"(["category",4])", "line 2: not a JSON object"},
      {R"({"category":11,"keyword":"a"})", "line 2: \"category\" must be a number from 1 to 10"},
      {R"({"category":"4","keyword":"a"})", "line 2: \"category\" must be a number from 1 to 10"},
      {R"({"category":4})", "line 2: \"keyword\" must be a string"},
      {"{\"category\":4,\"keyword\":\"" + std::string(61, 'k') + "\"}", "line 2: \"keyword\" is longer than 60 characters"},
      {R"({"category":4,"keyword":"a","lines":"b"})", "line 2: \"lines\" must be an array of at most 17 strings"},
      {R"({"category":4,"keyword":"a","lines":["b",["c"]]})", "line 2: \"lines\" must be a string"},
      {R"({"category":4,"keyword":"a","lines":[1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8]})",
       "line 2: \"lines\" must be an array of at most 17 strings"},
      {R"({"category":4,"keyword":["a"]})", "line 2: \"keyword\" must be a string"},
      {R"(4)", "line 2: not a JSON object"},
      {R"({"category":4,"keyword":"a","category":5})", "line 2: column 29: a key is repeated"},
      {"{\"category\":4,\"keyword\":\"a\x01\"}", "line 2: column 27: a control character must be written as \\u00XX"},
      {"{\"category\":4,\"keyword\":\"\xC3\"}", "line 2: column 26: not UTF-8"},
      {R"({"category":4,"keyword":"\ud800"})", "line 2: column 32: a lone surrogate"},
      {R"({"category":4,"keyword":"a"} x)", "line 2: column 30: unexpected text after the value"},
      {R"({"category":04,"keyword":"a"})", "line 2: column 14: a number starts with 0"},
  };
  // Each fault also where the reader's block of 1 MiB ends: line 1 is
  // padded with blanks so that the fault's byte (or, without a column, the
  // line's fifth) is the first of the next block.
  constexpr size_t kBlock = 1 << 20;
  for (const Case& c : cases) {
    for (bool at_boundary : {false, true}) {
      SCOPED_TRACE(c.line2 + (at_boundary ? " (at the block's end)" : ""));
      std::string first = good;
      if (at_boundary) {
        unsigned column = 5;
        std::sscanf(c.err.c_str(), "line 2: column %u", &column);
        first.resize(kBlock - (column - 1) - 1, ' ');
      }
      WriteBytes(source, first + "\n" + c.line2 + "\n" + good + "\n");
      const CliRun run = Cli({"import", "-d", data.path, "--format", "json", source});
      EXPECT_EQ(run.err, "mervik: " + source + ", " + c.err + "; nothing is imported\n");
      EXPECT_EQ(run.status, 2);
      EXPECT_FALSE(fs::exists(data.path + "KTLGDS.mer"));
    }
  }
  // Blank lines are skipped; missing lines are blank; escapes are read.
  WriteBytes(source, "\n" + good + "\n  \n" + R"({"category":4,"x":{"keyword":5,"lines":7},"keyword":"\"A\\\u00e4\/"})" "\n");
  const CliRun run = Cli({"import", "-d", data.path, "--format", "json", source});
  EXPECT_EQ(run.err, "mervik: 2 records imported\n");
  EXPECT_EQ(Keywords(data.path, 4), KeywordFileBytes({{"Gut", {}, ' '}, {"\"A\\ä/", {}, ' '}}));
  EXPECT_EQ(Texts(data.path, 4), TextFileBytes({{"Gut", {{1, "eins"}}, ' '}, {"x", {}, ' '}}));
}

// A record as the window leaves it (untyped cells 0) goes out without its
// zero bytes, a record of blanks without its blanks; both come back as they
// were, and so does an export written before the fill was left out.
TEST_F(CliJsonTest, TheFillOfAFieldIsLeftOutAndPutBack) {
  const std::vector<TestRecord> records = {
      {"Zimtsterne", {{1, "Mandeln"}, {3, "Zimt  "}}, '\0'},
      {"Brot", {{2, "Mehl"}}, ' '},
      {"", {}, '\0'},
  };
  TempDir source;
  WriteTestCategory(source.path, 6, records);
  const CliRun out = Cli({"export", "-d", source.path, "--format", "json", "-"});
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out,
            R"({"category":6,"title":"Hobby & Freizeit","record":1,"keyword":"Zimtsterne","lines":["Mandeln","","Zimt  "],"fill":"\u0000"})" "\n"
            R"({"category":6,"title":"Hobby & Freizeit","record":2,"keyword":"Brot","lines":["","Mehl"]})" "\n"
            R"({"category":6,"title":"Hobby & Freizeit","record":3,"keyword":"","lines":[],"fill":"\u0000"})" "\n");
  TempDir back;
  const CliRun in = Cli({"import", "-d", back.path, "--format", "json", "-"}, out.out);
  EXPECT_EQ(in.err, "mervik: 3 records imported\n");
  EXPECT_EQ(Keywords(back.path, 6), KeywordFileBytes(records));
  EXPECT_EQ(Texts(back.path, 6), TextFileBytes(records));

  // The older form: every line written, zero bytes escaped, blanks cut.
  std::string old = R"({"category":6,"keyword":"Zimtsterne)";
  for (int i = 0; i < 50; ++i) old += "\\u0000";
  old += R"(","lines":["Mandeln)";
  for (int i = 0; i < 71; ++i) old += "\\u0000";
  old += "\"";
  for (int i = 2; i <= 17; ++i) old += ",\"\"";
  old += "]}\n";
  TempDir older;
  ASSERT_EQ(Cli({"import", "-d", older.path, "--format", "json", "-"}, old).status, 0);
  const TestRecord mixed = {"Zimtsterne", {{1, "Mandeln"}}, '\0'};
  std::string text = TextBytes(mixed);
  for (size_t at = kLineLength; at < text.size(); ++at) text[at] = ' ';  // the lines given empty are blank
  EXPECT_EQ(Keywords(older.path, 6), KeywordBytes(mixed));
  EXPECT_EQ(Texts(older.path, 6), text);

  for (const char* fill : {R"("x")", R"("  ")", "0", R"("")"}) {
    const CliRun bad = Cli({"import", "-d", older.path, "--format", "json", "-"},
                           std::string(R"({"category":6,"keyword":"a","fill":)") + fill + "}\n");
    EXPECT_EQ(bad.err, "mervik: standard input, line 1: \"fill\" must be \" \" or \"\\u0000\"; nothing is imported\n");
  }
}

// A pipe named as SOURCE (a FIFO, a shell's <(...)) is read through a copy,
// in both formats; a device is refused, and a stream without line ends is
// refused once its first line is longer than a record's can be.
TEST_F(CliJsonTest, APipeIsImportedWholeAndAnEndlessSourceIsRefused) {
  const std::string json = Cli({"export", "-d", data.path, "--format", "json", "-"}).out;
  const std::string text = Cli({"export", "-d", data.path, "-"}).out;
  TempDir from_text;  // the text export has blanks for zero bytes
  ASSERT_EQ(Cli({"import", "-d", from_text.path, "-"}, text).status, 0);
  for (const bool as_json : {true, false}) {
    SCOPED_TRACE(as_json ? "json" : "text");
    TempDir target;
    const std::string fifo = target.path + "quelle";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
      std::FILE* f = std::fopen(fifo.c_str(), "wb");
      if (!f) return;
      const std::string& bytes = as_json ? json : text;
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    });
    std::vector<std::string> args = {"import", "-d", target.path, fifo};
    if (as_json) args.insert(args.begin() + 3, {"--format", "json"});
    const CliRun run = Cli(args);
    writer.join();
    EXPECT_EQ(run.err, "mervik: 3 records imported\n");
    EXPECT_EQ(run.status, 0);
    const std::string& expected = as_json ? data.path : from_text.path;
    for (int c : {2, 3}) {
      EXPECT_EQ(Keywords(target.path, c), Keywords(expected, c));
      EXPECT_EQ(Texts(target.path, c), Texts(expected, c));
    }
  }
  // A real pipe from another process.
  TempDir piped;
  const std::string file = piped.path + "alle.jsonl";
  WriteBytes(file, json);
  const std::string mervik = MERVIK_BINARY_DIR "/mervik";
  const std::string command = "cat '" + file + "' | '" + mervik + "' import -d '" + piped.path +
                              "' --format json /dev/stdin 2>&1";
  std::FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char said[256] = {};
  const size_t n = std::fread(said, 1, sizeof said - 1, p);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(std::string(said, n), "mervik: 3 records imported\n");
  EXPECT_EQ(Texts(piped.path, 2), Texts(data.path, 2));

  TempDir target;
  const CliRun device = Cli({"import", "-d", target.path, "--format", "json", "/dev/zero"});
  EXPECT_EQ(device.status, 2);
  EXPECT_NE(device.err.find("Error 75"), std::string::npos) << device.err;
  const CliRun endless = Cli({"import", "-d", target.path, "--format", "json", "-"}, std::string(3 << 20, '\0'));
  EXPECT_EQ(endless.err, "mervik: standard input, line 1: the line is too long; nothing is imported\n");
  EXPECT_FALSE(fs::exists(target.path + "KTLGBS.mer"));
}

TEST(JsonTest, StringsEscapeWhatJsonMustAndTheTableMapsBothWays) {
  EXPECT_EQ(JsonString("a\"b\\c\n\t\x01\x7f" "ä"), "\"a\\\"b\\\\c\\n\\t\\u0001\\u007Fä\"");
  // The length is given because the literal starts with a zero byte, where a plain C string would
  // end. Unlike JsonString, this takes code page bytes: 0x0A becomes ◙ and 0x81 becomes ü.
  EXPECT_EQ(JsonBytes(std::string("\0\"\\\x0a\x81", 5)), "\"\\u0000\\\"\\\\◙ü\"");
  // The counter is an int, as an unsigned char could never reach 256 and end the loop.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(TableByte(Cp437ToUnicode(static_cast<unsigned char>(b))), b) << b;
  // Control codes are not in the table because their bytes stand for symbols, and the Greek beta
  // is not the page's ß.
  for (char32_t u : {U'\n', U'\r', char32_t(0x1A), char32_t(0x7F), U'€', char32_t(0x03B2)}) EXPECT_EQ(TableByte(u), -1);
  JsonError error;
  const auto v = ParseJson(R"( {"a":[1,-2.5e3,true,false,null,{"b":"\ud834\udd1e"}]} )", error);
  ASSERT_TRUE(v) << error.what;
  const JsonValue* a = v->Member("a");
  ASSERT_TRUE(a && a->items.size() == 6);
  // A number is kept as its source text, so nothing is rounded.
  EXPECT_EQ(a->items[1].number, "-2.5e3");
  // The two surrogate escapes join into one code point: 0x10000 + 0x34 * 0x400 + 0x11E = 0x1D11E.
  EXPECT_EQ(a->items[5].Member("b")->text, U"\U0001D11E");
  // Among these are a trailing comma, a missing colon, a leading zero, a number without its last
  // digits and a second value after the first.
  for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "01", "1.", "1e", "tru", "\"\\x\"", "[1] [2]", "\"\\u12\""})
    EXPECT_FALSE(ParseJson(bad, error)) << bad;
}

// Random records of every byte, zero cells and blanks among them, go out and
// come back byte for byte.
TEST_F(CliJsonTest, RandomRecordsComeBackByteForByte) {
  std::mt19937 rng(4711);
  const std::string pool[] = {std::string(1, '\0'), " ", "\"", "\\", "a", "Z", "\x81", "\xE1", "\x0A", "\x0D", "\x1A",
                              "\x7F", "\xFF", "\x01", "\x09"};
  std::string keywords, texts;
  for (int r = 0; r < 300; ++r) {
    // Mostly common bytes, some of any value; a field often ends in a run of its fill.
    auto field = [&](size_t width) {
      std::string f;
      const char fill = rng() % 2 ? '\0' : ' ';
      const size_t filled = rng() % (width + 1);
      while (f.size() < filled) f += rng() % 4 ? pool[rng() % std::size(pool)] : std::string(1, char(rng() % 256));
      f.resize(filled);
      f.resize(width, fill);
      return f;
    };
    keywords += field(kKeywordLength);
    for (int i = 0; i < kLines; ++i) texts += field(kLineLength);
  }
  TempDir source, target;
  WriteBytes(source.path + "KTLGBS.mer", keywords);
  WriteBytes(source.path + "KTLGBT.mer", texts);
  const CliRun out = Cli({"export", "-d", source.path, "--format", "json", "-"});
  ASSERT_EQ(out.status, 0) << out.err;
  const CliRun back = Cli({"import", "-d", target.path, "--format", "json", "-"}, out.out);
  EXPECT_EQ(back.err, "mervik: 300 records imported\n");
  EXPECT_EQ(Keywords(target.path, 2), keywords);
  EXPECT_EQ(Texts(target.path, 2), texts);
}

// A string as the reader gives it (UTF-8) stores as its code points do:
// random text of the table's characters, controls, joining marks, letters
// that compose and characters the code page lacks.
TEST(JsonTest, TextAsUtf8StoresAsItsCodePoints) {
  std::vector<char32_t> pool = {0, U'\t', 1, 0x7F, U'\n', U'a', U'u', U'e', U'"', U'\\', 0x0301, 0x0308, 0x0327,
                                U'€', U'–', U'…', 0x03B2, 0x1D11E, 0xFFFD, 0x2700, 0x10FFFF};
  for (int b = 0; b < 256; ++b) pool.push_back(Cp437ToUnicode(static_cast<unsigned char>(b)));
  std::mt19937 rng(815);
  JsonText quick, slow;
  for (int n = 0; n < 3000; ++n) {
    std::u32string text;
    std::string utf8;
    // Half the texts of the table's characters only (as exported), the rest of anything.
    const size_t kinds = n % 2 ? pool.size() : 256;
    for (size_t length = rng() % 90; text.size() < length;) {
      const char32_t u = pool[pool.size() - 1 - rng() % kinds];
      text += u;
      AppendUtf8(utf8, u);
    }
    SCOPED_TRACE(utf8);
    Replacements a, b;
    StoreJsonText(std::string_view(utf8), a, quick);
    StoreJsonText(std::u32string_view(text), b, slow);
    ASSERT_EQ(quick.bytes, slow.bytes);
    EXPECT_EQ(quick.characters, slow.characters);
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.first, b.first);
    EXPECT_EQ(a.missing, b.missing);
    EXPECT_EQ(a.first_missing, b.first_missing);
  }
}

// A string's faults are found where they are wherever they fall in the
// reader's blocks of 16 bytes, and good strings read the same there.
TEST(JsonTest, StringsReadAndFailTheSameAtEveryPlaceOfABlock) {
  struct Bad {
    std::string tail;  // after the opening quote and the padding
    const char* what;
    size_t at;  // the fault's byte in the tail; npos: its end
  };
  const Bad bad[] = {
      {"\x01\"", "a control character must be written as \\u00XX", 0},
      {"x\x1F\"", "a control character must be written as \\u00XX", 1},
      {"\xC3\"", "not UTF-8", 0},
      {"\xC3\xA4\xE2\x82\"", "not UTF-8", 2},
      {"\xC0\x80\"", "not UTF-8", 0},
      {"\xED\xA0\x80\"", "not UTF-8", 0},
      {"\xF4\x90\x80\x80\"", "not UTF-8", 0},
      {"\x80\"", "not UTF-8", 0},
      {"\\x\"", "an unknown escape", 1},
      {"\\u12g4\"", "\\u needs four hex digits", 4},
      {"\\u12", "\\u needs four hex digits", 2},
      {"\\ud800x\"", "a lone surrogate", 6},
      {"\\udc00\"", "a lone surrogate", 6},
      {"\\ud800\\u0041\"", "a lone surrogate", 12},
      {"abc", "a string is not closed", std::string::npos},
      {"ab\\", "a string is not closed", std::string::npos},
      {"\xC3\xA4", "a string is not closed", std::string::npos},
  };
  struct Good {
    std::string tail;
    std::u32string text;
  };
  const Good good[] = {
      {"\"", U""},
      {"\xC3\xA4\xE2\x94\x80\xF0\x9D\x84\x9E\"", U"ä─\U0001D11E"},
      {R"(\u0000\"\\\/\b\f\n\r\t\u00e4\ud834\udd1ez")", std::u32string(1, 0) + U"\"\\/\b\f\n\r\tä\U0001D11Ez"},
      {"a\\u0000\xC3\xBC" "bbbbbbbbbbbbbbbbbbbb\"", std::u32string(U"a\0übbbbbbbbbbbbbbbbbbbb", 23)},
  };
  JsonError error;
  for (size_t pad = 0; pad < 40; ++pad) {
    const std::string before = "\"" + std::string(pad, 'p');
    for (const Bad& b : bad) {
      const std::string text = before + b.tail;
      SCOPED_TRACE(text);
      EXPECT_FALSE(ParseJson(text, error));
      EXPECT_STREQ(error.what, b.what);
      EXPECT_EQ(error.column, 1 + (b.at == std::string::npos ? text.size() : before.size() + b.at));
    }
    for (const Good& g : good) {
      SCOPED_TRACE(before + g.tail);
      const auto v = ParseJson(before + g.tail, error);
      ASSERT_TRUE(v) << error.what;
      EXPECT_EQ(v->text, std::u32string(pad, U'p') + g.text);
      // As a key, in an object and as the member's name.
      const auto o = ParseJson("{" + before + g.tail + ":1}", error);
      ASSERT_TRUE(o) << error.what;
      EXPECT_EQ(o->members.begin()->first, std::u32string(pad, U'p') + g.text);
    }
  }
}

}  // namespace

namespace {

// JSON written by other tools (jq, notes programs): typographic characters
// as their look-alikes, decomposed letters composed, tabs as blanks, each
// said on standard error as the text import says it.
TEST_F(CliJsonTest, JsonFromOtherToolsIsConvertedAsTextFromLinuxIs) {
  const std::string source = data.path + "notizen.jsonl";
  WriteBytes(source,
             R"({"category":10,"keyword":"Gedanken – neu","lines":["\tEinger\u0075\u0308ckt","Punkt ●","a\nb"]})" "\n"
             R"({"category":10,"keyword":")" + std::string(59, 'x') + R"(…"})" "\n"
             R"({"category":10,"keyword":")" + [] {
               std::string s;
               for (int i = 0; i < 60; ++i) s += "u\xCC\x88";  // 60 letters of two code points each
               return s;
             }() + "\"}\n");
  const CliRun run = Cli({"import", "-d", data.path, "--format", "json", source});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "mervik: 1 line cut to 60 or 78 characters, the first in record 2 (line 2 of the source)\n"
            "mervik: 4 characters the code page lacks stored as look-alikes, the first in record 1 (line 1 of the source)\n"
            "mervik: 1 character with no look-alike stored as \"?\", the first in record 1 (line 1 of the source)\n"
            "mervik: 3 records imported\n");
  const std::string keywords = Keywords(data.path, 10);
  ASSERT_EQ(keywords.size(), 180u);
  EXPECT_EQ(keywords.substr(0, 60), FitField("Gedanken - neu", 60));
  EXPECT_EQ(keywords.substr(60, 60), std::string(59, 'x') + ".");
  EXPECT_EQ(keywords.substr(120), std::string(60, '\x81'));
  const std::string texts = Texts(data.path, 10);
  EXPECT_EQ(texts.substr(0, 78), FitField("        Einger\x81" "ckt", 78));
  EXPECT_EQ(texts.substr(78, 78), FitField("Punkt ?", 78));
  EXPECT_EQ(texts.substr(156, 78), FitField("a b", 78));
}

}  // namespace
