// The layer order of the sources: an #include in src/<layer>/ names the same
// layer or one below it; only src/window/ includes SDL, and it sits at the
// top so that no other layer includes it. src/globals.h and globals.cpp (the
// shared state) sit below every layer and include no other header of the
// program; app/ sits above all. The build holds the same order (one library
// a layer); this check names the file and line.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Bottom to top.
const std::vector<std::string> kLayers = {"base",   "text",   "art",     "dos",   "host",
                                          "kit",    "errors", "store",   "ui",    "exchange",
                                          "search", "editor", "display", "frame", "cli",
                                          "window"};
constexpr int kShared = -1;   // src/globals.h, src/globals.cpp
constexpr int kPrograms = 1000;  // app/
constexpr int kUnknown = -2;

struct Source {
  std::string path;  // from the project's root: "src/ui/boxes.cpp"
  std::string text;
};

int LayerRank(const std::string& folder) {
  auto it = std::find(kLayers.begin(), kLayers.end(), folder);
  return it == kLayers.end() ? kUnknown : int(it - kLayers.begin());
}

// The rank of a source file by its place; kUnknown outside the order.
int RankOfFile(const std::string& path, std::string& folder) {
  if (path.rfind("app/", 0) == 0) {
    folder = "app";
    return kPrograms;
  }
  if (path.rfind("src/", 0) != 0) return kUnknown;
  std::string rest = path.substr(4);
  size_t slash = rest.find('/');
  if (slash == std::string::npos) {
    folder = "";
    return rest == "globals.h" || rest == "globals.cpp" ? kShared : kUnknown;
  }
  folder = rest.substr(0, slash);
  return LayerRank(folder);
}

bool IsSdl(const std::string& target) {
  std::string name = target.substr(target.rfind('/') + 1);
  return target.rfind("SDL", 0) == 0 || name.rfind("SDL", 0) == 0;
}

// "file:line: what" for every include that breaks the order.
std::vector<std::string> IncludeViolations(const std::vector<Source>& sources) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<std::string> found;
  for (const Source& s : sources) {
    std::string folder;
    const int rank = RankOfFile(s.path, folder);
    if (rank == kUnknown) {
      found.push_back(s.path + ":1: the folder is not in the layer order");
      continue;
    }
    std::istringstream lines(s.text);
    std::string line;
    for (int n = 1; std::getline(lines, line); ++n) {
      std::smatch m;
      if (!std::regex_search(line, m, kInclude)) continue;
      const std::string target = m[2];
      const std::string where = s.path + ":" + std::to_string(n) + ": ";
      if (IsSdl(target)) {
        if (folder != "window") found.push_back(where + "SDL (" + target + ") outside src/window/");
        continue;
      }
      if (m[1] == "<") continue;  // the system's and other libraries' headers
      int target_rank;
      size_t slash = target.find('/');
      if (target == "globals.h") {
        target_rank = kShared;
      } else if (slash == std::string::npos) {
        target_rank = rank;  // beside the including file
      } else {
        target_rank = LayerRank(target.substr(0, slash));
        if (target_rank == kUnknown) {
          found.push_back(where + target + " names no layer");
          continue;
        }
      }
      if (target_rank > rank)
        found.push_back(where + (folder.empty() ? "globals" : folder) + " includes " + target +
                        ", a higher layer");
    }
  }
  return found;
}

std::vector<Source> ReadSources(const std::string& root) {
  std::vector<Source> sources;
  for (const char* top : {"src", "app"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/" + top)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      sources.push_back({std::filesystem::relative(entry.path(), root).generic_string(), text.str()});
    }
  }
  std::sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) { return a.path < b.path; });
  return sources;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

