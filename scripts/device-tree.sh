#!/usr/bin/env bash
# Lays out a simulated device in DIR, on which lumhost launches a workstation JDK's VM. The
# one place that knows the tree's layout: the demo, the benchmarks and the tests use it.
#
#   kelvane/bin/liblum.so            link to the library (the platform classes load it from here)
#   kelvane/bin/ext/*.jar            the archives given, on the class path
#   kelvane/lib/                     where vm.args, vm.options and lum.properties go
#   jre/lib/ppc/client/libjvm.so     link to the JDK's VM library
#   sys/info/hostid, model, display  the host identity words
#   sys/firmware/memmap/0/           one RAM region of the size given
#   dev/random                       link to the machine's random device
#   dev/io-net/en0                   empty: the network driver the UUID node is asked of; a
#                                    simulated build's driver answers with the machine's address
#
# The library reads the tree below its device root: build it with -DLUM_DEVICE_ROOT=DIR,
# or with -DLUM_DEVICE_ROOT=. and launch from inside DIR.
#
#   device-tree.sh DIR [--lib LIBLUM] [--jar JAR]... [--jdk JDK_HOME | --vm LIBJVM]
#                  [--hostid WORD] [--model WORD] [--display WORD] [--ram-mb N]
#
# Defaults: the JDK of JAVA_HOME, else the one whose javac is on PATH; host id LUM-0001,
# model ZEPHYR (an ordinary model), display LCD7, 1024 MB of RAM. --vm links another VM
# library (a test's fake VM) instead of a JDK's; without --lib there is no library link
# (a launch needs none, the natives do). An empty word leaves its file out, and --ram-mb 0
# the memory map (the launcher then takes the machine's RAM). DIR is made afresh: a tree
# this script laid out before is replaced, any other non-empty DIR is refused.
set -euo pipefail

die() {
  echo "device-tree.sh: $*" >&2
  exit 2
}

# Absolute, links kept: a link to liblum.so still follows the library when it is rebuilt.
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

(($#)) && [[ $1 != -* ]] || die "usage: device-tree.sh DIR [--lib LIBLUM] [--jar JAR]... [--jdk JDK_HOME | --vm LIBJVM] [--hostid WORD] [--model WORD] [--display WORD] [--ram-mb N]"
dir=$1
shift
lib= jdk=${JAVA_HOME:-} jvm= hostid=LUM-0001 model=ZEPHYR display=LCD7 ram_mb=1024
jars=()
while (($#)); do
  (($# >= 2)) || die "$1 needs a value"
  case $1 in
    --lib) lib=$2 ;;
    --jar) jars+=("$2") ;;
    --jdk) jdk=$2 ;;
    --vm) jvm=$2 ;;
    --hostid) hostid=$2 ;;
    --model) model=$2 ;;
    --display) display=$2 ;;
    --ram-mb) ram_mb=$2 ;;
    *) die "unknown option $1" ;;
  esac
  shift 2
done
[ -z "$lib" ] || [ -f "$lib" ] || die "no library at $lib"
[[ $ram_mb =~ ^(0|[1-9][0-9]*)$ ]] || die "--ram-mb takes a number of megabytes"
if [ -z "$jvm" ]; then
  if [ -z "$jdk" ]; then
    javac=$(command -v javac) || die "no JDK: give --jdk or --vm, set JAVA_HOME or put javac on PATH"
    jdk=$(dirname "$(dirname "$(readlink -f "$javac")")")
  fi
  jvm=$jdk/lib/server/libjvm.so
fi
[ -f "$jvm" ] || die "no VM library at $jvm"
for jar in "${jars[@]}"; do [ -f "$jar" ] || die "no archive at $jar"; done

# The marker says this script made the tree, so that a second run may replace it.
marker=.lum-device-tree
if [ -e "$dir" ]; then
  [ -d "$dir" ] || die "$dir exists and is not a directory"
  if [ -e "$dir/$marker" ]; then
    rm -rf "$dir"
  elif [ -n "$(ls -A "$dir")" ]; then
    die "$dir is not empty and was not laid out by this script"
  fi
fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
: >"$dir/$marker"

mkdir -p "$dir/kelvane/bin/ext" "$dir/kelvane/lib" "$dir/jre/lib/ppc/client" "$dir/sys/info" "$dir/dev"
[ -z "$lib" ] || ln -s "$(absolute "$lib")" "$dir/kelvane/bin/liblum.so"
ln -s "$(absolute "$jvm")" "$dir/jre/lib/ppc/client/libjvm.so"
ln -s /dev/random "$dir/dev/random"
mkdir -p "$dir/dev/io-net"
: >"$dir/dev/io-net/en0"
for jar in "${jars[@]}"; do cp "$jar" "$dir/kelvane/bin/ext/"; done
[ -z "$hostid" ] || echo "$hostid" >"$dir/sys/info/hostid"
[ -z "$model" ] || echo "$model" >"$dir/sys/info/model"
[ -z "$display" ] || echo "$display" >"$dir/sys/info/display"
if ((ram_mb > 0)); then
  mkdir -p "$dir/sys/firmware/memmap/0"
  printf '0x0\n' >"$dir/sys/firmware/memmap/0/start"
  printf '0x%x\n' $((ram_mb * 1024 * 1024 - 1)) >"$dir/sys/firmware/memmap/0/end"
  printf 'System RAM\n' >"$dir/sys/firmware/memmap/0/type"
fi
