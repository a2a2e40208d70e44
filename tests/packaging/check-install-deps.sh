#!/usr/bin/env bash
# scripts/install-deps.sh on a machine that lacks packages, with the package tools stood in
# by stubs: as root it prints one line a step and keeps the package manager's output in a
# log (shown when a step fails); without root and without sudo it names the one command to
# run as root and fails.
#   check-install-deps.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$src/scripts/install-deps.sh" "$work/"
failures=0
fail() { echo "FAIL: $*"; sed 's/^/  | /' "$work/out"; failures=$((failures + 1)); }

# A PATH of the tools the script needs and nothing else (no sudo), with stubs: nothing is
# installed, and apt-get prints much and fails where told to.
bin=$work/bin
mkdir "$bin"
for tool in id grep mktemp tail env cat; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
printf '#!/bin/sh\nexit 1\n' >"$bin/dpkg-query"
cat >"$bin/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >>"$APT_CALLS"
i=0
while [ $i -lt 300 ]; do echo "Get:$i progress of $1"; i=$((i + 1)); done
[ "$1" != "$APT_FAILS" ]
STUB
chmod 755 "$bin/dpkg-query" "$bin/apt-get"
demo_packages=$(bash "$src/scripts/install-deps.sh" --list demo | tr '\n' ' ')
demo_packages=${demo_packages% }

deps() {  # deps [APT_FAILS]: runs the copy for the demo profile; output in $work/out
  : >"$work/calls"
  ${as_user:+setpriv --reuid=65534 --regid=65534 --clear-groups} \
    env -i PATH="$bin" APT_CALLS="$work/calls" APT_FAILS="${1:-}" TMPDIR="$work" \
    /bin/bash "$work/install-deps.sh" demo >"$work/out" 2>&1
}

as_user=
if [ "$(id -u)" -eq 0 ]; then
  if deps; then
    [ "$(wc -l <"$work/out")" = 3 ] || fail "as root: not one line a step"
    grep -qx "install-deps.sh: installing $demo_packages" "$work/out" || fail "as root: the packages are not named"
    ! grep -q "Get:" "$work/out" || fail "as root: the package manager's progress reached the screen"
    log=$(sed -n "s/.*the package manager's output is in //p" "$work/out")
    [ -n "$log" ] && [ "$(grep -c Get: "$log")" = 600 ] || fail "as root: the log does not hold the progress"
    grep -qx "apt-get install -y --no-install-recommends $demo_packages" "$work/calls" ||
      fail "as root: apt-get was not asked for the missing packages"
  else
    fail "as root: the install failed"
  fi
  if deps install; then
    fail "as root: a failed install was taken as success"
  else
    grep -q "install-deps.sh: installing .* failed; the whole output is in " "$work/out" &&
      grep -q "Get:299 progress of install" "$work/out" || fail "as root: a failed step does not show its output"
  fi
  as_user=1  # the rest as nobody
fi

if deps; then
  fail "without root: exited 0"
else
  grep -qx "  apt-get update && apt-get install -y --no-install-recommends $demo_packages" "$work/out" ||
    fail "without root: the command to run as root is not printed"
  [ ! -s "$work/calls" ] || fail "without root: apt-get was run"
fi

((failures == 0)) && echo "install-deps: one line a step, the progress in a log, and the root command where there is no root"
exit $((failures > 0))
