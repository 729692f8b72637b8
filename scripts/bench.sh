#!/usr/bin/env bash
# Runs every benchmark of the project and prints one table of figures and
# ratios against their baselines and goals. Builds first (Release).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"
mervik_install_packages "${MERVIK_PROGRAM_PACKAGES[@]}" "${MERVIK_TEST_PACKAGES[@]}" "${MERVIK_BENCH_PACKAGES[@]}"
cmake -S "$MERVIK_ROOT" -B "$MERVIK_ROOT/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$MERVIK_ROOT/build-bench" -j"$(nproc)"
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for bench in bench_idle bench_search bench_export bench_import bench_edit; do
  echo "=== $bench"
  "$MERVIK_ROOT/build-bench/bench/$bench" | tee -a "$results"
done
# Whole processes at 1,000,000 records; the data is made once and kept in
# build-bench/processes (about 4 GB).
echo "=== bench_processes"
mkdir -p "$MERVIK_ROOT/build-bench/processes"
"$MERVIK_ROOT/build-bench/bench/bench_processes" "$MERVIK_ROOT/build-bench/processes" \
  "$MERVIK_ROOT/build-bench/mervik" "$MERVIK_ROOT/build-bench/mervik-replay" "${MERVIK_BENCH_RUNS:-5}" |
  tee -a "$results"
echo
echo "=== Summary"
# Every benchmark prints lines: RESULT|bench|measure|figure|ratio|goal|met
printf '%-14s %-62s %-14s %-9s %-10s %s\n' bench measure figure ratio goal met
grep '^RESULT|' "$results" | while IFS='|' read -r _ bench measure figure ratio goal met; do
  printf '%-14s %-62s %-14s %-9s %-10s %s\n' "$bench" "$measure" "$figure" "$ratio" "$goal" "$met"
done
