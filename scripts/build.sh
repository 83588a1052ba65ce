#!/usr/bin/env bash
# Configures and builds everything (native programs, tests and the cross builds) in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Explicit, so that a tree the demo configured for its two targets becomes the whole one.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORQ_TESTS=ON -DTORQ_SUBSYSTEMS=all
cmake --build build -j "$jobs"
