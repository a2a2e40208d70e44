#!/usr/bin/env bash
# The installed package found by consumers that have no JAVA_HOME, in a private mount
# namespace where the machine's JDKs (/usr/lib/jvm, and with it the javac and java links
# on PATH) are hidden under an empty file system:
#   - no JDK at all: find_package(Lum) succeeds, a C host on <lum/launch.h> builds and
#     runs, and a C++ host on <lum/LumLauncher.h> fails to compile with the message that
#     says what it needs;
#   - the JDK reachable only through a javac link on PATH (the JDK at a path no search
#     of FindJNI knows): the C++ host's <jni.h> comes from that javac's real home.
# Skipped, and says so, where a mount namespace cannot be made (it needs root).
#   check-consumers.sh BUILD_DIR
set -euo pipefail
if [ "${1:-}" != --inside ]; then
  build=$(cd "$1" && pwd)
  jdk=$(sed -n 's/^LUM_JDK_HOME:PATH=//p' "$build/CMakeCache.txt")
  if ! unshare -m true 2>/dev/null; then
    echo "SKIPPED: consumers without a JDK need a private mount namespace (unshare -m, as root)"
    exit 77
  fi
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cmake --install "$build" --prefix "$work/prefix" >/dev/null
  unshare -m --propagation private bash "$0" --inside "$work" "$jdk"
  exit
fi

work=$2 jdk=$3
fail() {
  echo "FAIL: $*"
  exit 1
}
mount --make-rprivate /
# The JDK stays reachable at a path of the scratch directory only.
mkdir "$work/jdk" "$work/bin"
mount --bind "$jdk" "$work/jdk"
ln -s "$work/jdk/bin/javac" "$work/bin/javac"
mount -t tmpfs none /usr/lib/jvm
unset JAVA_HOME
! command -v javac >/dev/null || fail "a javac is still on PATH: $(command -v javac)"

# consumer NAME LANGUAGE SOURCE_FILE: a CMake project on the installed package.
consumer() {
  local dir=$work/$1
  mkdir -p "$dir"
  cat >"$dir/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project($1 $2)
find_package(Lum REQUIRED)
add_executable($1 $3)
target_link_libraries($1 PRIVATE Lum::lum)
CMAKE
}

consumer c_host C main.c
cat >"$work/c_host/main.c" <<'C'
#include <lum/launch.h>
int main(int argc, char** argv) { return argc > 1 ? launchLum(argv[1], argc - 1, argv + 1) : 2; }
C
consumer cxx_host CXX main.cpp
cp "$(dirname "$0")/CxxConsumer.cpp" "$work/cxx_host/main.cpp"

# No JDK at all.
cmake -S "$work/c_host" -B "$work/c_host/build" -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/c.log" 2>&1 ||
  { cat "$work/c.log"; fail "find_package(Lum) without a JDK"; }
grep -q "Lum: no JDK found" "$work/c.log" || { cat "$work/c.log"; fail "no line saying no JDK was found"; }
cmake --build "$work/c_host/build" >>"$work/c.log" 2>&1 || { cat "$work/c.log"; fail "the C host without a JDK"; }
set +e
env -u LD_LIBRARY_PATH "$work/c_host/build/c_host"
status=$?
set -e
[ "$status" = 2 ] || fail "the C host ended with $status, not 2"

cmake -S "$work/cxx_host" -B "$work/cxx_host/nojdk" -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/cxx.log" 2>&1 ||
  { cat "$work/cxx.log"; fail "find_package(Lum) for C++ without a JDK"; }
! cmake --build "$work/cxx_host/nojdk" >>"$work/cxx.log" 2>&1 || fail "LumLauncher.h compiled without a JDK"
grep -qF "needs the JDK's <jni.h>: set JAVA_HOME or put the JDK's javac on PATH" "$work/cxx.log" ||
  { cat "$work/cxx.log"; fail "LumLauncher.h without <jni.h> does not say what it needs"; }

# The JDK through the javac on PATH alone.
PATH=$work/bin:$PATH cmake -S "$work/cxx_host" -B "$work/cxx_host/javac" -DCMAKE_PREFIX_PATH="$work/prefix" \
  >"$work/javac.log" 2>&1 || { cat "$work/javac.log"; fail "find_package(Lum) with the javac on PATH"; }
grep -qx "JAVA_INCLUDE_PATH:PATH=$work/jdk/include" "$work/cxx_host/javac/CMakeCache.txt" ||
  fail "<jni.h> not from the home of the javac on PATH: $(grep JAVA_INCLUDE_PATH: "$work/cxx_host/javac/CMakeCache.txt")"
cmake --build "$work/cxx_host/javac" >>"$work/javac.log" 2>&1 || { cat "$work/javac.log"; fail "the C++ host"; }
out=$(env -u LD_LIBRARY_PATH "$work/cxx_host/javac/cxx_host")
[ "$out" = d41d ] || fail "the C++ host printed '$out'"
echo "consumers: without JAVA_HOME, a C host with no JDK at all, a C++ host told what it needs, and <jni.h> from the javac on PATH"
