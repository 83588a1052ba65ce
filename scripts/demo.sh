#!/usr/bin/env bash
# The main job on the embedded default: build, start the bundled BMC simulator on a free
# loopback address, and run VESTRIMO64 against it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh
bash scripts/build.sh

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

if [ ! -x "$tool" ]; then
  echo "demo: $tool was not built" >&2
  exit 1
fi
set +e
timeout -k 5 120 "$tool" -HOST="$addr" -USR=admin -PWD=secret -EXEC=0x18,0x01
status=$?
set -e
echo "VESTRIMO64 exit status: $status"
exit "$status"
