#!/usr/bin/env bash
# Builds the library and the host, lays out a simulated device below the build
# directory and launches the demo program through it. Installs only what that needs.
#   bash demo/run.sh [WORD...]     (default words: a few arguments and a -@D option)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh demo
build=${LUM_DEMO_BUILD:-build-demo}
device="$PWD/$build/device"
start=$SECONDS
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUM_DEVICE_ROOT="$device" -DLUM_BUILD_TESTS=OFF >/dev/null
# What the demo runs, not the benchmarks that a machine with their packages would add.
cmake --build "$build" -j"$(nproc)" --target lum lumhost demo_jar
echo "--- built in $((SECONDS - start)) s"

jdk=$(grep -E '^LUM_JDK_HOME:' "$build/CMakeCache.txt" | cut -d= -f2)
rm -rf "$device"  # the build's own; it may predate device-tree.sh's marker
bash scripts/device-tree.sh "$device" --jdk "$jdk" --lib "$build/liblum.so" \
  --jar "$build/java/demo.jar" --jar "$build/java/platform.jar" --hostid DEMO-0042-0001

echo "--- device tree: $device"
[ $# -gt 0 ] || set -- hello "two words" -@Ddemo.flag=on
set +e
kelvane_demo_user=$(id -un) "$build/host/lumhost" demo.Hello "$@"
status=$?
set -e
echo "--- lumhost exited with status $status"
exit $status
