#!/usr/bin/env bash
# Measures the library against its peers, each pair in the same run on this machine, and
# writes the results table (Markdown) with the machine it came from.
#   bash scripts/bench.sh
# LUM_BENCH_BUILD    build directory (default build-bench: Release, device root ".")
# LUM_BENCH_RESULTS  where the table goes (default $LUM_BENCH_BUILD/RESULTS.md)
# LUM_BENCH_ARGS     extra Google Benchmark flags, e.g. --benchmark_repetitions=10
# LUM_BENCH_BASELINE a git revision whose library the UUIDs and the class-path walk are
#                    also measured against, in the same run (default f8c7de0, before the
#                    UUID lock stopped convoying and the walk was rewritten; empty: none)
# Not part of the tests: the figures depend on the machine and on what else it runs.
set -euo pipefail
cd "$(dirname "$0")/.."
# hyperfine pairs the launches; libuuid1 is the UUID peer, opened at run time.
bash scripts/install-deps.sh bench
root=$PWD
build=${LUM_BENCH_BUILD:-build-bench}
results=${LUM_BENCH_RESULTS:-$build/RESULTS.md}
gbench_args=(--benchmark_color=false ${LUM_BENCH_ARGS:-})

cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target lum lumhost lum_bench_md5 lum_bench_uuid lum_bench_clock \
  lum_bench_classpath lum_bench_walk lum_bench_stamp bench_jar platform_jar
build=$(cd "$build" && pwd)
jdk=$(grep -E '^LUM_JDK_HOME:' "$build/CMakeCache.txt" | cut -d= -f2)
java=$jdk/bin/java
lumhost=$build/host/lumhost
logs=$build/bench-logs
rm -rf "$logs" && mkdir -p "$logs"
rows=$logs/rows.md
: >"$rows"

# The demo's device tree, with the benchmark programs as the extension archives. The
# build's device root is ".", so lumhost runs from inside the tree.
device=$build/bench-device
rm -rf "$device"  # the build's own; it may predate device-tree.sh's marker
bash scripts/device-tree.sh "$device" --jdk "$jdk" --lib "$build/liblum.so" \
  --jar "$build/java/bench.jar" --jar "$build/java/platform.jar" --hostid BENCH-0001
# The UUID generator may leave its node file in the working directory.
work=$build/bench-work
rm -rf "$work" && mkdir -p "$work"

# run NAME COMMAND...: the program's output into its log, its result rows into the table.
run() {
  local name=$1
  shift
  echo "--- $name"
  "$@" 2>&1 | tee "$logs/$name.log"
  grep -E '^\| ' "$logs/$name.log" >>"$rows"
}

(cd "$work" && run md5 "$build/bench/lum_bench_md5" "${gbench_args[@]}")
# The library at an earlier revision (LUM_BENCH_BASELINE; empty for none), built from git:
# the UUID and class-path benchmarks open it privately and time it beside today's.
baseline=${LUM_BENCH_BASELINE-f8c7de0}
uuid_env=()
if [ -n "$baseline" ] && revision=$(git rev-parse -q --verify "$baseline^{commit}"); then
  base=$build/baseline
  # Extracted again only for another revision, so that a rerun builds nothing.
  if [ "$(cat "$base/src/.revision" 2>/dev/null)" != "$revision" ]; then
    rm -rf "$base" && mkdir -p "$base/src"
    git archive "$revision" | tar -x -C "$base/src"
    echo "$revision" >"$base/src/.revision"
  fi
  cmake -S "$base/src" -B "$base/build" -DCMAKE_BUILD_TYPE=Release -DLUM_DEVICE_ROOT=. -DLUM_BUILD_TESTS=OFF >/dev/null
  cmake --build "$base/build" -j"$(nproc)" --target lum >/dev/null
  baseline=$(git rev-parse --short "$revision")
  uuid_env=(LUM_BENCH_UUID_BASELINE_LIB="$base/build/liblum.so.1" LUM_BENCH_UUID_BASELINE_NAME="$baseline")
  export LUM_BENCH_WALK_BASELINE=$base/build/liblum.so.1
else
  [ -z "$baseline" ] || echo "--- no revision $baseline here: nothing is set against an earlier build"
  baseline=
