#!/usr/bin/env bash
# The demo's build configures with only its profile's packages: no GoogleTest, Google
# Benchmark, OpenSSL or pkg-config found, as on a machine that ran
# `install-deps.sh demo`, and still offers what demo/run.sh builds; so does the README's
# plain configure, which leaves the tests out.
#   check-demo-profile.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
jdk=$(sed -n 's/^LUM_JDK_HOME:PATH=//p' "$build/CMakeCache.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DLUM_DEVICE_ROOT="$work/device" \
    -DLUM_BUILD_TESTS=OFF -DLUM_JDK_HOME="$jdk" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON >"$work/configure.log" 2>&1; then
  cat "$work/configure.log"
  echo "FAIL: the demo's build does not configure without the test and benchmark packages"
  exit 1
fi
targets=$(cmake --build "$work/build" --target help)
for t in lum lumhost demo_jar; do
  grep -qE "^(\.\.\. )?$t( |:|$)" <<<"$targets" || { echo "FAIL: no target $t"; exit 1; }
done

# The README's plain configure on the same machine: tests are left out, in one line that
# says so.
if ! cmake -S "$src" -B "$work/plain" -DCMAKE_BUILD_TYPE=Release -DLUM_JDK_HOME="$jdk" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON >"$work/plain.log" 2>&1; then
  cat "$work/plain.log"
  echo "FAIL: the plain configure fails without GoogleTest"
  exit 1
fi
[ "$(grep -c 'GoogleTest not found: tests left out' "$work/plain.log")" = 1 ] ||
  { cat "$work/plain.log"; echo "FAIL: no single line saying the tests are left out"; exit 1; }
! grep -qE '^(\.\.\. )?(unit_|launcher_process_test|e2e_)' <(cmake --build "$work/plain" --target help) ||
  { echo "FAIL: test targets without GoogleTest"; exit 1; }
echo "demo profile: configures without GoogleTest, Google Benchmark, OpenSSL and pkg-config, also with tests on"
