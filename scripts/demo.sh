#!/usr/bin/env bash
# The main job on the embedded default: build, start the bundled BMC simulator on a free
# loopback address, and run VESTRIMO64 against it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
