#include "harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "frame/frame.h"
#include "globals.h"
#include "store/store.h"
#include "host/run_error.h"
#include "host/script_host.h"
#include "kit/kit.h"
#include "text/cp437.h"
#include "ui/ui.h"

TempDir::TempDir() {
  char tmpl[] = "/tmp/mervik-test-XXXXXX";
  char* p = mkdtemp(tmpl);
  if (!p) throw std::runtime_error("mkdtemp failed");
  path = std::string(p) + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

bool RunResult::ScreenHas(const std::string& utf8) const {
  for (const auto& row : cells)
    if (row.find(utf8) != std::string::npos) return true;
  return false;
}

std::vector<std::string> CellRowsUtf8() { return ScreenRowsUtf8(); }

RunResult RunMervik(const std::string& dir, const std::string& script, bool mouse) {
  std::string full = (mouse ? "mouse on\n" : "") + script;
  ScriptHost host(full, dir);
  host.cells_text = [] {
    std::string all;
    for (auto& row : CellRowsUtf8()) all += row + "\n";
    return all;
  };
  char old[4096];
  if (!getcwd(old, sizeof old)) throw std::runtime_error("getcwd failed");
  if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed: " + dir);
  SetHost(&host);
  RunResult result;
  try {
    MervikMain();
    result.program_ended = true;
  } catch (const ScriptEnd&) {
  }
  result.cells = CellRowsUtf8();
  result.printed = host.Printed();
  result.print_jobs = host.PrintJobs();
  result.beeps = host.Beeps();
  const ScreenMemory& s = KitScreen();
  result.screen.assign(&s.pixels[0][0], &s.pixels[0][0] + 640 * 350);
  SetHost(nullptr);
  if (chdir(old) != 0) throw std::runtime_error("chdir back failed");
  return result;
}

bool TextDrawnAt(const RunResult& run, int x, int y, int font_height, int colour,
                 const std::string& cp437) {
  for (size_t i = 0; i < cp437.size(); ++i) {
    const uint8_t* glyph = font_height == 14 ? KitGlyph8x14((unsigned char)cp437[i])
                                             : KitGlyph8x8((unsigned char)cp437[i]);
    for (int gy = 0; gy < font_height; ++gy)
      for (int gx = 0; gx < 8; ++gx) {
        int px = x + 8 * int(i) + gx, py = y + gy;
        if (px < 0 || px >= 640 || py < 0 || py >= 350) return false;
        bool set = glyph[gy] & (0x80 >> gx);
        bool has = run.Pixel(px, py) == colour;
        if (set != has) return false;
      }
  }
  return true;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void WriteCategory(const std::string& dir, int category, const std::vector<RecordText>& recs) {
  for (int c = 1; c <= kCategories; ++c) CategoryStem[c] = kBuiltInStems[c];
  CategoryPair pair(dir, category);
  for (const auto& r : recs) pair.Append(r);
  pair.Close();
}
