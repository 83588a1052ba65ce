#!/usr/bin/env bash
# Every test: installs what is missing, builds, and runs the whole CTest suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
cd build
# A test that fails gets one more run on its own. Every test that passes only then is named,
# and counted, so that a test that depends on luck stays visible; a real fault fails twice.
status=0
# Twice as many tests as cores: most of them wait on a simulated peer, wine or qemu rather than compute.
ctest -j "$(( $(nproc) * 2 ))" --output-on-failure --timeout 1200 || status=$?
if [ "$status" != 0 ]; then
  failed_log=Testing/Temporary/LastTestsFailed.log   # lines "number:name"
  failed=$(cut -d: -f2- "$failed_log")
  status=0
  ctest --rerun-failed --output-on-failure --timeout 1200 || status=$?
  still=
  [ "$status" = 0 ] || still=$(cut -d: -f2- "$failed_log")   # ctest leaves the file as it was when all pass
  count=0
  while IFS= read -r name; do
    if [ -n "$name" ] && ! grep -qxF -- "$name" <<<"$still"; then
      echo "passed only on its retry: $name"
      count=$((count + 1))
    fi
  done <<<"$failed"
  echo "$count test(s) passed only on their retry"
fi
exit "$status"