TEST(Layers, IncludeRulesOnSmallSources) {
  struct Case {
    const char* path;
    const char* text;
    const char* violation;  // "" for none
  } cases[] = {
      {"src/errors/handler.cpp", "#include \"errors/errors.h\"\n#include \"kit/screen.h\"\n", ""},
      {"src/errors/handler.cpp", "// repairs\n\n#include \"store/store.h\"\n",
       "src/errors/handler.cpp:3: errors includes store/store.h, a higher layer"},
      {"src/store/store.cpp", "#  include \"display/display.h\"\n",
       "src/store/store.cpp:1: store includes display/display.h, a higher layer"},
      {"src/exchange/export_dialog.cpp", "#include \"ui/ui.h\"\n#include \"display/display.h\"\n",
       "src/exchange/export_dialog.cpp:2: exchange includes display/display.h, a higher layer"},
      {"src/text/cp437.cpp", "#include \"globals.h\"\n#include <string>\n", ""},
      {"src/globals.h", "#include <string>\n", ""},
      {"src/globals.h", "#include \"text/cp437.h\"\n", "src/globals.h:1: globals includes text/cp437.h, a higher layer"},
      {"src/globals.cpp", "#include \"globals.h\"\n#include \"errors/errors.h\"\n",
       "src/globals.cpp:2: globals includes errors/errors.h, a higher layer"},
      {"src/tools.cpp", "#include \"globals.h\"\n", "src/tools.cpp:1: the folder is not in the layer order"},
      {"src/search/engine.h", "#include \"match.h\"\n", ""},
      {"src/kit/kit.cpp", "#include <SDL.h>\n", "src/kit/kit.cpp:1: SDL (SDL.h) outside src/window/"},
      {"src/host/script_host.cpp", "#include <SDL2/SDL_keyboard.h>\n",
       "src/host/script_host.cpp:1: SDL (SDL2/SDL_keyboard.h) outside src/window/"},
      {"app/main.cpp", "#include <SDL2/SDL.h>\n", "app/main.cpp:1: SDL (SDL2/SDL.h) outside src/window/"},
      {"src/window/sdl_host.cpp", "#include <SDL.h>\n#include \"text/cp437.h\"\n", ""},
      {"app/window.cpp", "#include \"frame/frame.h\"\n#include \"window/sdl_host.h\"\n", ""},
      // Nothing of the program but the window program includes the window.
      {"src/frame/startup.cpp", "#include \"window/sdl_host.h\"\n",
       "src/frame/startup.cpp:1: frame includes window/sdl_host.h, a higher layer"},
      {"src/cli/cli.cpp", "#include \"window/sdl_keys.h\"\n",
       "src/cli/cli.cpp:1: cli includes window/sdl_keys.h, a higher layer"},
      // The DOS-like files, the art and the base sit below the machine and the kit.
      {"src/dos/dos.cpp", "#include \"kit/screen.h\"\n", "src/dos/dos.cpp:1: dos includes kit/screen.h, a higher layer"},
      {"src/art/artwork.h", "#include \"host/host.h\"\n", "src/art/artwork.h:1: art includes host/host.h, a higher layer"},
      {"src/base/log.cpp", "#include \"text/cp437.h\"\n", "src/base/log.cpp:1: base includes text/cp437.h, a higher layer"},
      {"src/kit/kit.cpp", "#include \"../ui/ui.h\"\n", "src/kit/kit.cpp:1: ../ui/ui.h names no layer"},
      {"src/ui/boxes.cpp", "#include \"widgets/button.h\"\n", "src/ui/boxes.cpp:1: widgets/button.h names no layer"},
      {"src/gui/main.cpp", "#include \"kit/screen.h\"\n", "src/gui/main.cpp:1: the folder is not in the layer order"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> found = IncludeViolations({{c.path, c.text}});
    std::vector<std::string> want;
    if (*c.violation) want.push_back(c.violation);
    EXPECT_EQ(found, want) << c.path << "\n" << c.text;
  }
}

TEST(Layers, EveryIncludeOfTheProgramPointsDown) {
  std::vector<Source> sources = ReadSources(MERVIK_SOURCE_DIR);
  // The scan must have seen the program, or the rule holds for nothing.
  auto has = [&](const std::string& path) {
    return std::any_of(sources.begin(), sources.end(), [&](const Source& s) { return s.path == path; });
  };
  ASSERT_TRUE(has("src/errors/handler.cpp"));
  ASSERT_TRUE(has("src/window/sdl_host.cpp"));
  ASSERT_TRUE(has("src/cli/cli.cpp"));
  ASSERT_TRUE(has("app/main.cpp"));
  for (const std::string& layer : kLayers)
    EXPECT_TRUE(std::filesystem::is_directory(std::string(MERVIK_SOURCE_DIR) + "/src/" + layer)) << layer;
  EXPECT_EQ(Joined(IncludeViolations(sources)), "");
}

// The include path a source of the program is compiled with, from the
// build's compile_commands.json: its -I and -isystem options.
std::string IncludeOptionsOf(const std::string& source) {
  std::ifstream in(std::string(MERVIK_BINARY_DIR) + "/compile_commands.json");
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  const std::string file = "\"file\": \"" + std::string(MERVIK_SOURCE_DIR) + "/" + source + "\"";
  const size_t at = text.find(file);
  if (at == std::string::npos) return "";
  const size_t command = text.rfind("\"command\": \"", at);
  const std::string line = text.substr(command, at - command);
  static const std::regex kOption(R"((-I|-isystem )(\S+))");
  std::string options;
  for (std::sregex_iterator m(line.begin(), line.end(), kOption), end; m != end; ++m)
    options += " " + (*m)[1].str() + (*m)[2].str();
  return options;
}

// The build itself keeps the order: a layer's library sees only its own
// headers and those of the layers it links, so a header of a higher layer
// (or SDL's, outside the window) is not found when that layer compiles.
TEST(Layers, TheBuildFindsNoHeaderOfAHigherLayer) {
  const struct {
    const char* compiled_as;  // a source of the layer whose include path is taken
    const char* include;
    bool found;
  } cases[] = {
      {"src/store/store.cpp", "\"dos/dos.h\"", true},
      {"src/store/store.cpp", "\"globals.h\"", true},
      {"src/store/store.cpp", "\"ui/ui.h\"", false},
      {"src/store/store.cpp", "\"kit/screen.h\"", false},  // beside, not below: store draws nothing
      {"src/dos/dos.cpp", "\"base/run_error.h\"", true},
      {"src/dos/dos.cpp", "\"kit/screen.h\"", false},
      {"src/kit/kit.cpp", "\"host/host.h\"", true},
      {"src/kit/kit.cpp", "\"errors/errors.h\"", false},
      {"src/host/script_host.cpp", "\"art/png_write.h\"", true},
      {"src/host/script_host.cpp", "\"window/sdl_keys.h\"", false},
      {"src/host/script_host.cpp", "<SDL.h>", false},
      {"src/window/sdl_host.cpp", "<SDL.h>", true},
      {"src/search/scan.cpp", "\"display/display.h\"", false},
      // The engines of search/ and exchange/ are built apart from their screens.
      {"src/search/scan.cpp", "\"store/store.h\"", true},
      {"src/search/scan.cpp", "\"ui/ui.h\"", false},
      {"src/search/memo_file.cpp", "\"kit/areas.h\"", false},
      {"src/search/lists.cpp", "\"ui/ui.h\"", true},
      {"src/exchange/export.cpp", "\"ui/state.h\"", false},
      {"src/exchange/export.cpp", "\"errors/errors.h\"", false},
      {"src/exchange/import.cpp", "\"ui/ui.h\"", true},
      {"src/cli/cli.cpp", "\"search/engine.h\"", true},
      {"src/cli/cli.cpp", "\"window/sdl_host.h\"", false},
      // The command line sees no screen code.
      {"src/cli/cli.cpp", "\"frame/frame.h\"", false},
      {"src/cli/cli.cpp", "\"ui/state.h\"", false},
      {"src/cli/cli.cpp", "\"kit/screen.h\"", false},
      {"src/cli/cli.cpp", "\"errors/errors.h\"", false},
      {"src/cli/cli.cpp", "<SDL.h>", false},
  };
  const std::string dir = ::testing::TempDir();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.compiled_as) + " " + c.include);
    const std::string options = IncludeOptionsOf(c.compiled_as);
    ASSERT_NE(options, "") << "not in compile_commands.json";
    const std::string file = dir + "/layers_probe_" + std::to_string(getpid()) + ".cpp";
    std::ofstream(file) << "#include " << c.include << "\n";
    const std::string command = std::string(MERVIK_CXX_COMPILER) + " -std=gnu++20 -fsyntax-only" + options +
                                " " + file + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status) == 0, c.found) << command;
    std::filesystem::remove(file);
  }
}

