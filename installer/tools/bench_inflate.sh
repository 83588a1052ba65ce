#!/usr/bin/env bash
# Prints the package reader's inflate throughput beside bare zlib on the same package of
# 200 MB of mixed entries: first entry by entry in one process (so the machine's load
# hits all alike) with their ratios, then each alone in a process of its own for its
# peak memory. Bare zlib runs into a reused buffer (no output kept), into memory of the
# known output size, and into memory that grows as the reader's must (an entry's size is
# not stored): the last is the fair measure of what the reader adds.
# Then extraction into files beside bare zlib into files, for entries of 16, 64 and 256 MB
# (SIZES): a package of one compressible and one incompressible entry of each size, the
# runtime's walk and bare zlib streaming the same records, ROUNDS (5) times each and
# alternating, each run a process of its own; peak memory from /usr/bin/time. Per size the
# median of the runs' throughput ratios extract/zlibfile; the last line is the lowest of
# those medians: "extract/zlibfile R". Pin it to one core for figures (taskset -c N).
# Usage: [SIZES="16 64 256"] [ROUNDS=5] bench_inflate.sh [BUILD_DIR] [MB]
set -euo pipefail
build=${1:-$(dirname "$0")/../../build}
mb=${2:-200}
bench=$build/installer/om_inflate_bench
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bench" make "$dir/bench.pkg" "$mb"
"$bench" compare "$dir/bench.pkg"
for mode in reader zlib whole grow; do
  "$bench" "$mode" "$dir/bench.pkg"
done
rm -f "$dir/bench.pkg"

# Seconds of a run's line: "<mode> <MB> MB <seconds> s ...".
seconds() { awk '{print $4}' <<<"$1"; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

lowest=""
for size in ${SIZES:-16 64 256}; do
  "$bench" make-large "$dir/large.pkg" "$size"
  : >"$dir/ratios.txt"
  for round in $(seq 1 "${ROUNDS:-5}"); do
    for mode in extract zlibfile; do
      rm -rf "$dir/out" && mkdir -p "$dir/out"
      line=$(/usr/bin/time -v "$bench" "$mode" "$dir/large.pkg" "$dir/out" 2>"$dir/time.txt")
      peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/time.txt")
      echo "  $size MB round $round: $line (max resident $peak KB)"
      if [ "$mode" = extract ]; then e=$(seconds "$line"); else z=$(seconds "$line"); fi
    done
    # Same bytes both ways: the throughput ratio is the inverse ratio of the times.
    awk -v e="$e" -v z="$z" 'BEGIN {printf "%.4f\n", z / e}' >>"$dir/ratios.txt"
  done
  rm -rf "$dir/out" "$dir/large.pkg"
  med=$(median <"$dir/ratios.txt")
  echo "entries of $size MB: median extract/zlibfile $(printf %.3f "$med") (runs: $(paste -sd' ' "$dir/ratios.txt"))"
  lowest=$(awk -v a="$med" -v b="${lowest:-$med}" 'BEGIN {print (a < b) ? a : b}')
done
printf 'extract/zlibfile %.3f\n' "$lowest"
