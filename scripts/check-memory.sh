#!/usr/bin/env bash
# The test suite under the memory and thread checkers. Any report from any of them fails
# the run, even one from a child process whose test would otherwise have passed: each
# checker writes its reports to files, and a run that left one has failed.
#
#   asan+ubsan  unit and launcher tests (lumhost on the fake VM included), leaks too
#   asan-e2e    the end-to-end launches with the JDK's own VM, same build
#   tsan        unit and launcher tests, the concurrency tests one at a time
#   valgrind    memcheck over the unit and launcher tests of a plain build
#   exports     the plain Debug library exports exactly the interface
#               (tests/packaging/check-exports.sh; not the sanitizers' builds, whose
#               instrumentation adds names of its own beside exported data)
#
#   LUM_MEMCHECK_ONLY  only these, e.g. "asan tsan" (default "asan e2e tsan valgrind")
# Build directories: build-asan, build-tsan, build-valgrind, all Debug: unoptimised code
# hides no access from a checker, and the sanitizer builds take a third of the time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh memory
jobs=$(nproc)
only=${LUM_MEMCHECK_ONLY:-asan e2e tsan valgrind}
work=$(mktemp -d -t lum-memcheck.XXXXXX)
summary=()
failed=0
passed_total=0
failed_total=0
skipped_total=0
runner=()  # words run before ctest

wants() { [[ " $only " == *" $1 "* ]]; }

# Progress lines: built_targets and tests_done.
source scripts/progress.sh

