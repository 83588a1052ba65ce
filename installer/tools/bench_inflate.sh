#!/usr/bin/env bash
# Prints the package reader's inflate throughput beside bare zlib on the same package of
# 200 MB of mixed entries: first entry by entry in one process (so the machine's load
# hits all alike) with their ratios, then each alone in a process of its own for its
# peak memory. Bare zlib runs into a reused buffer (no output kept), into memory of the
# known output size, and into memory that grows as the reader's must (an entry's size is
# not stored): the last is the fair measure of what the reader adds. Then extraction into
# files beside bare zlib into files (LARGE_MB, default 256, per entry). Usage:
# [LARGE_MB=N] bench_inflate.sh [BUILD_DIR] [MB]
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

# Extraction into files: one compressible and one incompressible entry of LARGE_MB each
# (default 256), the runtime's walk beside bare zlib streaming the same records into
# files, twice each and alternating; peak memory from /usr/bin/time.
large=${LARGE_MB:-256}
"$bench" make-large "$dir/large.pkg" "$large"
for round in 1 2; do
  for mode in extract zlibfile; do
    rm -rf "$dir/out" && mkdir -p "$dir/out"
    /usr/bin/time -v "$bench" "$mode" "$dir/large.pkg" "$dir/out" 2>"$dir/time.txt" | tee -a "$dir/runs.txt"
    echo "  $mode max resident: $(sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/time.txt") KB"
  done
done
awk '/^extract/ {e += $4} /^zlibfile/ {z += $4} END {if (e > 0) printf "throughput extract/zlibfile %.3f\n", z / e}' "$dir/runs.txt"
echo "largest entry: $large MB"
