#!/usr/bin/env bash
# The device's toolchain file (cmake/toolchains/qnx-ppcbe.cmake) and preset "qnx", without
# the QNX SDP: configure without QNX_HOST, QNX_TARGET or the target VM's headers stops
# with one line naming what is missing; with an SDP of stand-ins (qcc and QCC record
# their words and hand the rest to this machine's gcc, as far as configure needs), the
# commands configure writes for the library are the target's: qcc's -V configuration,
# gnu++98 and _QNX_SOURCE, the target VM's headers, libsocket and the static C library's
# position-independent copy after the shared one, whole-archive without --push-state,
# the device's own paths and no tests. No object is compiled.
#   check-qnx-toolchain.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The SDP of stand-ins.
sdp_host=$work/sdp/host sdp_target=$work/sdp/target
mkdir -p "$sdp_host/usr/bin" "$sdp_target/ppcbe/lib" "$work/vm/include" "$work/vm/include/qnx"
cat >"$sdp_host/usr/bin/qcc" <<'SH'
#!/usr/bin/env bash
# qcc as configure sees it: "-V" alone lists the configurations; every other call is
# recorded and compiled by this machine's compiler, without the words only qcc and the
# target's libraries know.
log=${QNX_HOST:?qcc: QNX_HOST is not set}/calls.log
[ -n "${QNX_TARGET:-}" ] || { echo "qcc: QNX_TARGET is not set" >&2; exit 1; }
if [ "$*" = -V ]; then
  echo "cc: targets available in $QNX_HOST/etc/qcc:" >&2
  echo "        gcc/4.4.2,gcc_ntoppcbe" >&2
  exit 0
fi
echo "$(basename "$0") $*" >>"$log"
compiler=gcc
[ "$(basename "$0")" = QCC ] && compiler=g++
args=()
for a in "$@"; do
  case $a in
    -V*|-lang-c++|-lsocket|*/libcS.a) ;;
    *) args+=("$a") ;;
  esac
done
# What qcc's configuration predefines, so that CMake knows the driver.
exec "$compiler" -D__QNX__ -D__QNXNTO__ "${args[@]}"
SH
chmod +x "$sdp_host/usr/bin/qcc"
ln -s qcc "$sdp_host/usr/bin/QCC"
for tool in ar nm objdump readelf ranlib strip; do
  ln -s "$(command -v "$tool")" "$sdp_host/usr/bin/ntoppc-$tool"
done
ar rc "$sdp_target/ppcbe/lib/libcS.a"
# The target VM's headers, jni_md.h in a folder of its own as JDKs lay it out.
touch "$work/vm/include/jni.h" "$work/vm/include/qnx/jni_md.h"
jni="$work/vm/include;$work/vm/include/qnx"

