// The install tree of a desktop program: `cmake --install` into a DESTDIR
// gives the program, its data, desktop entry, icons, metainfo, man pages and
// licence, and the desktop's own validators accept them. Also: a package
// build (BUILD_TESTING off) configures without GoogleTest, as Release, and
// the Debian package carries the install tree and passes lintian.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "art/icon.h"
#include "harness.h"
#include "xvfb.h"

namespace {

struct Ran {
  int status = -1;
  std::string out, err;
};

// Runs argv (no display, no input) and collects its output.
Ran RunTool(const std::vector<std::string>& argv, int timeout_ms = 120000) {
  TempDir scratch;
  const std::string out = scratch.path + "out", err = scratch.path + "err";
  int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = xvfb::Spawn(argv, "", "", err, out_fd);
  close(out_fd);
  Ran r;
  r.status = xvfb::WaitExit(pid, timeout_ms);
  if (r.status == -1) xvfb::Kill(pid);
  r.out = ReadBytes(out);
  r.err = ReadBytes(err);
  return r;
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A PNG as RGBA; empty when it cannot be read.
std::vector<uint8_t> ReadPngRgba(const std::string& path, int& width, int& height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
  width = int(image.width);
  height = int(image.height);
  return rgba;
}

const std::string kAppId = MERVIK_APP_ID;

TEST(Install, InstallsAValidDesktopProgram) {
  TempDir dest;
  Ran install = RunTool({"env", "DESTDIR=" + dest.path, MERVIK_CMAKE_COMMAND, "--install",
                     MERVIK_BINARY_DIR});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  const std::string root = dest.path + MERVIK_INSTALL_PREFIX + "/";
  const std::string share = root + "share/";

  const std::string desktop = share + "applications/mervik.desktop";
  const std::string metainfo = share + "metainfo/" + kAppId + ".metainfo.xml";
  const std::vector<std::string> man_pages = {share + "man/man1/mervik.1",
                                              share + "man/de/man1/mervik.1"};
  std::vector<std::string> expected = {root + "bin/mervik", root + "libexec/mervik/mervik-window",
                                       share + "mervik/mervik.pcx", share + "mervik/mervik.doc",
                                       desktop, metainfo, share + "doc/mervik/LICENSE",
                                       share + "bash-completion/completions/mervik",
                                       root + MERVIK_ZSH_COMPLETION_DIR "/_mervik",
                                       share + "fish/vendor_completions.d/mervik.fish",
                                       share + "locale/de/LC_MESSAGES/mervik.mo",
                                       share + "locale/en/LC_MESSAGES/mervik.mo"};
  expected.insert(expected.end(), man_pages.begin(), man_pages.end());
  for (const std::string& file : expected) EXPECT_TRUE(IsFile(file)) << file;
  // The replay tool is for the tests, not for users.
  EXPECT_FALSE(std::filesystem::exists(root + "bin/mervik-replay"));
  // The installed program finds its window program: without a display the
  // window itself says so.
  Ran window = RunTool({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER",
                        root + "bin/mervik", dest.path + "data"});
  EXPECT_EQ(window.status, 1);
  EXPECT_TRUE(Has(window.err, "mervik: no display")) << window.out << window.err;

  // The entry starts the program without arguments, in both languages.
  const std::string entry = ReadBytes(desktop);
  for (const char* line : {"\nExec=mervik\n", "\nIcon=mervik\n", "\nName[de]=", "\nComment=",
                           "\nComment[de]=", "\nCategories=Office;"})
    EXPECT_TRUE(Has(entry, line)) << line;
  const std::string meta = ReadBytes(metainfo);
  EXPECT_TRUE(Has(meta, "<release version=\"" MERVIK_VERSION "\"")) << meta;
  EXPECT_TRUE(Has(meta, "<p xml:lang=\"de\">"));
  EXPECT_TRUE(Has(meta, "<launchable type=\"desktop-id\">mervik.desktop</launchable>"));
  const std::string licence = ReadBytes(share + "doc/mervik/LICENSE");
  EXPECT_TRUE(Has(licence, "MIT License"));
  EXPECT_TRUE(Has(licence, "the MERVIK authors"));

  // The icons are the drawing of the program's own artwork, pixel for pixel.
  for (int size : {16, 32, 48, 64, 128, 256, 512}) {
    const std::string n = std::to_string(size);
    const std::string file = share + "icons/hicolor/" + n + "x" + n + "/apps/mervik.png";
    int w = 0, h = 0;
    std::vector<uint8_t> png = ReadPngRgba(file, w, h);
    ASSERT_FALSE(png.empty()) << file;
    EXPECT_EQ(w, size);
    EXPECT_EQ(h, size);
    EXPECT_TRUE(png == IconRgba(size)) << file;
  }

  // The desktop's validators; those not installed are named in the skip.
  std::string missing;
  if (!xvfb::OnPath("desktop-file-validate")) {
    missing += " desktop-file-validate (desktop-file-utils)";
  } else {
    Ran v = RunTool({"desktop-file-validate", desktop});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out + v.err, "");
  }
  if (!xvfb::OnPath("appstreamcli")) {
    missing += " appstreamcli (appstream)";
  } else {
    Ran v = RunTool({"appstreamcli", "validate", "--no-net", "--pedantic", metainfo});
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    EXPECT_TRUE(Has(v.out, "Validation was successful")) << v.out;
    EXPECT_FALSE(Has(v.out, "W: ") || Has(v.out, "E: ")) << v.out;
  }
  if (!xvfb::OnPath("man")) {
    missing += " man (man-db, groff-base)";
  } else {
    for (const std::string& page : man_pages) {
      Ran v = RunTool({"env", "MANWIDTH=80", "man", "--warnings", "-l", page});
      EXPECT_EQ(v.status, 0) << page;
      EXPECT_EQ(v.err, "") << page;
      for (const char* part : {"MERVIK_PRINTER", "MERVIK_DRIVE_A", "XDG_DATA_HOME",
                               "XDG_STATE_HOME", "mertitel.dat", "--version", "mervik search",
                               "mervik delete", "MERVIK " MERVIK_VERSION})
        EXPECT_TRUE(Has(v.out, part)) << page << ": " << part;
    }
  }

  // Uninstalling takes back every file, and the program's own folders.
  Ran uninstall = RunTool({"env", "DESTDIR=" + dest.path, MERVIK_CMAKE_COMMAND, "--build", MERVIK_BINARY_DIR,
                           "--target", "uninstall"});
  ASSERT_EQ(uninstall.status, 0) << uninstall.out << uninstall.err;
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dest.path))
    if (!e.is_directory() || e.path().filename() == "mervik") left.push_back(e.path().string());
  EXPECT_EQ(left, std::vector<std::string>{});
  if (!missing.empty()) GTEST_SKIP() << "not installed, so not validated:" << missing;
}

