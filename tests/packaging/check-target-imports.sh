#!/usr/bin/env bash
# A library built for the target's code paths imports none of the functions QNX Neutrino
# 6.5 lacks: what its C library and libsocket do not declare (read from the SDP 6.5.0 SP1
# headers, target/qnx6/usr/include; vasprintf and asprintf are only in the networking
# stack's NetBSD helper library), mostly Linux and newer POSIX names that glibc has. A
# simulated build links on glibc, which has them all: this is where such a call shows
# before the target's compiler sees it. An archive (the library's objects) is read member
# by member, and each name found is shown with the members that call it; a shared object
# by its dynamic imports.
#   check-target-imports.sh LIBRARY [NM]
set -euo pipefail
lib=$1
nm=${2:-nm}
missing=(
  fdopendir dirfd getdents getdents64 strndup strnlen vasprintf asprintf sysinfo memrchr
  strchrnul getline getdelim mkostemp mkdtemp pipe2 dup3 accept4 eventfd epoll_create
  epoll_create1 epoll_ctl epoll_wait inotify_init inotify_init1 inotify_add_watch sendfile
  pthread_getattr_np getrandom secure_getenv canonicalize_file_name fstatat openat
  readlinkat unlinkat mkdirat renameat linkat faccessat utimensat futimens syncfs getauxval
  prctl statfs timegm
)
# "member name" for each import (the library's own name for a shared object).
case $lib in
  *.a) imports=$("$nm" -A --undefined-only "$lib" | awk '{sub(/:[^:]*$/, "", $1); sub(/.*:/, "", $1); print $1, $NF}') ;;
  *) imports=$("$nm" -D --undefined-only "$lib" | awk -v lib="$(basename "$lib")" '{print lib, $NF}') ;;
esac
imports=$(sed 's/@.*//' <<<"$imports" | sort -u)
[ -n "$imports" ] || { echo "FAIL: $nm lists no imports of $lib"; exit 1; }
found=() details=()
for name in "${missing[@]}"; do
  callers=$(awk -v n="$name" '$2 == n {print $1}' <<<"$imports" | tr '\n' ' ')
  if [ -n "$callers" ]; then
    found+=("$name")
    details+=("  $name: $callers")
  fi
done
if ((${#found[@]})); then
  echo "FAIL: $lib imports what QNX Neutrino 6.5 lacks: ${found[*]}"
  printf '%s\n' "${details[@]}"
  exit 1
fi
echo "target imports: $(awk '{print $2}' <<<"$imports" | sort -u | wc -l) names imported, none that QNX Neutrino 6.5 lacks"
