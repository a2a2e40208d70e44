#!/usr/bin/env bash
# The concurrency tests at many times their unit-suite counts: 16 threads on the tick and
# nanosecond clocks, on the UUID generator, on the first calls of the three singletons,
# 8 threads probing locks while children start, and on the natives from Java threads
# through the JDK's own VM.
#
#   LUM_STRESS_SCALE  multiplier of the tests' repeat counts (default 20: 6.4 million
#                     UUIDs from the generator, 3.2 million through the VM)
#   LUM_STRESS_BUILD  build directory (default build-stress); an existing one is built
#                     as it is configured, so a sanitizer build can be stressed too
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh native
export LUM_STRESS_SCALE=${LUM_STRESS_SCALE:-20}
build=${LUM_STRESS_BUILD:-build-stress}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset dev -B "$build" >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target unit_platform unit_ident e2e_natives

# Each case in a process of its own, as under ctest: the singletons start fresh.
cases=(
  "tests/unit/platform/unit_platform ClockConcurrencyTest.ConcurrentReadersNeverSeeTimeGoBackAndNoCycleIsLost"
  "tests/unit/platform/unit_platform SingletonTest.RacingFirstCallsCreateOneObjectEach"
  "tests/unit/platform/unit_platform LockProbeConcurrencyTest.ProbesOfUnlockedFilesAreNeverRefusedWhileChildrenStart"
  "tests/unit/ident/unit_ident UuidCreateTest.ManyThreadsNeverShareAUuid"
  "tests/e2e/natives/e2e_natives Jni/Natives.ManyThreadsAtOnce/*"
)
failed=0
for c in "${cases[@]}"; do
  read -r binary filter <<<"$c"
  start=$(date +%s.%N)
  if (cd "$build" && "./$binary" --gtest_filter="$filter" --gtest_brief=1); then
    result=passed
  else
    result=FAILED
    failed=1
  fi
  awk -v f="$filter" -v r="$result" -v s="$start" -v e="$(date +%s.%N)" -v k="$LUM_STRESS_SCALE" \
    'BEGIN { printf "stress %-75s %s in %.1f s (scale %s)\n", f, r, e - s, k }'
done
exit $failed
