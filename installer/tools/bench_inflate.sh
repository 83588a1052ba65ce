#!/usr/bin/env bash
# Prints the package reader's inflate throughput beside bare zlib on the same 200 MB
# package of mixed entries, each in a process of its own (so peak memory is its own),
# and their ratio. Usage: bench_inflate.sh [BUILD_DIR] [MB]
set -euo pipefail
build=${1:-$(dirname "$0")/../../build}
mb=${2:-200}
bench=$build/installer/om_inflate_bench
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bench" make "$dir/bench.pkg" "$mb"
reader=$("$bench" reader "$dir/bench.pkg")
plain=$("$bench" zlib "$dir/bench.pkg")
echo "$reader"
echo "$plain"
awk -v r="$reader" -v z="$plain" 'BEGIN {
  split(r, a); split(z, b);
  printf "reader/zlib throughput ratio: %.3f (1.000 = nothing lost to the reader)\n", a[6] / b[6] }'
