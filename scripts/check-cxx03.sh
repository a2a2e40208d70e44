#!/usr/bin/env bash
# Compiles every source and header of the library, its public headers and the host in the
# C++ of the target's compiler (GCC 4.4: C++03 with long long and variadic macros), once
# with the Linux choices and once with the target's (LUM_TARGET_QNX, against the simulated
# QNX headers). Syntax only; prints each file that fails with its first errors.
#   scripts/check-cxx03.sh [FILE...]   only these files (paths from the top of the sources)
#   CXX                                the compiler (default g++)
#   LUM_JDK_HOME                       the JDK of jni.h (default: the one of javac on PATH)
set -uo pipefail
cd "$(dirname "$0")/.."
cxx=${CXX:-g++}
jdk=${LUM_JDK_HOME:-}
if [ -z "$jdk" ]; then
  javac=$(command -v javac) || { echo "check-cxx03: no javac on PATH (openjdk-17-jdk-headless)"; exit 1; }
  jdk=$(dirname "$(dirname "$(readlink -f "$javac")")")
fi
[ -f "$jdk/include/jni.h" ] || { echo "check-cxx03: no jni.h below $jdk"; exit 1; }
if (($#)); then files=("$@"); else
  mapfile -t files < <(find src include host -name '*.cpp' -o -name '*.h' | sort)
fi
flags=(-std=c++03 -pedantic-errors -Wno-long-long -Wno-variadic-macros -Wall -Wextra -Werror
       -fsyntax-only -Iinclude -Isrc "-I$jdk/include" "-I$jdk/include/linux"
       -DLUM_BUILDING '-DLUM_DEVICE_ROOT=""' '-DLUM_VERSION="0"' -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64)
qnx_flags=(-DLUM_TARGET_QNX=1 -DLUM_ATOMIC_SYNC_ONLY=1)
[ -d tests/qnxsim/include ] && qnx_flags=(-Itests/qnxsim/include "${qnx_flags[@]}")
failed=0 checked=0
check() {  # check TARGET FILE
  local target=$1 file=$2 extra=()
  [ "$target" = qnx ] && extra=("${qnx_flags[@]}")
  case "$file" in
    src/kernel/KernelLinux.cpp) [ "$target" = qnx ] && return 0 ;;
    src/kernel/KernelQnx.cpp) [ "$target" = linux ] && return 0 ;;
  esac
  local lang=c++
  [[ "$file" == *.h ]] && lang=c++-header
  local out
  if ! out=$("$cxx" "${flags[@]}" "${extra[@]}" -x "$lang" "$file" -o /dev/null 2>&1); then
    echo "FAILED ($target): $file"
    printf '%s\n' "$out" | grep -m 5 'error'
    return 1
  fi
}
for target in linux qnx; do
  for file in "${files[@]}"; do
    ((checked++))
    check "$target" "$file" || ((failed++))
  done
done
echo "C++03: $checked checks, $failed failed"
((failed == 0))
