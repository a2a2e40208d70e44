#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what an integrator gets: the files,
# package files that name no path of this machine, a host that finds its library by its
# own location, a C host from the installed headers alone, and the CMake package and
# pkg-config on a copy of the prefix moved elsewhere.
#   check-install.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
jdk=$(sed -n 's/^LUM_JDK_HOME:PATH=//p' "$build/CMakeCache.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in lib/liblum.so bin/lumhost include/lum/launch.h include/lum/LumLauncher.h include/lum/Lum.h \
         lib/cmake/Lum/LumConfig.cmake lib/pkgconfig/lum.pc; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done

# Nothing installed names the prefix it went to, the build, the sources or this JDK.
for path in "$prefix" "$build" "$src" "$jdk"; do
  if grep -rlF "$path" "$prefix/lib/cmake" "$prefix/lib/pkgconfig" "$prefix/include"; then
    fail "the files above name $path"
  fi
done
readelf -d "$prefix/bin/lumhost" | grep -q 'RUNPATH.*\$ORIGIN/../lib' || fail "lumhost has no relative RUNPATH"
! readelf -d "$prefix/lib/liblum.so" | grep -qE 'RPATH|RUNPATH' || fail "liblum.so carries a run path"

# Runs without LD_LIBRARY_PATH: the usage proves the library was found and loaded.
set +e
env -u LD_LIBRARY_PATH "$prefix/bin/lumhost" --help >"$work/help" 2>&1
status=$?
set -e
[ "$status" -eq 0 ] && grep -q '^usage: ' "$work/help" || fail "installed lumhost --help: status $status, $(cat "$work/help")"

# Moved: what is found must come from the new place, with nothing left at the old one.
moved="$work/moved/elsewhere"
mkdir -p "$moved"
cp -a "$prefix/." "$moved/"
rm -rf "$prefix"

# A C host needs only launch.h: strict C99, no JDK on the include path, no <jni.h> read.
cat >"$work/host.c" <<'C'
#include <lum/launch.h>

int main(int argc, char** argv) {
  return argc > 1 ? launchLum(argv[1], argc - 1, argv + 1) : 2;
}
C
env -u CPATH -u C_INCLUDE_PATH cc -std=c99 -pedantic -Wall -Wextra -Werror -I"$moved/include" \
  -MD -MF "$work/host.d" "$work/host.c" -o "$work/c-host" -L"$moved/lib" -llum -Wl,-rpath,"$moved/lib"
! grep -q 'jni' "$work/host.d" || fail "launch.h reads the JDK's headers: $(cat "$work/host.d")"
set +e
env -u LD_LIBRARY_PATH "$work/c-host"
status=$?
set -e
[ "$status" -eq 2 ] || fail "C host: status $status"
# And the same header in C++.
c++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$moved/include" -x c++ "$work/host.c"

# A consumer through find_package(Lum): the JDK's headers come from find_package(JNI),
# that is from JAVA_HOME or the javac on PATH; nothing of this build is named.
mkdir -p "$work/consumer"
cat >"$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(consumer CXX)
find_package(Lum REQUIRED)
add_executable(consumer main.cpp)
target_link_libraries(consumer PRIVATE Lum::lum)
CMAKE
cp "$src/tests/packaging/CxxConsumer.cpp" "$work/consumer/main.cpp"
JAVA_HOME="$jdk" cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$moved" \
  >"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "find_package(Lum) from the moved prefix"; }
grep -q "^JAVA_INCLUDE_PATH:PATH=$jdk/include\$" "$work/consumer/build/CMakeCache.txt" ||
  fail "the consumer's JDK headers did not come from find_package(JNI)"
cmake --build "$work/consumer/build" >"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "consumer build"; }
out=$(env -u LD_LIBRARY_PATH "$work/consumer/build/consumer")
[ "$out" = "d41d" ] || fail "consumer printed '$out'"

# pkg-config, with the JDK's include folders added as the README says for the headers
# that include <jni.h>, and a run path.
export PKG_CONFIG_PATH="$moved/lib/pkgconfig"
[ "$(readlink -f "$(pkg-config --variable=libdir lum)")" = "$moved/lib" ] || fail "pkg-config libdir $(pkg-config --variable=libdir lum)"
c++ -std=c++17 "$work/consumer/main.cpp" -o "$work/pc-consumer" -I"$jdk/include" -I"$jdk/include/linux" \
  $(pkg-config --cflags --libs lum) -Wl,-rpath,"$(pkg-config --variable=libdir lum)"
out=$(env -u LD_LIBRARY_PATH "$work/pc-consumer")
[ "$out" = "d41d" ] || fail "pkg-config consumer printed '$out'"
echo "install: files, no machine paths, relative RUNPATH, a C host on launch.h alone, find_package(Lum) and pkg-config on a moved prefix"
