#!/usr/bin/env bash
# Builds everything and runs every test, in five stages:
#   native  the README's plain build (preset "default": Release, the device's own paths),
#           then every ctest: unit, launcher, end to end on the JDK's VM and on Zero, the
#           shipped configuration, packaging, the language level of the target's
#           compiler; the tests launch copies of the library and host built with device
#           root ".", each in a directory of its own
#   ppc     the unit and launcher tests cross-built for 32-bit big-endian PowerPC, under
#           qemu-ppc (scripts/check-ppc.sh)
#   qnx-sim the target's code paths over a simulated QNX Neutrino: the kernel file's,
#           unit, launcher and end-to-end tests here, the unit, launcher and kernel tests
#           under qemu-ppc, the library's imports and exports (scripts/check-qnx-sim.sh)
#   memory  the tests under AddressSanitizer with UBSan, ThreadSanitizer and valgrind
#           (scripts/check-memory.sh)
#   fuzz    every libFuzzer target for 30 seconds (scripts/check-fuzz.sh)
# Every stage runs whatever the ones before it gave. Each one's output goes to the screen
# and to RESULTS/STAGE.log; the last line sums up all of them (scripts/sum-stages.sh), as
#   total: N passed, N failed, N skipped
# counting ctest's tests, the PowerPC tests, the checker runs and the fuzz targets, and
# the exit status is 1 when anything failed.
#   LUM_TEST_BUILD    the native build directory (default build-test)
#   LUM_TEST_RESULTS  RESULTS, where the stage logs go (default build-results)
#   LUM_TEST_STAGES   only these stages, e.g. "native ppc" (default all five)
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test || exit 1
build=${LUM_TEST_BUILD:-build-test}
results=${LUM_TEST_RESULTS:-build-results}
read -r -a stages <<<"${LUM_TEST_STAGES:-native ppc qnx-sim memory fuzz}"
jobs=$(nproc)
rm -rf "$results"
mkdir -p "$results"
# The trees the tests lay out link the machine's JDK in place of a device's VM: a write
# through such a link would change the machine behind every later run. Its libraries are
# compared before and after.
jdk=$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")
jdk_sums() { find "$jdk/" -name '*.so' -type f -exec md5sum {} + | sort; }
jdk_sums >"$results/jdk.before"

native() {
  echo "== configuring $build"
  cmake --preset default -B "$build" >"$results/native-configure.log" 2>&1 ||
    { cat "$results/native-configure.log"; return 1; }
  echo "== building $build"
  cmake --build "$build" -j"$jobs" || return 1
  echo "== ctest"
  ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 300
}

declare -A titles=(
  [native]="native build and tests"
  [ppc]="32-bit big-endian PowerPC, under qemu-ppc"
  [qnx-sim]="the simulated QNX Neutrino target, here and under qemu-ppc"
  [memory]="memory and thread checkers"
  [fuzz]="fuzzing, ${LUM_FUZZ_SECONDS:-30} seconds a target"
)
declare -A commands=([native]=native [ppc]="bash scripts/check-ppc.sh" [qnx-sim]="bash scripts/check-qnx-sim.sh"
                     [memory]="bash scripts/check-memory.sh" [fuzz]="bash scripts/check-fuzz.sh")
total_start=$SECONDS
for stage in "${stages[@]}"; do
  [ -n "${commands[$stage]:-}" ] || { echo "no stage '$stage' (native ppc qnx-sim memory fuzz)"; exit 2; }
  echo
  echo "======== stage $stage: ${titles[$stage]}"
  start=$SECONDS
  # The status is written only once the stage has ended: a stage cut short leaves none.
  ${commands[$stage]} 2>&1 | tee "$results/$stage.log"
  status=${PIPESTATUS[0]}
  echo "$status" >"$results/$stage.status"
  if ((status == 0)); then outcome=passed; else outcome="FAILED (exit $status)"; fi
  echo "======== stage $stage: $outcome in $((SECONDS - start)) s; log: $results/$stage.log"
done
echo
echo "all stages in $((SECONDS - total_start)) s"
bash scripts/sum-stages.sh "$results" "${stages[@]}"
status=$?
if ! jdk_sums | diff "$results/jdk.before" - >"$results/jdk.changed"; then
  echo "FAILED: the machine's JDK changed while the tests ran ($results/jdk.changed):"
  cat "$results/jdk.changed"
  status=1
fi
exit $status
