#!/usr/bin/env bash
# The test command's summary over stage results laid out from the logs in stage-logs/:
# the total line, the exit status, and for a failed stage what failed and its log.
#   check-summary.sh SOURCE_DIR
set -euo pipefail
src=$1
logs=$src/tests/packaging/stage-logs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# check NAME "STAGE=LOG:STATUS ..." TOTAL EXIT [PATTERN...]: lays out the stages (a
# status of "-" leaves no status file: the stage never finished), sums them up and
# expects TOTAL as the last line, EXIT as the exit status and each PATTERN (a fixed
# string) among the lines.
check() {
  local name=$1 stages=$2 total=$3 exit_expected=$4
  shift 4
  local dir=$work/$name names=() spec stage log status
  mkdir -p "$dir"
  for spec in $stages; do
    stage=${spec%%=*}
    log=${spec#*=}
    status=${log##*:}
    log=${log%:*}
    names+=("$stage")
    [ "$log" = none ] || cp "$logs/$log.log" "$dir/$stage.log"
    [ "$status" = - ] || echo "$status" >"$dir/$stage.status"
  done
  local out code=0
  out=$(bash "$src/scripts/sum-stages.sh" "$dir" "${names[@]}") || code=$?
  local problems=()
  [ "$(tail -n 1 <<<"$out")" = "$total" ] || problems+=("last line '$(tail -n 1 <<<"$out")', not '$total'")
  [ "$code" = "$exit_expected" ] || problems+=("exit $code, not $exit_expected")
  local pattern
  for pattern in "$@"; do
    grep -qF -- "$pattern" <<<"$out" || problems+=("no line with '$pattern'")
  done
  if ((${#problems[@]})); then
    echo "FAIL: $name:"
    printf '  %s\n' "${problems[@]}"
    sed 's/^/  | /' <<<"$out"
    failures=$((failures + 1))
  fi
}

check all-pass "native=ctest-pass:0 memory=memory-pass:0" \
  "total: 163 passed, 0 failed, 2 skipped" 0
# ctest's skipped test is among its total, the disabled one is not; both count as skipped.
check fail-and-skip "native=ctest-fail-skip:8 memory=memory-pass:0" \
  "total: 161 passed, 2 failed, 4 skipped" 1 \
  "failed: A.Two (Failed)" "failed: B.Two (Timeout)" "log: $work/fail-and-skip/native.log"
# A test's own output is no list of the stage's failures.
check own-lines-only-for-scripts "native=ctest-fail-skip:8" "total: 3 passed, 2 failed, 2 skipped" 1
check script-failures "fuzz=fuzz-fail:1 native=ctest-pass:0" "total: 13 passed, 1 failed, 0 skipped" 1 \
  "failed: fuzz_md5 (exit 1, input kept: build-fuzz/fuzz-artifacts/md5/crash-1)" "log: $work/script-failures/fuzz.log"
# Counts that all passed do not outvote the stage's own exit status.
check status-without-failures "native=ctest-pass:0 fuzz=memory-pass:3" "total: 163 passed, 1 failed, 2 skipped" 1 \
  "FAILED (exit status 3)"
check build-broken "native=build-broken:2 ppc=ctest-pass:0" "total: 5 passed, 1 failed, 0 skipped" 1 \
  "FAILED (no test results)" "log: $work/build-broken/native.log"
check never-finished "native=ctest-pass:0 fuzz=none:-" "total: 5 passed, 1 failed, 0 skipped" 1 \
  "FAILED (no test results)" "log: none"
check killed-after-its-counts "native=ctest-pass:-" "total: 5 passed, 1 failed, 0 skipped" 1 "FAILED (did not finish)"

((failures == 0)) && echo "summary: every case sums up as expected"
exit $((failures > 0))