// What a layer's target links, PUBLIC and PRIVATE: "mervik_host", "PNG::PNG" ...
struct Links {
  std::set<std::string> pub, priv;
  bool operator==(const Links&) const = default;
};
std::set<std::string> LinkNames(const std::string& text) {
  static const std::regex kName(R"(mervik_\w+|\w+::\w+)");
  std::set<std::string> names;
  for (std::sregex_iterator m(text.begin(), text.end(), kName), end; m != end; ++m) names.insert(m->str());
  return names;
}
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// docs/architecture.md draws the layers as the build makes them: one row a
// mervik_layer() of CMakeLists.txt (and one a layer's screens apart from its
// engine, mervik_layer_screens()), bottom to top, with the same links.
TEST(Layers, TheArchitecturePageShowsTheBuildsTargets) {
  const std::string cmake = ReadText(std::string(MERVIK_SOURCE_DIR) + "/CMakeLists.txt");
  std::vector<std::pair<std::string, Links>> built;
  std::vector<std::string> names;
  static const std::regex kLayer(R"(mervik_layer(_screens)?\((\w+) SOURCES([^)]*)\))");
  for (std::sregex_iterator m(cmake.begin(), cmake.end(), kLayer), end; m != end; ++m) {
    const std::string body = (*m)[3];
    const size_t pub = body.find("PUBLIC"), priv = body.find("PRIVATE");
    Links links;
    if (pub != std::string::npos) links.pub = LinkNames(body.substr(pub, priv == std::string::npos ? priv : priv - pub));
    if (priv != std::string::npos) links.priv = LinkNames(body.substr(priv));
    if ((*m)[1].matched) {
      links.pub.insert("mervik_" + (*m)[2].str());  // the screens link their engine
      built.push_back({(*m)[2].str() + "_screens", links});
    } else {
      built.push_back({(*m)[2], links});
      names.push_back((*m)[2]);
    }
  }
  EXPECT_EQ(names, kLayers) << "the build's layers are the order's";

  std::istringstream page(ReadText(std::string(MERVIK_SOURCE_DIR) + "/docs/architecture.md"));
  std::vector<std::pair<std::string, Links>> drawn;
  static const std::regex kRow(R"(^\| `mervik_((\w+?)(_screens)?)` \| `src/(\w+)/` \| ([^|]*) \| ([^|]*) \|)");
  for (std::string line; std::getline(page, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, kRow)) continue;
    EXPECT_EQ(m[2].str(), m[4].str()) << line;
    drawn.push_back({m[1], Links{LinkNames(m[5]), LinkNames(m[6])}});
  }
  ASSERT_EQ(drawn.size(), built.size());
  for (size_t i = 0; i < built.size(); ++i) {
    EXPECT_EQ(drawn[i].first, built[i].first);
    EXPECT_TRUE(drawn[i].second == built[i].second) << built[i].first;
  }
}

