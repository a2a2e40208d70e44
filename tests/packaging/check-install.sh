#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what an integrator gets: the files,
# a host that finds its library by its own location, the CMake package and pkg-config.
#   check-install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in lib/liblum.so bin/lumhost include/lum/LumLauncher.h include/lum/Lum.h lib/cmake/Lum/LumConfig.cmake \
         lib/pkgconfig/lum.pc; do
  [ -e "$prefix/$f" ] || { echo "FAIL: not installed: $f"; exit 1; }
done
readelf -d "$prefix/bin/lumhost" | grep -q 'RUNPATH.*\$ORIGIN/../lib' || { echo "FAIL: lumhost has no relative RUNPATH"; exit 1; }
# Runs without LD_LIBRARY_PATH: the usage line proves the library was found and loaded.
set +e
env -u LD_LIBRARY_PATH "$prefix/bin/lumhost" >/dev/null 2>"$work/usage"
status=$?
set -e
[ "$status" -eq 2 ] && grep -q usage "$work/usage" || { echo "FAIL: installed lumhost did not run ($status)"; exit 1; }

# A consumer through find_package(Lum).
mkdir -p "$work/consumer"
cat > "$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(consumer CXX)
find_package(Lum REQUIRED)
add_executable(consumer main.cpp)
target_link_libraries(consumer PRIVATE Lum::lum)
CMAKE
cat > "$work/consumer/main.cpp" <<'CPP'
#include <lum/LumLauncher.h>
#include <lum/md5.h>
#include <cstdio>
int main() {
  MD5_CTX c;
  unsigned char d[16];
  MD5Init(&c);
  MD5Final(d, &c);
  std::printf("%02x%02x\n", d[0], d[1]);
  return launchLum == nullptr;
}
CPP
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer/build" >/dev/null
out=$(LD_LIBRARY_PATH="$prefix/lib" "$work/consumer/build/consumer")
[ "$out" = "d41d" ] || { echo "FAIL: consumer printed '$out'"; exit 1; }

# And through pkg-config.
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" g++ -std=c++17 "$work/consumer/main.cpp" -o "$work/pc-consumer" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs lum)
out=$(LD_LIBRARY_PATH="$prefix/lib" "$work/pc-consumer")
[ "$out" = "d41d" ] || { echo "FAIL: pkg-config consumer printed '$out'"; exit 1; }
echo "install: files, relative RUNPATH, find_package(Lum) and pkg-config all work"
