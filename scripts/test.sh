#!/usr/bin/env bash
# Builds everything and runs every test: the native suite (unit, launcher, end to end on
# the JDK's VM, packaging), then the same unit and launcher tests cross-built for the
# device's processor under emulation. The test builds read their device tree below the
# working directory (device root "."), so each test launches in a directory of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${LUM_TEST_BUILD:-build-test}
jobs=$(nproc)

echo "=== native build and tests"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUM_DEVICE_ROOT=. >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 300

echo "=== 32-bit big-endian PowerPC, under qemu-ppc"
bash scripts/check-ppc.sh

echo "=== memory and thread checkers"
bash scripts/check-memory.sh

echo "=== fuzzing, 30 seconds a target"
bash scripts/check-fuzz.sh