# configure_expecting_stop NAME MESSAGE ENV-WORDS... -- CMAKE-WORDS...: configure fails
# with one error, whose message (which CMake wraps to its width) is MESSAGE.
configure_expecting_stop() {
  local name=$1 expected=$2 envs=() out code=0
  shift 2
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  out=$(cd "$src" && env -u QNX_HOST -u QNX_TARGET "${envs[@]}" \
    cmake --preset qnx -B "$work/$name" "$@" 2>&1) || code=$?
  ((code != 0)) || fail "$name: configure went on"
  local errors messages
  errors=$(grep -c '^CMake Error at ' <<<"$out" || true)
  messages=$(awk '/^CMake Error at /{on=1; next} /^Call Stack/{on=0; print ""} on' <<<"$out" |
    tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
  if [ "$errors" != 1 ] || [ "$messages" != "$expected" ]; then
    fail "$name: expected the one error '$expected', got:"
    sed 's/^/  | /' <<<"$out"
  fi
  rm -rf "${work:?}/$name"
}
configure_expecting_stop nothing-set "qnx-ppcbe: set QNX_HOST, QNX_TARGET, LUM_TARGET_JNI_INCLUDE_DIR" --
configure_expecting_stop no-target "qnx-ppcbe: set QNX_TARGET" \
  QNX_HOST="$sdp_host" -- "-DLUM_TARGET_JNI_INCLUDE_DIR=$jni"
configure_expecting_stop no-vm-headers "qnx-ppcbe: set LUM_TARGET_JNI_INCLUDE_DIR" \
  QNX_HOST="$sdp_host" QNX_TARGET="$sdp_target" --
# The workstation JDK's include folder alone holds jni.h, not the target's jni_md.h.
configure_expecting_stop no-jni-md \
  "No jni_md.h in LUM_TARGET_JNI_INCLUDE_DIR='$work/vm/include'; name the target VM's include folder(s)" \
  QNX_HOST="$sdp_host" QNX_TARGET="$sdp_target" -- "-DLUM_TARGET_JNI_INCLUDE_DIR=$work/vm/include"

# The whole configure, from a shell without the SDP's variables: the cache names it.
build=$work/build
if ! (cd "$src" && env -u QNX_HOST -u QNX_TARGET cmake --preset qnx -B "$build" -G "Unix Makefiles" \
      -DQNX_HOST="$sdp_host" -DQNX_TARGET="$sdp_target" "-DLUM_TARGET_JNI_INCLUDE_DIR=$jni" \
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$work/configure.log" 2>&1); then
  cat "$work/configure.log"
  echo "FAIL: configure with the stand-in SDP"
  exit 1
fi

# has WHAT TEXT WORD...: every WORD (a fixed string) is in TEXT.
has() {
  local what=$1 text=$2 word
  shift 2
  for word in "$@"; do
    grep -qF -- "$word" <<<"$text" || fail "$what lacks '$word'"
  done
}
lacks() {
  local what=$1 text=$2 word
  shift 2
  for word in "$@"; do
    if grep -qF -- "$word" <<<"$text"; then fail "$what has '$word'"; fi
  done
}

grep -qx 'set(CMAKE_CXX_COMPILER_ID "QCC")' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake ||
  fail "CMake did not take QCC for the QNX driver"

compile=$(grep -m 1 -E '"command": .* -o CMakeFiles/lum_objects\.dir/src/' "$build/compile_commands.json" || true)
[ -n "$compile" ] || fail "no compile command of the library's objects"
has "the library's compile command" "$compile" "$sdp_host/usr/bin/QCC" -lang-c++ "-Vgcc/4.4.2,gcc_ntoppcbe" -std=gnu++98 -D_QNX_SOURCE \
  "-I$work/vm/include " "-I$work/vm/include/qnx " 'LUM_DEVICE_ROOT=\\\"\\\" '
lacks "the library's compile command" "$compile" /include/linux -std=c++17 -DLUM_TARGET_QNX
# The build's own steps name the SDP to the drivers (compile_commands.json has no launcher).
has "the library's compile rule" "$(grep -F -- '-o CMakeFiles/lum_objects.dir/' "$build/CMakeFiles/lum_objects.dir/build.make")" \
  "cmake -E env QNX_HOST=$sdp_host QNX_TARGET=$sdp_target $sdp_host/usr/bin/QCC"

link=$(cat "$build/CMakeFiles/lum.dir/link.txt")
has "the library's link command" "$link" "env QNX_HOST=$sdp_host QNX_TARGET=$sdp_target $sdp_host/usr/bin/QCC" "-Vgcc/4.4.2,gcc_ntoppcbe" -shared \
  "-Wl,--whole-archive liblum_objects.a -Wl,--no-whole-archive" -Wl,--no-undefined -Wl,-Bsymbolic-functions \
  "-Wl,--version-script=$src/src/lib/liblum.map" "-lsocket -lc \"$sdp_target/ppcbe/lib/libcS.a\""
lacks "the library's link command" "$link" --push-state -ldl

grep -qx 'LUM_DEVICE_ROOT:STRING=' "$build/CMakeCache.txt" || fail "the device root is not empty"
tests=$(ctest --test-dir "$build" -N 2>&1 | sed -nE 's/^Total Tests: ([0-9]+)$/\1/p')
[ "${tests:-0}" = 0 ] || fail "the target build has $tests tests"

if ((failures)); then
  echo "qnx toolchain: $failures failures"
  exit 1
fi
echo "qnx toolchain: stops naming what is missing; the library's commands are the target's"
