#!/usr/bin/env bash
# Launches the installed build of the shipped configuration (empty device root) on the
# JDK's VM. A device tree from scripts/device-tree.sh is mounted at the device's own
# paths inside a private mount namespace, in a root of its own: every top-level folder of
# the machine bound in, /kelvane and /jre from the tree, an empty /sys with the tree's
# info and memory map (and the machine's devices, file systems and classes, which the VM
# and the UUID node read) and a trace marker file, and a copy of /etc. The machine's own
# /kelvane, /jre, /etc and /sys are never written. Cases: a sized launch, the options
# file with /etc/lum_debug, the natives, and the refusal when /jre holds no VM.
# Skipped, and says so, where a mount namespace cannot be made (it needs root).
#   check-shipped.sh BUILD_DIR
set -euo pipefail

if [ "${1:-}" = --case ]; then
  # Inside the new root: one launch from a working directory that is no device tree.
  case_name=$2
  cd "$3"
  shift 3
  set +e
  # Without the VM's performance-data file, of which a stale or foreign holder is warned
  # about on standard output.
  env -u lum_debug -u KELVANE_JRE_HOME -u LD_LIBRARY_PATH -u JAVA_TOOL_OPTIONS -u _JAVA_OPTIONS "$@" -@XX:-UsePerfData \
    >"out-$case_name" 2>"err-$case_name"
  echo $? >"status-$case_name"
  exit 0
fi

if [ "${1:-}" != --inside ]; then
  build=$(cd "$1" && pwd)
  src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
  jdk=$(sed -n 's/^LUM_JDK_HOME:PATH=//p' "$build/CMakeCache.txt")
  root=$(sed -n 's/^LUM_DEVICE_ROOT:STRING=//p' "$build/CMakeCache.txt")
  [ -z "$root" ] || { echo "FAIL: the build's device root is \"$root\", not the shipped empty one"; exit 1; }
  if ! unshare -m true 2>/dev/null; then
    echo "SKIPPED: the shipped configuration's launches need a private mount namespace (unshare -m, as root)"
    exit 77
  fi
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  before=$(ls -ld /kelvane /jre /etc/lum_debug /sys/info 2>&1 || true)
  cmake --install "$build" --prefix "$work/prefix" >/dev/null
  bash "$src/scripts/device-tree.sh" "$work/device" --jdk "$jdk" --lib "$work/prefix/lib/liblum.so" \
    --jar "$build/java/platform.jar" --jar "$build/java/e2e-launch.jar" --jar "$build/java/e2e-natives.jar"
  status=0
  unshare -m --propagation private bash "$0" --inside "$work" || status=$?
  after=$(ls -ld /kelvane /jre /etc/lum_debug /sys/info 2>&1 || true)
  [ "$before" = "$after" ] || { echo "FAIL: the machine's own paths changed:"; echo "$before"; echo "$after"; status=1; }
  exit "$status"
fi

work=$2
new=$work/root
self=$(readlink -f "$0")
mount --make-rprivate /
mkdir "$new"
mount -t tmpfs lum-root "$new"
for entry in /*; do
  name=${entry#/}
  case $name in
    kelvane | jre | sys | etc) continue ;;
  esac
  if [ -L "$entry" ]; then
    ln -s "$(readlink "$entry")" "$new/$name"
  elif [ -d "$entry" ]; then
    mkdir "$new/$name"
    mount --rbind "$entry" "$new/$name"
  fi
done
mkdir "$new/kelvane" "$new/jre" "$new/etc" "$new/sys"
mount --bind "$work/device/kelvane" "$new/kelvane"
mount --bind "$work/device/jre" "$new/jre"
mount -t tmpfs lum-etc "$new/etc"
cp -a /etc/. "$new/etc/"
mount -t tmpfs lum-sys "$new/sys"
for d in devices fs class; do
  mkdir "$new/sys/$d"
  mount --rbind "/sys/$d" "$new/sys/$d"
done
mkdir -p "$new/sys/info" "$new/sys/firmware/memmap" "$new/sys/kernel/tracing"
mount --bind "$work/device/sys/info" "$new/sys/info"
mount --bind "$work/device/sys/firmware/memmap" "$new/sys/firmware/memmap"
: >"$new/sys/kernel/tracing/trace_marker"
mkdir "$work/cwd"

fails=0
fail() {
  echo "FAIL: $*"
  fails=$((fails + 1))
}
# launch NAME WORD...: the installed lumhost with these words, in the new root.
launch() {
  local name=$1
  shift
  chroot "$new" /bin/bash "$self" --case "$name" "$work/cwd" "$work/prefix/bin/lumhost" "$@"
  out=$(cat "$work/cwd/out-$name")
  err=$(cat "$work/cwd/err-$name")
  status=$(cat "$work/cwd/status-$name")
}
has() { grep -qxF -- "$1" <<<"$out"; }
show() { printf '  status %s\n  --- out\n%s\n  --- err\n%s\n' "$status" "$(head -c 3000 <<<"$out")" "$(head -c 3000 <<<"$err")"; }

# Sized from the tree's ZEPHYR with 1 GiB: the library's paths are the device's own.
launch sized launch.PrintArgs a -@XX:+PrintFlagsFinal
heap=$(awk '$2 == "MaxHeapSize" {print $4}' <<<"$out")
if ! { [ "$status" = 0 ] && has "arg[0]=a" && has "prop:platform.maxHeap=382M" && [ "$heap" = 400556032 ] &&
       has "prop:sova.home=/kelvane" && has "prop:java.library.path=/kelvane/bin" &&
       grep -qF "prop:java.class.path=/kelvane/bin/lum.jar:" <<<"$out" &&
       grep -qF ":/kelvane/bin/ext/e2e-launch.jar" <<<"$out"; }; then
  fail "sized launch: not sized from /kelvane and /sys/info (VM heap '$heap')"
  show
fi

# The options file /kelvane/lib/vm.options turns the sizing off; /etc/lum_debug shows
# what the VM was handed.
echo "-Xmx64m" >"$work/device/kelvane/lib/vm.options"
: >"$new/etc/lum_debug"
launch options launch.PrintArgs
if ! { [ "$status" = 0 ] && has "prop:platform.maxHeap=null" &&
       grep -qF '= "-Xoptionsfile:/kelvane/lib/vm.options"' <<<"$out" && grep -q '^lum> ' <<<"$out"; }; then
  fail "options file: no -Xoptionsfile:/kelvane/lib/vm.options, or no debug lines from /etc/lum_debug"
  show
fi
rm "$new/etc/lum_debug" "$work/device/kelvane/lib/vm.options"

# The natives read /sys/info and write the trace marker below /sys.
launch natives natives.AllNatives
if ! { [ "$status" = 0 ] && has 'hostid="LUM-0001"' && has 'model="ZEPHYR"' && has "trace=0" && has "done=true" &&
       [ "$(cat "$new/sys/kernel/tracing/trace_marker")" = "lum event 42" ]; }; then
  fail "natives: host id, model or trace event not from the device's own /sys"
  show
fi

# No VM library at the default JRE home /jre: the refusal names it.
umount "$new/jre"
launch refusal launch.PrintArgs
if ! { [ "$status" = 1 ] && grep -qxF "Error: Cannot load: /jre/lib/ppc/client/libjvm.so" <<<"$out"; }; then
  fail "refusal: no 'Error: Cannot load: /jre/lib/ppc/client/libjvm.so'"
  show
fi

((fails == 0)) || exit 1
echo "shipped configuration: sized launch, options file with /etc/lum_debug, natives and the refusal at the device's own paths"
