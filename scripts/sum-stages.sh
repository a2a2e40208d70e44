#!/usr/bin/env bash
# Sums up the stages of the test command from what each left in DIR: STAGE.log, its
# whole output, and STAGE.status, its exit status. A stage's counts are the last count
# line of its log, either ctest's ("97% tests passed, 3 tests failed out of 100", with
# the skipped tests it lists) or a stage script's own ("fuzz: 9 passed, 0 failed" or
# "..., 1 skipped"). A stage that ended with a failure but counted none, that counted
# nothing, or that left no status counts as one failure. Prints a line per stage, for a
# failed one what failed and the log to read, and last the total:
#   total: N passed, N failed, N skipped
# Exits 1 when anything failed.
#   sum-stages.sh DIR STAGE...
set -euo pipefail
(($# >= 2)) || { echo "usage: sum-stages.sh DIR STAGE..." >&2; exit 2; }
dir=$1
shift

# The counts of one log, "passed failed skipped" on the first line, then the names of
# what failed, one a line: ctest's list after its count line, or the "FAILED: " lines
# of a stage script.
counts() {
  awk '
    function reset() { delete ctestFailed; nCtest = 0; section = "" }
    /^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$/ {
      reset(); kind = "ctest"; total = $NF; failed = $4; skipped = 0; disabled = 0; next
    }
    /^[A-Za-z][A-Za-z0-9+_.-]*: [0-9]+ passed, [0-9]+ failed(, [0-9]+ skipped)?$/ {
      reset(); kind = "own"; passed = $2; failed = $4; skipped = (NF >= 7) ? $6 : 0; next
    }
    /^FAILED: / { own[++nOwn] = substr($0, 9); next }
    /^The following tests did not run:$/ { section = "notrun"; next }
    /^The following tests FAILED:$/ { section = "failed"; next }
    /^$/ { section = ""; next }
    section != "" && /^\t *[0-9]+ - / {
      entry = $0; sub(/^\t *[0-9]+ - /, "", entry)
      if (section == "failed") ctestFailed[++nCtest] = entry
      else if (entry ~ /\(Skipped\)$/) skipped++
      else if (entry ~ /\(Disabled\)$/) disabled++
      next
    }
    END {
      if (kind == "") { print "none"; exit }
      if (kind == "ctest") {
        # ctest counts a skipped test among those out of the total, a disabled one not.
        printf "%d %d %d\n", total - failed - skipped, failed, skipped + disabled
        for (i = 1; i <= nCtest; i++) print ctestFailed[i]
      } else {
        printf "%d %d %d\n", passed, failed, skipped
        for (i = 1; i <= nOwn; i++) print own[i]
      }
    }' "$1"
}

sum_passed=0 sum_failed=0 sum_skipped=0
lines=()
for stage in "$@"; do
  log=$dir/$stage.log
  status=$(cat "$dir/$stage.status" 2>/dev/null || echo "none")
  passed=0 failed=0 skipped=0 note=""
  names=()
  if [ -f "$log" ]; then
    mapfile -t result < <(counts "$log")
  else
    result=(none)
  fi
  if [ "${result[0]}" = none ]; then
    failed=1
    note="no test results"
  else
    read -r passed failed skipped <<<"${result[0]}"
    names=("${result[@]:1}")
    if ((passed + failed + skipped == 0)); then
      failed=1
      note="no tests ran"
    fi
  fi
  if [ "$status" = none ]; then
    ((failed > 0)) || failed=1
    note=${note:-"did not finish"}
  elif [ "$status" != 0 ] && ((failed == 0)); then
    failed=1
    note="exit status $status"
  fi
  line=$(printf '  %-8s %5d passed, %d failed, %d skipped' "$stage" "$passed" "$failed" "$skipped")
  if ((failed > 0)); then
    line+="   FAILED${note:+ ($note)}"
    for n in "${names[@]}"; do line+=$'\n'"      failed: $n"; done
    if [ -f "$log" ]; then line+=$'\n'"      log: $log"; else line+=$'\n'"      log: none"; fi
  fi
  lines+=("$line")
  sum_passed=$((sum_passed + passed))
  sum_failed=$((sum_failed + failed))
  sum_skipped=$((sum_skipped + skipped))
done

echo "======== summary"
printf '%s\n' "${lines[@]}"
echo "total: $sum_passed passed, $sum_failed failed, $sum_skipped skipped"
((sum_failed == 0))
