#!/usr/bin/env bash
# Builds the Debian package mervik_<version>_<arch>.deb: the program built for
# /usr, everything `cmake --install` puts there, the manual pages compressed,
# the copyright and changelog files, and the shared libraries it links as its
# dependencies. Checks it with lintian (an error fails the run).
#   scripts/package.sh [--out DIR] [--build DIR] [--no-deps]
# DIR defaults to build-package/ for both; --no-deps installs no Debian
# packages (they are known to be there).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"

out="$MERVIK_ROOT/build-package"
build=""
deps=1
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --no-deps) deps=0; shift ;;
    *) echo "usage: scripts/package.sh [--out DIR] [--build DIR] [--no-deps]" >&2; exit 2 ;;
  esac
done
build="${build:-$out}"
mkdir -p "$out" "$build"
out="$(cd "$out" && pwd)"
build="$(cd "$build" && pwd)"

[ "$deps" -eq 1 ] && mervik_install_packages "${MERVIK_PROGRAM_PACKAGES[@]}" "${MERVIK_PACKAGE_PACKAGES[@]}"

# Debian's hardening (fortified functions, stack protector, read-only
# relocations bound at start) over the Release build's own optimisation.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$MERVIK_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j"$(nproc)"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
changelog_version=$(sed -n '1s/^mervik (\([^)]*\)).*/\1/p' "$MERVIK_ROOT/packaging/changelog")
if [ "$changelog_version" != "$version" ]; then
  echo "packaging/changelog starts with $changelog_version, the program is $version: add its entry" >&2
  exit 1
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --strip >/dev/null
# As Debian strips: the symbols and the compiler's notes.
strip --strip-unneeded --remove-section=.comment --remove-section=.note \
  "$stage/usr/bin/mervik" "$stage/usr/libexec/mervik/mervik-window"

doc="$stage/usr/share/doc/mervik"
mkdir -p "$doc"
# The licence in the machine-readable copyright format.
{
  printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'
  printf 'Upstream-Name: MERVIK\n\nFiles: *\n'
  printf 'Copyright: %s\n' "$(sed -n 's/^Copyright (c) //p' "$MERVIK_ROOT/LICENSE")"
  printf 'License: Expat\n'
  sed -n '/^Permission is hereby granted/,$p' "$MERVIK_ROOT/LICENSE" | sed 's/^$/./; s/^/ /'
} > "$doc/copyright"
# The copyright file holds the licence.
rm -f "$doc/LICENSE"
gzip -9n < "$MERVIK_ROOT/packaging/changelog" > "$doc/changelog.gz"
find "$stage/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +

find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod go-w {} +

# The libraries the programs link, as package dependencies.
shlibs=$(mktemp -d)
mkdir "$shlibs/debian"
printf 'Source: mervik\n\nPackage: mervik\nArchitecture: any\n' > "$shlibs/debian/control"
depends=$(cd "$shlibs" && dpkg-shlibdeps -O "$stage/usr/bin/mervik" \
  "$stage/usr/libexec/mervik/mervik-window" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
rm -rf "$shlibs"
# What SDL loads at run time rather than links: libdecor's plugin, without
# which a window on Wayland has no frame.
depends="$depends, libdecor-0-plugin-1-cairo | libdecor-0-plugin-1"

mkdir -p "$stage/DEBIAN"
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
  "$MERVIK_ROOT/packaging/control.in" > "$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

deb="$out/mervik_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"

# lintian: errors fail the package; warnings are shown.
report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v "running with root privileges" || true)
[ -n "$report" ] && echo "$report"
if echo "$report" | grep -q '^E: '; then
  echo "lintian found errors in $deb" >&2
  exit 1
fi
