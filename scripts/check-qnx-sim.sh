#!/usr/bin/env bash
# The target's code paths over a simulated QNX Neutrino (LUM_QNX_SIMULATION: every file
# takes the target's answers of src/util/Port.h, and the kernel file is the target's):
#   native   preset qnx-sim: the kernel file's tests and the unit, launcher and end-to-end
#            suites on this machine
#   imports  the library's objects call none of the functions the target lacks (fdopendir,
#            strndup, ...: tests/packaging/check-target-imports.sh); its archive, not
#            liblum.so, which also carries the simulation, free to call Linux
#   exports  the simulated library exports exactly the interface
#            (tests/packaging/check-exports.sh)
#   ppc      preset ppc-qnx-sim: the same build for 32-bit big-endian PowerPC, its unit,
#            launcher and kernel tests and its export checks under qemu-ppc, and its
#            imports
# Every part runs whatever the ones before it gave; the last line counts them all, each
# ctest test and each check, as "qnx-sim: N passed, N failed, N skipped", after a
# "FAILED: " line for each thing that failed.
#   LUM_QNX_SIM_BUILD, LUM_PPC_QNX_SIM_BUILD   the build directories (default
#                                              build-qnx-sim, build-ppc-qnx-sim)
#   LUM_JOBS                                   parallel jobs (default: every processor)
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh ppc || exit 1
jobs=${LUM_JOBS:-$(nproc)}
native=${LUM_QNX_SIM_BUILD:-build-qnx-sim}
ppc=${LUM_PPC_QNX_SIM_BUILD:-build-ppc-qnx-sim}
work=$(mktemp -d -t lum-qnx-sim.XXXXXX)
passed=0 failed=0 skipped=0
failures=()

failure() {  # failure WHAT: one thing failed
  failures+=("$1")
  failed=$((failed + 1))
}
check_passed() {  # check_passed WHAT
  echo "   $1: passed"
  passed=$((passed + 1))
}

# Progress lines: built_targets and tests_done.
source scripts/progress.sh

# build DIR PRESET: configures DIR with the preset and builds all of it.
build() {
  local dir=$1 preset=$2 log=$work/$2.build.log
  echo "== configuring $dir (preset $preset)"
  if ! cmake --preset "$preset" -B "$dir" >"$log" 2>&1; then
    tail -n 40 "$log"
    failure "$preset: configure (log $log)"
    return 1
  fi
  echo "== building $dir"
  if ! cmake --build "$dir" -j"$jobs" 2>&1 | tee -a "$log" | built_targets; then
    grep -E 'error|Error' "$log" | head -n 40
    failure "$preset: build (log $log)"
    return 1
  fi
}

# tests NAME DIR ctest-args...: runs ctest in DIR and adds its counts; a run that ran no
# test fails.
tests() {
  local name=$1 dir=$2 log=$work/$1.ctest.log
  shift 2
  echo "== $name tests"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 300 "$@" 2>&1 | tee "$log" | tests_done "$name"
  local line total failures_here skipped_here
  line=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true)
  total=$(sed -nE 's/.* out of ([0-9]+)$/\1/p' <<<"$line")
  failures_here=$(sed -nE 's/.*, ([0-9]+) tests? failed.*/\1/p' <<<"$line")
  skipped_here=$(grep -cE $'^\t *[0-9]+ - .* \\(Skipped\\)$' "$log" || true)
  total=${total:-0} failures_here=${failures_here:-0}
  echo "   $line"
  if ((total == 0)); then
    tail -n 20 "$log"
    failure "$name: no test ran (log $log)"
    return
  fi
  if ((failures_here > 0)); then
    grep -vE '^ +Start +[0-9]+:|^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed ' "$log" | tail -n 200
    local t
    while IFS= read -r t; do failures+=("$name: $t"); done < <(
      sed -nE $'/^The following tests FAILED:$/,/^$/s/^\t *[0-9]+ - (.*)$/\\1/p' "$log")
  fi
  passed=$((passed + total - failures_here - skipped_here))
  failed=$((failed + failures_here))
  skipped=$((skipped + skipped_here))
  # The kernel file's own tests (tests/unit/kernel) are the point of the simulated build:
  # a run without them has lost them.
  grep -qE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: KernelQnxTest\.' "$log" ||
    failure "$name: none of the kernel file's tests (KernelQnxTest) ran (log $log)"
}

imports() {  # imports NAME LIBRARY NM
  local out
  if out=$(bash tests/packaging/check-target-imports.sh "$2" "$3" 2>&1); then
    check_passed "$1"
  else
    echo "$out"
    failure "$1: $(sed -n 's/^FAIL: //p' <<<"$out" | head -n 1)"
  fi
}

exports() {  # exports NAME LIBRARY
  local out
  if out=$(bash tests/packaging/check-exports.sh "$2" 2>&1); then
    check_passed "$1"
  else
    echo "$out"
    failure "$1: $2 exports beyond or short of the interface"
  fi
}

if build "$native" qnx-sim; then
  tests native "$native" -L 'unit|launcher|e2e'
  imports imports "$native/liblum_objects.a" nm
  exports exports "$native/liblum.so"
fi
if build "$ppc" ppc-qnx-sim; then
  # The unit label holds the kernel file's tests; packaging holds the cross build's checks
  # of the target library's exports and of a host compiled from the headers.
  tests ppc "$ppc" -L 'unit|launcher|packaging'
  imports ppc-imports "$ppc/liblum_objects.a" powerpc-linux-gnu-nm
fi

echo "== qnx-sim ($SECONDS s)"
for f in "${failures[@]}"; do echo "FAILED: $f"; done
echo "qnx-sim: $passed passed, $failed failed, $skipped skipped"
if ((failed)); then
  echo "logs kept in $work"
  exit 1
fi
rm -rf "$work"