fi
(cd "$work" && run uuid env "${uuid_env[@]}" "$build/bench/lum_bench_uuid" "${gbench_args[@]}")
(cd "$work" && run clock "$build/bench/lum_bench_clock" "${gbench_args[@]}")
(cd "$work" && run classpath "$build/bench/lum_bench_classpath" "${gbench_args[@]}")
# Natives: one VM's figures move together with where the machine places it (on this kind of
# machine by up to half), so the medians over several VMs are set against each other.
vms=5
echo "--- natives ($vms VMs)"
for i in $(seq 1 $vms); do (cd "$device" && "$lumhost" bench/Natives) 2>&1 | tee -a "$logs/natives.log"; done
awk -F'\t' -v vms=$vms '
  $1 == "natives" { k = $2; c[k]++; v[k, c[k]] = $3 }
  function med(k,   i, j, x, n) {
    n = c[k]
    for (i = 2; i <= n; i++) { x = v[k, i]; for (j = i - 1; j >= 1 && v[k, j] > x; j--) v[k, j + 1] = v[k, j]; v[k, j + 1] = x }
    return (n % 2) ? v[k, (n + 1) / 2] : (v[k, n / 2] + v[k, n / 2 + 1]) / 2
  }
  function row(what, ours, peerName, peer, goal, met) {
    printf "| %s (median of %d VMs) | %.1f ns | %s %.1f ns | %.2f | %s | %s |\n", what, vms, ours, peerName, peer, ours / peer,
      goal == "" ? "—" : goal, goal == "" ? "—" : (met ? "yes" : "**no**")
  }
  END {
    nano = med("System.nanoTime"); ticks = med("PlatformUtil.ticks0"); nanoTicks = med("Clock.nanoTicks0")
    suuid = med("new SUuid()"); random = med("UUID.randomUUID()")
    getenv0 = med("LumLib.getenv0(HOME)"); getenv = med("System.getenv(HOME)")
    row("Java PlatformUtil.ticks0()", ticks, "System.nanoTime()", nano, "≤ 2 × System.nanoTime()", ticks <= 2 * nano)
    row("Java Clock.nanoTicks0()", nanoTicks, "System.nanoTime()", nano, "", 0)
    row("Java new SUuid() (with init0)", suuid, "UUID.randomUUID()", random, "< 1 × UUID.randomUUID()", suuid < random)
    row("Java LumLib.getenv0(\"HOME\"), a new string each call", getenv0, "System.getenv (cached)", getenv, "", 0)
  }' "$logs/natives.log" | tee -a "$rows"

# --- Launch: lumhost against the JDK's launcher with the options lumhost hands the VM.
cd "$device"
lum_debug=1 "$lumhost" bench/Return >"$logs/launch-debug.log" 2>&1
mapfile -t vm_options < <(sed -n 's/^lum>     javaOption\[[0-9]*\] = "\(.*\)"$/\1/p' "$logs/launch-debug.log")
java_options=()
class_path=
for option in "${vm_options[@]}"; do
  case $option in
    exit | abort | vfprintf) ;;  # the launcher's hooks, not options
    -Djava.class.path=*) class_path=${option#-Djava.class.path=} ;;
    *) java_options+=("$option") ;;
  esac
done
# The launcher creates the VM with ignoreUnrecognized set; the java launcher needs it said.
java_command="$java -XX:+IgnoreUnrecognizedVMOptions ${java_options[*]} -cp $class_path bench.Return"
lumhost_command="$lumhost bench/Return"
echo "--- launch: $java_command"
$java_command  # fails here rather than inside hyperfine if an option is refused
rounds=3
for round in $(seq 1 $rounds); do
  # Alternate which goes first, so that neither always runs on a warmer machine.
  if ((round % 2)); then first=$lumhost_command second=$java_command; else first=$java_command second=$lumhost_command; fi
  hyperfine -N --warmup 5 --runs 30 --export-csv "$logs/launch-$round.csv" -n first "$first" -n second "$second" \
    >"$logs/launch-$round.log" 2>&1
  awk -F, -v lumFirst=$((round % 2)) 'NR > 1 { who = ($1 == "first") == (lumFirst == 1) ? "lumhost" : "java"; print who, $4 }' \
    "$logs/launch-$round.csv" >>"$logs/launch-medians.txt"
done
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
lum_s=$(awk '$1 == "lumhost" { print $2 }' "$logs/launch-medians.txt" | median)
java_s=$(awk '$1 == "java" { print $2 }' "$logs/launch-medians.txt" | median)
awk -v l="$lum_s" -v j="$java_s" -v r=$rounds 'BEGIN {
  printf "| Launch, main returns at once (median of %d paired hyperfine rounds of 30 runs) | %.1f ms | java launcher %.1f ms | %.2f | ≤ 1.0 × java | %s |\n",
    r, l * 1000, j * 1000, l / j, (l <= j) ? "yes" : "**no**" }' | tee -a "$rows"

# Where lumhost's launch goes: its debug lines, line-buffered (stdbuf) and stamped as they
# arrive, from just before the start; per phase the median of 7 runs.
for i in $(seq 1 7); do
  lum_debug=1 "$build/bench/lum_bench_stamp" stdbuf -oL "$lumhost" bench/Return >"$logs/launch-stamped-$i.log"
