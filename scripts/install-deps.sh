#!/usr/bin/env bash
# Installs the Debian packages of one or more profiles, those that are missing.
#   install-deps.sh PROFILE...        install
#   install-deps.sh --list PROFILE... print the packages, one a line, install nothing
#
#   demo    build the library and host, run the demo: compiler, CMake, the JDK
#   native  the native build and its tests: demo, GoogleTest, pkg-config, ip, setpriv,
#           unshare and the JDK's second VM (Zero) for the end-to-end launches
#   ppc     native, the PowerPC cross compiler and qemu-user
#   memory  native and valgrind (the sanitizers come with the compiler)
#   fuzz    native, clang and its sanitizer runtimes
#   test    everything the test command runs, with Google Benchmark and OpenSSL so that
#           the benchmarks are built too
#   bench   native, Google Benchmark, OpenSSL, libuuid and hyperfine
set -euo pipefail

profile_packages() {
  case $1 in
    demo) echo cmake g++ make openjdk-17-jdk-headless ;;
    native) echo "$(profile_packages demo) pkg-config googletest libgtest-dev libgmock-dev iproute2 util-linux openjdk-17-jre-zero" ;;
    ppc) echo "$(profile_packages native) g++-powerpc-linux-gnu qemu-user" ;;
    memory) echo "$(profile_packages native) valgrind" ;;
    fuzz) echo "$(profile_packages native) clang libclang-rt-14-dev" ;;
    test) echo "$(profile_packages ppc) valgrind clang libclang-rt-14-dev libbenchmark-dev libssl-dev" ;;
    bench) echo "$(profile_packages native) libbenchmark-dev libssl-dev libuuid1 hyperfine" ;;
    *) return 1 ;;
  esac
}

list=0
if [ "${1:-}" = --list ]; then
  list=1
  shift
fi
(($#)) || { echo "usage: install-deps.sh [--list] PROFILE...  (demo native ppc memory fuzz test bench)" >&2; exit 2; }
packages=()
for profile in "$@"; do
  words=$(profile_packages "$profile") || { echo "install-deps.sh: no profile '$profile'" >&2; exit 2; }
  read -r -a more <<<"$words"
  for p in "${more[@]}"; do
    [[ " ${packages[*]} " == *" $p "* ]] || packages+=("$p")
  done
done
if ((list)); then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps.sh: ${#missing[@]} packages are missing, and installing them needs root. Run as root:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
# One line a step here; the package manager's progress goes to the log, shown on failure.
log=$(mktemp "${TMPDIR:-/tmp}/lum-install-deps.XXXXXX")
step() {  # step WHAT COMMAND...
  local what=$1
  shift
  echo "install-deps.sh: $what"
  if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive "$@" >>"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "install-deps.sh: $what failed; the whole output is in $log" >&2
    exit 1
  fi
}
step "updating the package lists" apt-get update
step "installing ${missing[*]}" apt-get install -y --no-install-recommends "${missing[@]}"
echo "install-deps.sh: installed ${#missing[@]} packages; the package manager's output is in $log"