// The defined symbols of a program or library ("T KitInit()" ...): the
// global ones of its code and data, without the inline and template ones
// that every user of a header instantiates.
std::set<std::string> DefinedSymbols(const std::string& file) {
  std::FILE* p = popen(("nm --defined-only -C " + file + " 2>/dev/null").c_str(), "r");
  std::set<std::string> names;
  if (!p) return names;
  std::string all;
  char block[65536];
  for (size_t n; (n = std::fread(block, 1, sizeof block, p)) > 0;) all.append(block, n);
  pclose(p);
  std::istringstream lines(all);
  for (std::string line; std::getline(lines, line);) {
    // "ADDRESS TYPE NAME"; in a library also "file.o:" lines, which have no type.
    const size_t type_at = line.find(' ');
    if (type_at == std::string::npos || type_at + 2 >= line.size()) continue;
    const char type = line[type_at + 1];
    if (type == 'T' || type == 'D' || type == 'B' || type == 'R') names.insert(line.substr(type_at + 3));
  }
  return names;
}

// The command line runs the engines without a screen: it holds no code of
// the screens' libraries, of the kit or of the machine under it.
TEST(Layers, TheCommandLineHoldsNoScreenCode) {
  const std::set<std::string> program = DefinedSymbols(MERVIK_BINARY_DIR "/bin/mervik");
  ASSERT_TRUE(program.count("main")) << "nm read nothing of bin/mervik";
  std::set<std::string> screens;
  for (const char* library : {"kit", "host", "errors", "ui", "exchange_screens", "search_screens", "editor",
                              "display", "frame", "window"}) {
    const std::set<std::string> defined =
        DefinedSymbols(std::string(MERVIK_BINARY_DIR) + "/libmervik_" + library + ".a");
    EXPECT_FALSE(defined.empty()) << library;
    screens.insert(defined.begin(), defined.end());
  }
  // The screens' libraries do hold them, so their absence below means
  // something. By name, whatever the arguments: "MainMenu(" ...
  auto has = [](const std::set<std::string>& symbols, const std::string& name) {
    auto it = symbols.lower_bound(name + "(");
    return it != symbols.end() && it->rfind(name + "(", 0) == 0;
  };
  for (const char* name : {"MainMenu", "StartUp", "RecordDisplay", "TextSearch", "ExportDialog", "KitInit",
                           "ShowErrorBox", "TheHost"}) {
    EXPECT_TRUE(has(screens, name)) << name;
    EXPECT_FALSE(has(program, name)) << name;
  }
  std::vector<std::string> found;
  for (const std::string& name : program)
    if (screens.count(name)) found.push_back(name);
  EXPECT_EQ(Joined(found), "");
}

// The README's layout table lists the folders of src/ from the top layer down.
TEST(Layers, ReadmeTableShowsTheOrder) {
  std::ifstream in(std::string(MERVIK_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(in);
  std::vector<std::string> listed;
  static const std::regex kRow(R"(^\| `src/([a-z]+)` \|)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, kRow)) listed.push_back(m[1]);
  }
  std::vector<std::string> top_down(kLayers.rbegin(), kLayers.rend());
  EXPECT_EQ(listed, top_down);
}

}  // namespace
