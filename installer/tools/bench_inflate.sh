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
whole=$("$bench" whole "$dir/bench.pkg")
echo "$reader"
echo "$plain"
echo "$whole"
awk -v r="$reader" -v z="$plain" -v w="$whole" 'BEGIN {
  split(r, a); split(z, b); split(w, c);
  printf "reader/zlib throughput ratio: %.3f (zlib into a reused 1 MiB buffer)\n", a[6] / b[6];
  printf "reader/whole throughput ratio: %.3f (zlib into fresh memory of the known size; 1.000 = nothing lost)\n", a[6] / c[6] }'
