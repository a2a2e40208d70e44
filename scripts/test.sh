#!/usr/bin/env bash
# Builds everything and runs every test. The test build reads its device tree below the
# working directory (device root "."), so each test launches in a directory of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${LUM_TEST_BUILD:-build-test}
jobs=$(nproc)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUM_DEVICE_ROOT=. >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 300