// scripts/package.sh builds the .deb into a folder of the test's: it holds
// every file `cmake --install` installs (man pages compressed, the licence
// as the copyright file), depends on the libraries the programs link, and
// lintian finds no error in it.
TEST(Install, TheDebianPackageCarriesTheInstallTreeAndPassesLintian) {
  for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "lintian", "fakeroot"})
    if (!xvfb::OnPath(tool)) GTEST_SKIP() << tool << " is not installed (apt-get install dpkg-dev fakeroot lintian)";
  TempDir out;
  Ran made = RunTool({MERVIK_SOURCE_DIR "/scripts/package.sh", "--out", out.path, "--build", out.path + "build",
                      "--no-deps"},
                     600000);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  Ran arch = RunTool({"dpkg", "--print-architecture"});
  const std::string deb =
      out.path + "mervik_" MERVIK_VERSION "_" + arch.out.substr(0, arch.out.find('\n')) + ".deb";
  ASSERT_TRUE(IsFile(deb)) << made.out;

  Ran listed = RunTool({"dpkg-deb", "-c", deb});
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::vector<std::string> files;  // "usr/bin/mervik", ...
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);)
    if (line[0] == '-') files.push_back(line.substr(line.find("./") + 2));
  auto holds = [&](const std::string& file) { return std::find(files.begin(), files.end(), file) != files.end(); };
  // What the package's own install put in place, as the package holds it.
  std::ifstream manifest(out.path + "build/install_manifest.txt");
  int installed = 0;
  for (std::string file; std::getline(manifest, file); ++installed) {
    file = file.substr(1);  // without the leading "/"
    if (file == "usr/share/doc/mervik/LICENSE") continue;  // in the copyright file
    if (file.rfind("usr/share/man/", 0) == 0) file += ".gz";
    EXPECT_TRUE(holds(file)) << file << "\n" << listed.out;
  }
  EXPECT_GE(installed, 16) << "the install manifest lists the program's files";
  for (const char* file : {"usr/bin/mervik", "usr/libexec/mervik/mervik-window", "usr/share/mervik/mervik.doc",
                           "usr/share/doc/mervik/copyright", "usr/share/doc/mervik/changelog.gz",
                           "usr/share/man/man1/mervik.1.gz", "usr/share/man/de/man1/mervik.1.gz",
                           // where Debian's zsh, bash and fish look
                           "usr/share/zsh/vendor-completions/_mervik", "usr/share/bash-completion/completions/mervik",
                           "usr/share/fish/vendor_completions.d/mervik.fish"})
    EXPECT_TRUE(holds(file)) << file;
  for (const char* file : {"usr/bin/mervik-replay", "usr/share/man/man1/mervik.1", "usr/share/doc/mervik/LICENSE"})
    EXPECT_FALSE(holds(file)) << file;

  Ran depends = RunTool({"dpkg-deb", "-f", deb, "Depends"});
  for (const char* library : {"libc6", "libsdl2-2.0-0", "libstdc++6"})
    EXPECT_TRUE(Has(depends.out, library)) << depends.out;

  Ran lintian = RunTool({"lintian", "--tag-display-limit", "0", deb}, 300000);
  EXPECT_FALSE(Has("\n" + lintian.out, "\nE: ")) << lintian.out;
  EXPECT_EQ(lintian.status, 0) << lintian.out << lintian.err;  // 0: nothing at the error level
}

