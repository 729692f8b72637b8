// mervik-replay SCRIPT: runs the program in the current directory on the
// scripted host (docs/replay.md), without a window.
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/run_error.h"
#include "frame/frame.h"
#include "host/script_host.h"
#include "text/cp437.h"
#include "ui/ui.h"

namespace {

// Joins the screen rows for the host's cells_text hook; each row, the last included, ends in a
// newline.
std::string CellsText() {
  std::string all;
  for (const auto& row : ScreenRowsUtf8()) all += row + "\n";
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mervik-replay SCRIPT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "mervik-replay: cannot read %s\n", argv[1]);
    return 2;
  }
  std::ostringstream script;
  script << in.rdbuf();
  int rc = 0;
  try {
    ScriptHost host(script.str(), ".");
    host.cells_text = CellsText;
    SetHost(&host);
    // ScriptEnd is caught inside the host's scope and counts as success, status 0; any other
    // standard exception goes to the outer handler and gives 1.
    try {
      rc = MervikMain();
    } catch (const ScriptEnd&) {
      rc = 0;
    }
    SetHost(nullptr);
  } catch (const std::exception& e) {
    // Unwinding has already destroyed the host, so the pointer set by SetHost must be cleared
    // before anything uses it.
    SetHost(nullptr);
    std::fprintf(stderr, "mervik-replay: %s\n", e.what());
    return 1;
  }
  return rc;
}
