# Shared by run.sh and test.sh: the Debian packages MERVIK needs, and its build.
# Sourced, not run.

MERVIK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
MERVIK_PACKAGES=(build-essential cmake ninja-build g++ clang libsdl2-dev libpng-dev zlib1g-dev
                 libgtest-dev console-data xvfb xdotool imagemagick strace x11-xkb-utils
                 openbox wmctrl xclip)

# Installs the packages that are missing (apt-get update first); sudo only
# when not root.
mervik_install_packages() {
  local missing=() p
  for p in "${MERVIK_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  local as_root=()
  [ "$(id -u)" -ne 0 ] && as_root=(sudo)
  echo "Installing Debian packages: ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# Configures and builds into build/ (Ninja, all cores).
mervik_build() {
  cmake -S "$MERVIK_ROOT" -B "$MERVIK_ROOT/build" -G Ninja
  cmake --build "$MERVIK_ROOT/build" -j"$(nproc)"
}
