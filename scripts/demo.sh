#!/usr/bin/env bash
# The main job: install what the tool and the test BMC need, build just those two, start the
# bundled BMC simulator on a free loopback address, and run VESTRIMO64 against it over LAN:
# a raw Get Device ID, the sensors and the system event log. Exits 0 only when all three do.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# The compilers, MD5 for the LAN session, and the simulator with its plugin headers.
bash scripts/setup.sh 00-base 10-ipmi 15-testbmc
# A build tree that test.sh made already serves as it is; otherwise configure only the tool
# and the test BMC, without tests or cross builds.
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORQ_TESTS=OFF \
        "-DTORQ_SUBSYSTEMS=platform/testbmc;ipmi;vestrimo"
fi
cmake --build build -j "$(nproc)" --target VESTRIMO64 testbmc_plugin

tool="$root/build/vestrimo/VESTRIMO64"
state=$(mktemp -d /tmp/torq-demo.XXXXXX)
cleanup() {
  python3 "$root/platform/testbmc/testbmc.py" stop "$state" || true
  rm -rf "$state"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

addr=$(python3 "$root/platform/testbmc/testbmc.py" start "$state" \
         --plugin "$root/build/platform/testbmc/libtestbmc_plugin.so")
echo "BMC simulator on $addr (UDP 623), PID $(cat "$state/pid")"

# run HEADING OPERATION: one run of the tool, in the foreground so that Ctrl-C reaches it.
failed=0
run() {
  local heading=$1 status=0
  shift
  printf '\n== %s: VESTRIMO64 -HOST=%s -USR=admin -PWD=secret %s\n' "$heading" "$addr" "$*"
  timeout --foreground -k 5 120 "$tool" -HOST="$addr" -USR=admin -PWD=secret "$@" || status=$?
  echo "== exit status $status"
  [ "$status" = 0 ] || failed=1
}
run "Get Device ID, raw" -EXEC=0x18,0x01
run "Sensors" -SENSORINFO
run "System event log" -SEL
exit "$failed"
