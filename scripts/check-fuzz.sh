#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for a bounded time, several at once, on a copy of its seed corpus in a
# temporary directory, so the repository stays as it was. Fails when any target reports
# a crash, leak, timeout, memory blow-up or failed property; the input that did it is
# kept under <build>/fuzz-artifacts/<target>/ for replay (<build>/tests/fuzz/fuzz_<target> FILE).
#   LUM_FUZZ_SECONDS  time per target (default 30)
#   LUM_FUZZ_JOBS     targets run at once (default: the number of processors)
#   LUM_FUZZ_BUILD    build directory (default build-fuzz)
#   arguments         only these targets (e.g. vm_args md5); default all
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh fuzz
root=$PWD
build=${LUM_FUZZ_BUILD:-build-fuzz}
seconds=${LUM_FUZZ_SECONDS:-30}
jobs=${LUM_FUZZ_JOBS:-$(nproc)}

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz

if (($#)); then
  targets=("$@")
else
  targets=()
  for dir in tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
for name in "${targets[@]}"; do
  [ -x "$build/tests/fuzz/fuzz_$name" ] || { echo "no fuzz target fuzz_$name"; exit 1; }
  [ -d "tests/fuzz/corpus/$name" ] || { echo "no seed corpus tests/fuzz/corpus/$name"; exit 1; }
done
for exe in "$build"/tests/fuzz/fuzz_*; do
  [ -d "tests/fuzz/corpus/$(basename "$exe" | sed 's/^fuzz_//')" ] || { echo "$exe has no seed corpus"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One target in a directory of its own; its private files go below its own TMPDIR.
run_one() {
  local name=$1 dir=$work/$1
  mkdir -p "$dir/corpus" "$dir/tmp"
  cp "tests/fuzz/corpus/$name/"* "$dir/corpus/"
  set +e
  (cd "$dir" && TMPDIR="$dir/tmp" "$root/$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/" corpus >"$dir/log" 2>&1)
  echo $? >"$dir/rc"
  echo "   fuzz_$name ended (exit $(cat "$dir/rc"))"
}

# A line every 10 seconds while the targets run. Its sleep keeps no output open, so a
# caller reading the output through a pipe is not held up once this is killed.
progress() {
  local start=$SECONDS
  while sleep 10 </dev/null >/dev/null 2>&1; do
    echo "   fuzzing: $(find "$work" -name rc | wc -l) of ${#targets[@]} targets done, $((SECONDS - start)) s"
  done
}

echo "== ${#targets[@]} targets, $seconds s each, $jobs at once"
progress &
reporter=$!
running=0
pids=()
for name in "${targets[@]}"; do
  run_one "$name" &
  pids+=($!)
  if ((++running >= jobs)); then
    wait -n || true  # the reporter ends only when killed: this is a target
    ((running--))
  fi
done
wait "${pids[@]}" 2>/dev/null || true
kill "$reporter"
wait "$reporter" 2>/dev/null || true

passed=0
failed=0
for name in "${targets[@]}"; do
  dir=$work/$name
  rc=$(cat "$dir/rc")
  runs=$(sed -n 's/^Done \([0-9]*\) runs in .*/\1/p' "$dir/log" | tail -1)
  if [ "$rc" = 0 ] && [ -n "$runs" ]; then
    printf 'fuzz_%-20s %12s runs in %ss\n' "$name" "$runs" "$seconds"
    passed=$((passed + 1))
    continue
  fi
  failed=$((failed + 1))
  echo "fuzz_$name FAILED (exit $rc):"
  tail -n 40 "$dir/log" | sed 's/^/  /'
  kept=$root/$build/fuzz-artifacts/$name
  inputs=()
  for artifact in "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* "$dir"/slow-unit-*; do
    [ -e "$artifact" ] || continue
    mkdir -p "$kept"
    cp "$artifact" "$kept/"
    inputs+=("$kept/$(basename "$artifact")")
    echo "  input kept: $kept/$(basename "$artifact")"
  done
  echo "FAILED: fuzz_$name (exit $rc${inputs:+, input kept: ${inputs[*]}})"
done

# The README's long run by hand, as written but for a few seconds and a scratch corpus of
# its own, so that its words stay true.
readme=$(awk 'pending && /^```/ { pending = 0; inside = 1; next }
              pending { pending = 0 }
              /^<!-- recipe: fuzz-long-run -->$/ { pending = 1; next }
              inside && /^```$/ { exit }
              inside { print }' README.md)
readme=${readme//\/tmp\/corpus-vm_args/$work\/readme-corpus}
readme=${readme//-max_total_time=3600/-max_total_time=3}
readme=${readme//build-fuzz\//$build\/}
if [ -z "$readme" ]; then
  echo "FAILED: no fuzz-long-run recipe in the README"
  failed=$((failed + 1))
elif (cd "$root" && bash -euo pipefail -c "$readme") >"$work/readme.log" 2>&1; then
  echo "the README's long run ran (3 s)"
else
  echo "FAILED: the README's long run:"
  tail -n 20 "$work/readme.log" | sed 's/^/  /'
  failed=$((failed + 1))
fi
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