done
awk -F'\t' '
  FNR == 1 { if (NR > 1) phases(); n = 0 }
  { n++; time[n] = $1; text[n] = $2 }
  END {
    phases()
    split("process start (stdbuf, then lumhost), library load, debug switch|initPaths, buildArgs, loadDLL (dlopen of the VM library), banner|createVM (JNI_CreateJavaVM)|invokeLUM: main class and method lookup|main()|cleanup: detach, DestroyJavaVM|process exit|total", label, "|")
    printf "lumhost launch, where the time goes (debug runs, lines stamped on arrival; medians of %d runs):\n", runs
    for (p = 1; p <= 8; p++) {
      # Insertion sort: mawk has no asort.
      for (i = 2; i <= runs; i++) {
        v = d[p, i]
        for (j = i - 1; j >= 1 && d[p, j] > v; j--) d[p, j + 1] = d[p, j]
        d[p, j + 1] = v
      }
      printf "  %-66s %7.2f ms\n", label[p], (runs % 2) ? d[p, (runs + 1) / 2] : (d[p, runs / 2] + d[p, runs / 2 + 1]) / 2
    }
  }
  function at(pattern,   i) { for (i = 1; i <= n; i++) if (index(text[i], pattern) == 1) return time[i]; return -1 }
  # The steps between the debug switch and createVM take well under a millisecond each:
  # their lines often arrive in one read, so they are one phase here.
  function phases(   mark, p, prev, t) {
    split("lum> debug = true|lum> createVM()|lum> invokeLUM()|lum>   Launching main method...|lum> cleanup()|lum>   VM Destroyed...|(exit ", mark, "|")
    runs++
    prev = 0
    for (p = 1; p <= 7; p++) {
      t = at(mark[p])
      if (t < 0) t = prev
      d[p, runs] = t - prev
      prev = t
    }
    d[8, runs] = prev
  }' "$logs"/launch-stamped-*.log | tee "$logs/launch-breakdown.txt"
# The VM's own account of its creation, under each launcher.
"$lumhost" bench/Return -@Xlog:startuptime 2>/dev/null | grep -E 'Create VM' | sed 's/^/  lumhost: /' | tee -a "$logs/launch-breakdown.txt" || true
$java -XX:+IgnoreUnrecognizedVMOptions -Xlog:startuptime "${java_options[@]}" -cp "$class_path" bench.Return 2>/dev/null |
  grep -E 'Create VM' | sed 's/^/  java:    /' | tee -a "$logs/launch-breakdown.txt" || true
if command -v perf >/dev/null && perf stat -e task-clock true >/dev/null 2>&1; then
  for who in lumhost java; do
    if [ $who = lumhost ]; then command=$lumhost_command; else command=$java_command; fi
    # Software counters only: this machine may offer no hardware ones.
    perf stat -r 10 -x, -e task-clock,page-faults,context-switches $command 2>&1 >/dev/null |
      awk -F, -v who=$who '/task-clock|page-faults|context-switches/ { printf "  %s %s: %s\n", who, $3, $1 }' |
      tee -a "$logs/launch-breakdown.txt"
  done
fi
cd "$root"

# --- The table, with the machine it came from.
{
  echo "# Benchmark results"
  echo
  echo "Each figure is measured against its peer in the same run on the same machine; ratios are ours"
  echo "over the peer's (time, or for MD5 and UUIDs throughput, as the goal column says)."
  echo
  echo "- Command: \`bash scripts/bench.sh\`${LUM_BENCH_ARGS:+ with LUM_BENCH_ARGS=\"$LUM_BENCH_ARGS\"}"
  echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC'); commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)$(git diff --quiet HEAD 2>/dev/null || echo ' with local changes')"
  echo "- Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), nproc $(nproc), $(uname -sr)"
  echo "- Compiler: $(c++ --version | head -1); Java: $("$java" -version 2>&1 | head -1)"
  echo "- Peers: OpenSSL $(dpkg-query -W -f='${Version}' libssl3 2>/dev/null || echo '?') (libcrypto), libuuid $(dpkg-query -W -f='${Version}' libuuid1 2>/dev/null || echo '?'), GNU find $(find --version | head -1 | awk '{print $NF}'), hyperfine $(hyperfine --version | awk '{print $2}')${baseline:+, this library at $baseline (UUIDs, class-path walk)}"
  echo
  echo "| Measurement | Ours | Peer | Ratio | Goal | Met |"
  echo "|---|---|---|---|---|---|"
  cat "$rows"
  echo
  echo '```'
  grep -h -E '^MD5:' "$logs/md5.log" || true
  cat "$logs/launch-breakdown.txt"
  echo '```'
} >"$results"
echo "--- results: $results"
cat "$results"