# build DIR PATTERN PRESET: configures DIR with the preset of CMakePresets.json and builds
# the test programs whose target names match PATTERN (an extended regular expression),
# with what they start: no demo, benchmarks or fuzz targets.
build() {
  local dir=$1 pattern=$2 preset=$3
  echo "== building $dir"
  local log="$work/$dir.log"
  cmake --preset "$preset" -B "$dir" >"$log" 2>&1 || { cat "$log"; return 1; }
  local targets=() t
  for t in $(cmake --build "$dir" --target help | sed -nE "s/^(\.\.\. )?($pattern)(:.*)?\$/\2/p"); do
    targets+=(--target "$t")
  done
  ((${#targets[@]})) || { echo "no test programs in $dir"; return 1; }
  if ! cmake --build "$dir" -j"$jobs" "${targets[@]}" 2>&1 | tee -a "$log" | built_targets; then
    tail -n 60 "$log"
    return 1
  fi
}
units='unit_[A-Za-z0-9_]+|launcher_process_test'

# check NAME DIR JOBS ctest-args...: runs ctest in DIR, JOBS tests at once, with the
# checker's reports going to $work/NAME/ (the caller's options name it); fails on a
# failed test, on no test at all, or on any report.
check() {
  local name=$1 dir=$2 parallel=$3
  shift 3
  echo "== $name"
  mkdir -p "$work/$name"
  # Writable to all, as /tmp is: a test whose children drop to another user (nobody) has
  # them log here too.
  chmod 711 "$work" && chmod 1777 "$work/$name"
  local log="$work/$name.ctest.log" status=0
  if ! "${runner[@]}" ctest --test-dir "$dir" -j"$parallel" --output-on-failure --timeout 300 "$@" 2>&1 |
    tee "$log" | tests_done "$name"; then
    status=1
  fi
  local line total failures skipped
  line=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true)
  total=$(sed -nE 's/.* out of ([0-9]+)$/\1/p' <<<"$line")
  failures=$(sed -nE 's/.*, ([0-9]+) tests? failed.*/\1/p' <<<"$line")
  # Skipped tests are among ctest's total.
  skipped=$(grep -cE $'^\t *[0-9]+ - .* \\(Skipped\\)$' "$log" || true)
  total=${total:-0}
  failures=${failures:-0}
  local found
  found=$(find "$work/$name" -type f | sort)
  if [ "$name" = valgrind ] && [ -n "$found" ]; then
    # Every traced process leaves a log; those with errors are the reports.
    found=$(grep -lE 'ERROR SUMMARY: [1-9]' $found || true)
  fi
  local reports
  reports=$(wc -w <<<"$found")
  if ((status != 0 || total == 0 || reports != 0)); then
    grep -vE '^ +Start +[0-9]+:|^ *[0-9]+/[0-9]+ [A-Za-z]+ +#[0-9]+: .* Passed ' "$log" | tail -n 200
    local f
    for f in $found; do
      echo "---- $f"
      head -n 80 "$f"
    done
    # What failed, for the test command's summary.
    sed -nE $'/^The following tests FAILED:$/,/^$/s/^\t *[0-9]+ - (.*)$/FAILED: '"$name"$' \\1/p' "$log"
    ((reports == 0)) || echo "FAILED: $name: $reports reports ($(head -n 1 <<<"$found") first)"
    ((total > 0)) || echo "FAILED: $name: no test ran (log $log)"
    # A report from a test that passed still fails it.
    ((failures > 0)) || failures=1
    ((failures + skipped <= total)) || total=$((failures + skipped))
    summary+=("$name: $((total - failures - skipped)) passed, $failures failed, $skipped skipped ($reports reports)")
    failed=1
  else
    summary+=("$name: $((total - skipped)) passed, 0 failed, $skipped skipped")
  fi
  passed_total=$((passed_total + total - failures - skipped))
  failed_total=$((failed_total + failures))
  skipped_total=$((skipped_total + skipped))
}

# exports NAME DIR: the library of DIR exports exactly the interface (the native build's
# check, on a Debug build).
exports() {
  local name=$1 dir=$2 log="$work/$1.log"
  echo "== $name"
  if bash tests/packaging/check-exports.sh "$dir/liblum.so" >"$log" 2>&1; then
    summary+=("$name: 1 passed, 0 failed, 0 skipped")
    passed_total=$((passed_total + 1))
  else
    cat "$log"
    echo "FAILED: $name (log $log)"
    summary+=("$name: 0 passed, 1 failed, 0 skipped")
    failed=1
    failed_total=$((failed_total + 1))
  fi
}

# Every AddressSanitizer run stops at the first report of either sanitizer (the build
# has -fno-sanitize-recover=all) and adds every check the runtime offers.
asan_common="halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1"
asan_common+=":strict_init_order=1:strict_string_checks=1"
ubsan_common="halt_on_error=1:abort_on_error=1:print_stacktrace=1"

if wants asan || wants e2e; then
  if build build-asan "$units|e2e_[A-Za-z0-9_]+" asan; then
    if wants asan; then
      ASAN_OPTIONS="$asan_common:detect_leaks=1:log_path=$work/asan+ubsan/asan" \
        UBSAN_OPTIONS="$ubsan_common:log_path=$work/asan+ubsan/ubsan" \
        check asan+ubsan build-asan "$jobs" -L 'unit|launcher'
    fi
    if wants e2e; then
      # The VM takes SIGSEGV and SIGBUS for its implicit null checks, safepoint polls and
      # stack banging, and SIGFPE for integer division by zero: those signals are left
      # to it (handle_*=0) and it may install its own handlers (allow_user_segv_handler=1;
      # with 0 the runtime reports the VM's first implicit null check as a crash). No
      # leak check at exit: the VM never frees its heap, and the leak checker's thread
      # faults on the VM threads' guard pages. Leaks are checked above, on lumhost with
      # the fake VM.
      e2e="$asan_common:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0"
      ASAN_OPTIONS="$e2e:log_path=$work/asan-e2e/asan" UBSAN_OPTIONS="$ubsan_common:log_path=$work/asan-e2e/ubsan" \
        check asan-e2e build-asan "$jobs" -L e2e
    fi
  else
    summary+=("asan: build failed")
    echo "FAILED: build-asan (log $work/build-asan.log)"
    failed=1
    failed_total=$((failed_total + 1))
  fi
fi

if wants tsan; then
  # The whole unit and launcher suites, the concurrency tests among them (16 threads on
  # the clocks, the UUID generator and the singletons' first calls). Not the launches on
  # the JDK's VM: that is not instrumented, so its own lock-free synchronisation shows
  # as races inside it.
  if build build-tsan "$units" tsan; then
    # Without address randomisation where that may be turned off: this runtime refuses
    # the layouts that kernels with many random mmap bits give.
    if setarch "$(uname -m)" -R true 2>/dev/null; then runner=(setarch "$(uname -m)" -R); fi
    tsan="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1"
    # The concurrency tests one at a time: each spins 16 threads on their release, and two
    # of them side by side on two processors take minutes instead of seconds.
    threaded='Thread|Racing|Concurren|Many'
    TSAN_OPTIONS="$tsan:log_path=$work/tsan/tsan" check tsan build-tsan "$jobs" -L 'unit|launcher' -E "$threaded"
    TSAN_OPTIONS="$tsan:log_path=$work/tsan-threads/tsan" \
      check tsan-threads build-tsan 1 -L 'unit|launcher' -R "$threaded"
    runner=()
  else
    summary+=("tsan: build failed")
    echo "FAILED: build-tsan (log $work/build-tsan.log)"
    failed=1
    failed_total=$((failed_total + 1))
  fi
fi

if wants valgrind; then
  # Each test case under memcheck, and the lumhost that the launcher tests start. Not
  # the system's tools a test starts (unshare, sh, ip, the fake clock utilities): they are not ours, and the
  # address probe that NetworkTest starts below them runs natively. Not the end-to-end
  # tests: the JDK's VM alone gives memcheck hundreds of thousands of reports (its own
  # allocators and generated code), which no suppression tells from ours; ASan covers
  # the natives there.
  # --fair-sched: the race tests release 16 spinning threads at once, which valgrind's
  # default lock hands round so unevenly that one case takes minutes.
  if build build-valgrind "$units|lum" valgrind; then
    exports exports-debug build-valgrind
    vg="--error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite --show-leak-kinds=definite"
    vg+=" --num-callers=30 --fair-sched=yes --trace-children=yes"
    # The fake clock utilities stand in for the system's, and what they start must see
    # the descriptors and timing a real child has.
    vg+=" --trace-children-skip=/usr/*,/bin/*,/sbin/*,*/usr/sbin/hwclock,*/proc/boot/rtc"
    vg+=" --log-file=$work/valgrind/%p.log"
    check valgrind build-valgrind "$jobs" -L 'unit|launcher' -T memcheck \
      --overwrite MemoryCheckCommand="$(command -v valgrind)" --overwrite MemoryCheckCommandOptions="$vg"
  else
    summary+=("valgrind: build failed")
    echo "FAILED: build-valgrind (log $work/build-valgrind.log)"
    failed=1
    failed_total=$((failed_total + 1))
  fi
fi

echo "== memory and thread checks ($SECONDS s)"
printf '  %s\n' "${summary[@]}"
echo "memory-checks: $passed_total passed, $failed_total failed, $skipped_total skipped"
if ((failed)); then
  echo "logs and reports kept in $work"
  exit 1
fi
rm -rf "$work"
