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
bash scripts/install-deps.sh clang libclang-rt-14-dev
root=$PWD
build=${LUM_FUZZ_BUILD:-build-fuzz}
seconds=${LUM_FUZZ_SECONDS:-30}
jobs=${LUM_FUZZ_JOBS:-$(nproc)}

cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUM_DEVICE_ROOT=. -DLUM_FUZZ=ON -DLUM_SANITIZE=address,undefined >/dev/null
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
}

running=0
for name in "${targets[@]}"; do
  run_one "$name" &
  if ((++running >= jobs)); then
    wait -n || true
    ((running--))
  fi
done
wait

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
  for artifact in "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* "$dir"/slow-unit-*; do
    [ -e "$artifact" ] || continue
    mkdir -p "$kept"
    cp "$artifact" "$kept/"
    echo "  input kept: $kept/$(basename "$artifact")"
  done
done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
