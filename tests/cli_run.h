// Running the command line in the test's process, and the small data
// directory the command tests share.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "globals.h"
#include "harness.h"
#include "mounts.h"
#include "records.h"
#include "text/cp437.h"

namespace cli_test {

struct CliRun {
  int status;
  std::string out, err;
};

inline std::string Contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string bytes;
  char block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, n);
  std::fclose(f);
  return bytes;
}

// Runs the command line in this process, `input` as its standard input.
inline CliRun Cli(const std::vector<std::string>& args, const std::string& input = "") {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  const int status = CommandLineMain(args, in, out, err);
  std::fclose(in);
  CliRun run{status, Contents(out), ""};
  run.err = Contents(err);
  return run;
}

// UTF-8 text filled up with blanks to `width` characters.
inline std::string Pad(const std::string& utf8, size_t width) {
  return utf8 + std::string(width - Utf8ToCp437(utf8).size(), ' ');
}

// Category 2: two records, the second filled up with zero bytes as the
// editor stores untouched cells; category 3: one; the others have no files.
inline std::vector<TestRecord> Baking() {
  return {{"Käsekuchen", {{1, "Quark, Eier, Zucker"}, {2, "Boden: Mürbeteig"}}, ' '},
          {"Äpfel schälen", {{1, "Mit dem Sparschäler"}, {16, "Geheimtipp: Zimt"}}, '\0'}};
}
inline std::vector<TestRecord> House() { return {{"Fußboden pflegen", {{3, "Kernseife und Wasser"}}, ' '}}; }

inline void WriteFixture(const std::string& dir) {
  WriteTestCategory(dir, 2, Baking());
  WriteTestCategory(dir, 3, House());
}

// The plain-text block of a record in UTF-8 with LF.
inline std::string Block(int category, const std::string& keyword, const std::vector<std::string>& lines) {
  std::string out = " " + std::to_string(category) + "\n" + Pad(keyword, kKeywordLength) + "\n";
  for (const std::string& line : lines) out += Pad(line, kLineLength) + "\n";
  return out + "EOF\n";
}

// The fixture's data directory, the built-in category files' names and
// English messages.
class CliTest : public testing::Test {
 protected:
  ScopedEnv english_{"LC_ALL", "C.UTF-8"};  // the messages' language; German is tested on its own
  void SetUp() override {
    WriteFixture(data.path);
  }
  std::vector<std::string> In(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"-d", data.path});
    return args;
  }
  std::string Keywords(const std::string& dir, int c) { return ReadBytes(dir + kBuiltInStems[c] + std::string("S.mer")); }
  std::string Texts(const std::string& dir, int c) { return ReadBytes(dir + kBuiltInStems[c] + std::string("T.mer")); }
  TempDir data;
};

}  // namespace cli_test
