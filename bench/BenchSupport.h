#ifndef LUM_BENCH_BENCHSUPPORT_H
#define LUM_BENCH_BENCHSUPPORT_H

// What the benchmark programs share: a reporter that keeps the median of every benchmark
// besides printing the usual table, the row format of the results table, and the rate of
// the time-stamp counter for cycles-per-byte figures.

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace lumbench {

// Median of each benchmark over its repetitions, keyed by the run name without the
// aggregate suffix (e.g. "BM_Md5/lum/1024" or "BM_Uuid/lum/real_time/threads:4").
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal: the output usually goes to a log.
  MedianReporter() : benchmark::ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  struct Figures {
    double realNs = 0;  // wall time per iteration
    std::map<std::string, double> counters;
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // Without repetitions there is no aggregate: the single run is the figure.
      bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!single && !median) continue;
      Figures f;
      f.realNs = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      for (const auto& c : run.counters) f.counters[c.first] = c.second.value;
      figures_[run.run_name.str()] = f;
    }
  }

  // The figures of name; exits with the names known when there is none, so a renamed
  // benchmark cannot silently drop a row.
  const Figures& get(const std::string& name) const {
    auto it = figures_.find(name);
    if (it == figures_.end()) {
      std::fprintf(stderr, "bench: no figures for %s; known:\n", name.c_str());
      for (const auto& f : figures_) std::fprintf(stderr, "  %s\n", f.first.c_str());
      std::exit(3);
    }
    return it->second;
  }
  double ns(const std::string& name) const { return get(name).realNs; }
  double counter(const std::string& name, const std::string& key) const {
    const Figures& f = get(name);
    auto it = f.counters.find(key);
    return it == f.counters.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, Figures> figures_;
};

// Runs the registered benchmarks with repetitions interleaved at random (so that a
// benchmark and its peer see the same drift of the machine) unless the command line
// chooses otherwise. groups, when given and the command line names no filter, are
// filters run one after the other: the interleaving stays within each (runs on 4 threads
// made the lock-taking 1-thread runs between them several times as noisy).
inline void runBenchmarks(int argc, char** argv, MedianReporter& reporter,
                          const std::vector<std::string>& groups = {}) {
  std::vector<char*> args(argv, argv + argc);
  auto given = [&](const char* flag) {
    for (int i = 1; i < argc; ++i)
      if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
    return false;
  };
  static char repetitions[] = "--benchmark_repetitions=9";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char aggregatesOnly[] = "--benchmark_display_aggregates_only=true";
  if (!given("--benchmark_repetitions")) args.push_back(repetitions);
  if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleave);
  if (!given("--benchmark_display_aggregates_only")) args.push_back(aggregatesOnly);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  bool filtered = given("--benchmark_filter");
  benchmark::Initialize(&count, args.data());
  if (groups.empty() || filtered) {
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } else {
    for (const std::string& group : groups) benchmark::RunSpecifiedBenchmarks(&reporter, group);
  }
  benchmark::Shutdown();
  std::printf("\n");
}

// One row of the results table: | measurement | ours | peer | ratio | goal | met |.
// scripts/bench.sh collects the lines that begin with "| ".
inline void row(const char* what, const std::string& ours, const std::string& peer, const std::string& ratio,
                const char* goal, bool met) {
  std::printf("| %s | %s | %s | %s | %s | %s |\n", what, ours.c_str(), peer.c_str(), ratio.c_str(), goal,
              met ? "yes" : "**no**");
  std::fflush(stdout);
}

// A row with no goal of its own: context for the rows that have one.
inline void infoRow(const char* what, const std::string& ours, const std::string& peer, const std::string& ratio) {
  std::printf("| %s | %s | %s | %s | — | — |\n", what, ours.c_str(), peer.c_str(), ratio.c_str());
  std::fflush(stdout);
}

inline std::string fmt(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

inline double monotonicNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// Time-stamp counter ticks per second, measured against CLOCK_MONOTONIC over 200 ms;
// 0 where there is no such counter. With constant_tsc this is the nominal frequency, so
// figures derived from it are reference cycles, not the core's (turbo) cycles.
inline double tscHz() {
#if defined(__x86_64__) || defined(__i386__)
  double t0 = monotonicNs();
  unsigned long long c0 = __rdtsc();
  struct timespec pause = {0, 200 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  double t1 = monotonicNs();
  unsigned long long c1 = __rdtsc();
  return static_cast<double>(c1 - c0) / ((t1 - t0) / 1e9);
#else
  return 0;
#endif
}

// The core's clock while it runs flat out: a chain of 2 x 10^9 dependent additions, one
// cycle each, timed against CLOCK_MONOTONIC (the median of three tries); 0 off x86-64.
// Unlike the time-stamp counter, this follows turbo.
inline double coreHz() {
#if defined(__x86_64__)
  double tries[3];
  for (double& hz : tries) {
    uint64_t x = 0, n = 100000000;
    double t0 = monotonicNs();
    asm volatile(
        "1:\n\t"
        ".rept 20\n\t"
        "add $1, %0\n\t"
        ".endr\n\t"
        "dec %1\n\t"
        "jnz 1b"
        : "+r"(x), "+r"(n));
    hz = 20.0 * 100000000 / ((monotonicNs() - t0) / 1e9);
  }
  std::sort(tries, tries + 3);
  return tries[1];
#else
  return 0;
#endif
}

}  // namespace lumbench

#endif
