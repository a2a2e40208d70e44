#!/usr/bin/env bash
# Builds for the device's processor (32-bit big-endian PowerPC) with Debian's cross
# compiler and runs the unit and launcher tests under user-mode emulation (qemu-ppc). The
# end-to-end and packaging tests need a Java VM and tools of the build machine: they run
# in the native build only.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh ppc
build=${LUM_PPC_BUILD:-build-ppc}
jobs=$(nproc)
cmake --preset ppc -B "$build" >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 300