TEST(Install, BuildTypeAndTestsFollowTheConfiguration) {
  struct Case {
    std::vector<std::string> options;
    const char* build_type;
    bool tests;
  };
  // GoogleTest hidden from find_package: only a build with tests may need it.
  const Case cases[] = {
      {{"-DBUILD_TESTING=OFF", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"}, "Release", false},
      {{}, "Release", true},
      {{"-DCMAKE_BUILD_TYPE=Debug", "-DMERVIK_SANITIZE=ON"}, "Debug", true},
  };
  for (const Case& c : cases) {
    TempDir build;
    std::vector<std::string> argv = {MERVIK_CMAKE_COMMAND, "-S", MERVIK_SOURCE_DIR,
                                     "-B", build.path, "-G", "Ninja"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(c.options.empty() ? "(no options)" : c.options[0]);
    Ran configure = RunTool(argv);
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    EXPECT_TRUE(Has(ReadBytes(build.path + "CMakeCache.txt"),
                    std::string("\nCMAKE_BUILD_TYPE:STRING=") + c.build_type + "\n"));
    const std::string ninja = ReadBytes(build.path + "build.ninja");
    EXPECT_TRUE(Has(ninja, "build mervik:"));
    EXPECT_EQ(Has(ninja, "mervik_tests"), c.tests);
    EXPECT_EQ(Has(ninja, "bench_search"), c.tests);
  }
}

}  // namespace
