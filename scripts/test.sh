#!/usr/bin/env bash
# Builds MERVIK and runs the whole test suite: the normal build, the same
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, and a short
# run of every fuzz target over its kept corpus. Installs the Debian
# packages it needs first.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"
mervik_install_packages "${MERVIK_PROGRAM_PACKAGES[@]}" "${MERVIK_TEST_PACKAGES[@]}"
jobs=$(nproc)

echo "=== build and test"
# Every build here fails on a compiler warning.
mervik_build -DMERVIK_WERROR=ON
# A hanging test fails after 5 minutes instead of holding up the run.
(cd "$MERVIK_ROOT/build" && ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 300)

echo "=== sanitizers"
cmake -S "$MERVIK_ROOT" -B "$MERVIK_ROOT/build-asan" -G Ninja -DMERVIK_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=Debug -DMERVIK_WERROR=ON
cmake --build "$MERVIK_ROOT/build-asan" -j"$jobs"
(cd "$MERVIK_ROOT/build-asan" &&
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 600)

echo "=== fuzzing"
CC=clang CXX=clang++ cmake -S "$MERVIK_ROOT" -B "$MERVIK_ROOT/build-fuzz" -G Ninja \
  -DMERVIK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERVIK_WERROR=ON
cmake --build "$MERVIK_ROOT/build-fuzz" -j"$jobs"
fuzz_seconds=${MERVIK_FUZZ_SECONDS:-60}
for target in "$MERVIK_ROOT"/build-fuzz/fuzz_*; do
  name=$(basename "$target")
  seeds="$MERVIK_ROOT/fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  cp -r "$seeds"/. "$work"/ 2>/dev/null || true
  echo "--- $name (${fuzz_seconds}s)"
  # New inputs go to a scratch copy; the kept corpus only changes by hand.
  "$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="$MERVIK_ROOT/build-fuzz/$name-" "$work" 2>&1 | tail -n 3
  rm -rf "$work"
done
echo "=== all tests passed"
