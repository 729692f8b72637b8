/*
 * Plays a script against the program inside the test process and gathers what it left behind.
 * RunMervik builds a ScriptHost, installs it through the OnHost guard, calls MervikMain and copies
 * screen, printout and counters into a RunResult. Runs and tests share one ProgramState behind
 * TestState(), which ResetTestState() replaces as a whole. The other helpers check drawn text and
 * read, write or link files.
 */
#include "harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "base/run_error.h"
#include "frame/frame.h"
#include "globals.h"
#include "host/script_host.h"
#include "kit/screen.h"
#include "kit/text.h"
#include "text/cp437.h"
#include "ui/ui.h"

namespace {

// The program logs its errors under XDG_STATE_HOME: the tests, and the
// programs they start, log into a directory of their own, never the home.
struct TestStateHome {
  // Runs during static initialisation, through g_state_home, so the variable is set before a test
  // starts a child process that inherits it.
  TestStateHome() {
    char tmpl[] = "/tmp/mervik-state-XXXXXX";
    if (char* p = mkdtemp(tmpl)) dir = p;
    // Without one, a place that cannot be written: the log is then skipped.
    setenv("XDG_STATE_HOME", dir.empty() ? "/proc/mervik-test-state" : dir.c_str(), 1);
  }
  ~TestStateHome() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
} g_state_home;

}  // namespace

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

std::string Cp(const std::string& utf8) { return Utf8ToCp437(utf8); }

namespace {

std::unique_ptr<ProgramState>& TheTestState() {
  static std::unique_ptr<ProgramState> state = std::make_unique<ProgramState>();
  return state;
}

}  // namespace

ProgramState& TestState() { return *TheTestState(); }

// The old object is destroyed here, so a reference taken from TestState() before this call
// dangles; fetch it again afterwards.
void ResetTestState() { TheTestState() = std::make_unique<ProgramState>(); }

RunResult ScreenSnapshot() {
  RunResult r;
  r.cells = CellRowsUtf8();
  const ScreenMemory& s = KitScreen();
  r.screen.assign(&s.pixels[0][0], &s.pixels[0][0] + 640 * 350);
  return r;
}

OnHost::OnHost(Host& host, const std::string& dir, bool fresh)
    : old_dir_(std::filesystem::current_path()), exceptions_(std::uncaught_exceptions()) {
  // The directory changes before the host is set: if this throws, the destructor never runs, and
  // no host pointer is left behind.
  if (!dir.empty()) {
    std::filesystem::current_path(dir);
    moved_ = true;
  }
  SetHost(&host);
  if (fresh) {
    KitInit();
    ResetTestState();
  }
}

OnHost::~OnHost() {
  SetHost(nullptr);
  // Compares with the count taken at construction, so a guard created while another exception is
  // already unwinding still sees only one that leaves its own scope.
  if (std::uncaught_exceptions() > exceptions_) ResetTestState();
  std::error_code ec;
  if (moved_) std::filesystem::current_path(old_dir_, ec);
}

RunResult RunMervik(const std::string& dir, const std::string& script, bool mouse) {
  std::string full = (mouse ? "mouse on\n" : "") + script;
  ScriptHost host(full, dir);
  host.cells_text = [] {
    std::string all;
    for (auto& row : CellRowsUtf8()) all += row + "\n";
    return all;
  };
  OnHost on(host, dir, false);
  bool ended = false;
  ResetTestState();
  // ScriptEnd is caught while the guard is alive, so its destructor sees no exception and the
  // state survives for the test. Any other exception passes through the guard, which resets the
  // state.
  try {
    MervikMain(TestState());
    ended = true;
  } catch (const ScriptEnd&) {
  }
  RunResult result = ScreenSnapshot();
  result.program_ended = ended;
  result.printed = host.Printed();
  result.print_jobs = host.PrintJobs();
  result.print_titles = host.PrintTitles();
  result.beeps = host.Beeps();
  result.pointer_shown = host.PointerVisible();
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
        // Bit 7 is the leftmost pixel. With x = 16, i = 1 and gx = 3, px is 27 and the mask is
        // 0x10.
        bool set = glyph[gy] & (0x80 >> gx);
        bool has = run.Pixel(px, py) == colour;
        if (set != has) return false;
      }
  }
  return true;
}

bool PlantOtherUsersLink(const std::string& target, const std::string& link) {
  const std::string plant = "setpriv --reuid=65534 --regid=65534 --clear-groups ln -s " + target + " " + link;
  return std::system(plant.c_str()) == 0;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  // A missing file and an empty one both give an empty string.
  ss << in.rdbuf();
  return ss.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Closing flushes the buffer, so a full device may only show up here; the check must come after
  // it.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

