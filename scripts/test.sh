#!/usr/bin/env bash
# Every test: installs what is missing, builds, and runs the whole CTest suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
cd build
# A test that fails is run once more on its own: a wine program that stalls while many
# others start at once in the shared prefix gets a second chance; a real fault fails twice.
ctest -j "$(nproc)" --output-on-failure --timeout 1200 || ctest --rerun-failed --output-on-failure --timeout 1200
