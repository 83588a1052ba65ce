#!/usr/bin/env bash
# Runs the CTest suite on a small, busy machine: pinned to two cores (or those given) on which
# two busy processes run as well, each test once (no second try), as many tests at once as
# scripts/test.sh runs. Prints the failed tests and the run's time; exits non-zero on any
# failure. Run by hand, not from CI. TORQ_WINE_START_DELAY=SECONDS in the environment makes the
# wine tests slower still (installer/tests/winetest.sh says how).
#   scripts/stress-suite.sh [--cores LIST] [BUILD_DIR] [CTEST_ARGS...]   e.g. --cores 6,7 build -R Calvoran
set -euo pipefail
cores=0,1
if [ "${1:-}" = --cores ]; then
  cores=${2:?--cores needs a list such as 0,1}
  shift 2
fi
build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build=$1
  shift
fi
cd "$(dirname "$0")/.."
[ -f "$build/CTestTestfile.cmake" ] || { echo "no CTest tree in $build (build it first)" >&2; exit 2; }
jobs=$(( $(taskset -c "$cores" nproc) * 2 ))   # as scripts/test.sh: the tests mostly wait

busy=()
stop_busy() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_busy EXIT
trap 'exit 130' INT TERM
for _ in 1 2; do
  taskset -c "$cores" sha256sum /dev/zero >/dev/null &
  busy+=($!)
done

log=$build/stress-suite-$cores.log   # the whole output, as it comes; one per core set, as runs on
                                    # other cores may go on at the same time
start=$(date +%s)
rc=0
(cd "$build" && taskset -c "$cores" ctest -j "$jobs" --output-on-failure --timeout 1200 "$@") >"$log" 2>&1 || rc=$?
took=$(($(date +%s) - start))
# ctest's summary: the count line and the list of failed tests.
sed -n '/tests passed,/,$p' "$log"
delay=${TORQ_WINE_START_DELAY:+, wine start delay $TORQ_WINE_START_DELAY s}
echo "cores $cores (2 busy processes$delay), $jobs jobs: $((took / 60)) min $((took % 60)) s; whole log: $log"
[ "$rc" = 0 ] || echo "FAILED (ctest exit $rc)"
exit "$rc"
