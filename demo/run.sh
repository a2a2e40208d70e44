#!/usr/bin/env bash
# Builds the library and the host, lays out a simulated device below the build
# directory and launches the demo program through it.
#   bash demo/run.sh [WORD...]     (default words: a few arguments and a -@D option)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${LUM_DEMO_BUILD:-build-demo}
device="$PWD/$build/device"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUM_DEVICE_ROOT="$device" -DLUM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

jdk=$(grep -E '^LUM_JDK_HOME:' "$build/CMakeCache.txt" | cut -d= -f2)
rm -rf "$device"
mkdir -p "$device/kelvane/bin/ext" "$device/kelvane/lib" "$device/jre/lib/ppc/client" "$device/sys/info" \
         "$device/sys/firmware/memmap/0"
ln -s "$jdk/lib/server/libjvm.so" "$device/jre/lib/ppc/client/libjvm.so"
ln -s "$PWD/$build/liblum.so" "$device/kelvane/bin/liblum.so"
mkdir -p "$device/dev" && ln -s /dev/random "$device/dev/random"
cp "$build/java/demo.jar" "$build/java/platform.jar" "$device/kelvane/bin/ext/"
echo "DEMO-0042-0001" > "$device/sys/info/hostid"
echo "ZEPHYR" > "$device/sys/info/model"
echo "LCD7" > "$device/sys/info/display"
# A 1 GiB device.
printf '0x0\n' > "$device/sys/firmware/memmap/0/start"
printf '0x3fffffff\n' > "$device/sys/firmware/memmap/0/end"
printf 'System RAM\n' > "$device/sys/firmware/memmap/0/type"

echo "--- device tree: $device"
[ $# -gt 0 ] || set -- hello "two words" -@Ddemo.flag=on
set +e
kelvane_demo_user=$(id -un) "$build/host/lumhost" demo/Hello "$@"
status=$?
set -e
echo "--- lumhost exited with status $status"
exit $status
