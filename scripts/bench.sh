#!/usr/bin/env bash
# Runs every benchmark of the project and prints one table of figures and
# ratios against their baselines and goals. Builds first (Release).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"
mervik_install_packages "${MERVIK_PROGRAM_PACKAGES[@]}" "${MERVIK_TEST_PACKAGES[@]}"
cmake -S "$MERVIK_ROOT" -B "$MERVIK_ROOT/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$MERVIK_ROOT/build-bench" -j"$(nproc)"
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for bench in bench_idle bench_search bench_export bench_import bench_edit; do
  echo "=== $bench"
  "$MERVIK_ROOT/build-bench/bench/$bench" | tee -a "$results"
done
echo
echo "=== Summary"
# Every benchmark prints lines: RESULT|bench|measure|figure|ratio|goal|met
printf '%-14s %-34s %-22s %-9s %-10s %s\n' bench measure figure ratio goal met
grep '^RESULT|' "$results" | while IFS='|' read -r _ bench measure figure ratio goal met; do
  printf '%-14s %-34s %-22s %-9s %-10s %s\n' "$bench" "$measure" "$figure" "$ratio" "$goal" "$met"
done
