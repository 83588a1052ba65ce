#!/usr/bin/env bash
# Prints the package reader's inflate throughput beside bare zlib on the same package of
# 200 MB of mixed entries: first entry by entry in one process (so the machine's load
# hits all alike) with their ratios, then each alone in a process of its own for its
# peak memory. Bare zlib runs into a reused buffer (no output kept), into memory of the
# known output size, and into memory that grows as the reader's must (an entry's size is
# not stored): the last is the fair measure of what the reader adds. Usage: bench_inflate.sh [BUILD_DIR] [MB]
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
