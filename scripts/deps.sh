# Shared by run.sh, test.sh and bench.sh: the Debian packages MERVIK needs,
# and its builds. Sourced, not run.

MERVIK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# What the program needs to build and run.
# libdecor's plugin draws the window's frame on Wayland (Debian only
# recommends it, and recommends are not installed).
MERVIK_PROGRAM_PACKAGES=(build-essential cmake ninja-build g++ pkg-config libsdl2-dev libpng-dev
                         zlib1g-dev console-data gettext libwayland-dev libdecor-0-plugin-1-cairo)
# What the tests, the sanitizer and fuzz builds and the benchmarks need besides.
MERVIK_TEST_PACKAGES=(clang libgtest-dev xvfb xdotool imagemagick strace x11-xkb-utils unicode-data
                      x11-utils desktop-file-utils appstream man-db
                      groff-base openbox wmctrl xclip lintian bash-completion zsh fish
                      cups cups-client printer-driver-cups-pdf manpages-de fortunes-de icu-devtools
                      weston wl-clipboard e2fsprogs)
# What scripts/package.sh needs besides the program's packages.
MERVIK_PACKAGE_PACKAGES=(dpkg-dev fakeroot lintian)
# What scripts/bench.sh needs besides: the peer of the search.
MERVIK_BENCH_PACKAGES=(ripgrep)

# Installs the packages named that are missing (apt-get update first); sudo
# only when not root.
mervik_install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  local as_root=()
  [ "$(id -u)" -ne 0 ] && as_root=(sudo)
  echo "Installing Debian packages: ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# Configures and builds everything, tests included, into build/ (Ninja, all
# cores). The tests are named on, so a folder once configured without them
# gets them back.
# Warnings fail only the test command's build (its -DMERVIK_WERROR=ON after the OFF).
mervik_build() {
  cmake -S "$MERVIK_ROOT" -B "$MERVIK_ROOT/build" -G Ninja -DBUILD_TESTING=ON -DMERVIK_WERROR=OFF "$@"
  cmake --build "$MERVIK_ROOT/build" -j"$(nproc)"
}

# The program alone, without tests, fuzzers and benchmarks, in build-app/.
MERVIK_PROGRAM="$MERVIK_ROOT/build-app/mervik"
mervik_build_program() {
  cmake -S "$MERVIK_ROOT" -B "$MERVIK_ROOT/build-app" -G Ninja -DBUILD_TESTING=OFF
  cmake --build "$MERVIK_ROOT/build-app" -j"$(nproc)" --target mervik startpicture
}
