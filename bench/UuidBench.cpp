// Our time-based UUIDs (uuid_create + uuid_pack, as the platform service makes them)
// against libuuid's uuid_generate_time, on 1 and 4 threads; against an earlier build of
// this library when LUM_BENCH_UUID_BASELINE_LIB names its liblum.so, also on a time of day
// that moves in 1 ms steps (UUIDs a second and CPU seconds a second, 1 and 16 threads);
// and how often the generator reads the clock per UUID, with the system's time of day and
// with a coarse one.
//
// libuuid exports one of our names (uuid_compare) under another signature, and the earlier
// build all of them, so both are opened privately and only their generators are looked
// up: no set of names can stand in for another.

#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "ident/UuidClock.h"
#include "lum/uuid.h"

// While positive, the time of day of this whole program moves in steps of this many
// microseconds (the real time rounded down), for the generators of both builds.
std::atomic<long long> steppedTimeOfDayUs{0};
// The threads of a stepped benchmark still in their loop: the last one out restores the
// real time of day, so that no thread finishes on it.
std::atomic<int> steppedThreads{0};

// The C library's time of day, stood in for here: the program exports it (see
// CMakeLists.txt), so the earlier build opened beside ours reads it too, through its own
// reference to gettimeofday, as ours does.
extern "C" __attribute__((visibility("default"))) int gettimeofday(struct timeval* __restrict tv,
                                                         void* __restrict) __THROW {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  long long us = static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  const long long step = steppedTimeOfDayUs.load(std::memory_order_relaxed);
  if (step > 0) us -= us % step;
  tv->tv_sec = static_cast<time_t>(us / 1000000);
  tv->tv_usec = static_cast<suseconds_t>(us % 1000000);
  return 0;
}

namespace {

using GenerateTime = void (*)(unsigned char out[16]);
GenerateTime libuuidGenerateTime;

// The earlier build's generator, and the name its rows give it.
using Create = int (*)(uuid_t*);
using Pack = void (*)(const uuid_t*, uint8_t*);
Create baselineCreate;
Pack baselinePack;
std::string baselineName;

long voluntarySwitches() {
  struct rusage usage;
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// How often a caller went to sleep per UUID: a thread that waits for a lock in the kernel
// gives up its processor, so this counts the waits that spinning did not spare. Summed
// over the threads, divided by every thread's UUIDs.
void countSleeps(benchmark::State& state, long switchesBefore) {
  state.counters["sleeps_per_uuid"] =
      benchmark::Counter(static_cast<double>(voluntarySwitches() - switchesBefore) /
                         (static_cast<double>(state.iterations()) * state.threads()));
}

template <Create create, Pack pack>
void uuidLoop(benchmark::State& state) {
  uuid_t u;
  uint8_t packed[16];
  long switches = voluntarySwitches();
  for (auto _ : state) {
    create(&u);
    pack(&u, packed);
    benchmark::DoNotOptimize(packed);
  }
  state.SetItemsProcessed(state.iterations());
  countSleeps(state, switches);
}

void BM_Uuid_lum(benchmark::State& state) { uuidLoop<uuid_create, uuid_pack>(state); }

int callBaselineCreate(uuid_t* u) { return baselineCreate(u); }
void callBaselinePack(const uuid_t* u, uint8_t* out) { baselinePack(u, out); }
void BM_Uuid_baseline(benchmark::State& state) { uuidLoop<callBaselineCreate, callBaselinePack>(state); }

double threadCpuSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// UUIDs on a time of day in 1 ms steps: a generator makes 1025 at each reading and then
// waits for the next. Thread 0 waits for every thread to finish and reports for all of
// them, over the whole run from the common start to the last thread's end: UUIDs a second,
// and the CPU seconds the threads used a second (how many processors the callers keep
// busy). Google Benchmark's own rate divides by the threads' mean time, which flatters
// threads that finish unevenly.
std::atomic<int> steppedDone{0};
std::atomic<long long> steppedCpuNs{0};

template <Create create, Pack pack>
void steppedLoop(benchmark::State& state) {
  steppedThreads.fetch_add(1);
  steppedTimeOfDayUs.store(1000);
  uuid_t u;
  uint8_t packed[16];
  const double cpu = threadCpuSeconds();
  double start = 0;
  for (auto _ : state) {
    if (start == 0) start = lumbench::monotonicNs();
    create(&u);
    pack(&u, packed);
    benchmark::DoNotOptimize(packed);
  }
  const double cpuSeconds = threadCpuSeconds() - cpu;
  if (steppedThreads.fetch_sub(1) == 1) steppedTimeOfDayUs.store(0);
  steppedCpuNs.fetch_add(static_cast<long long>(cpuSeconds * 1e9));
  steppedDone.fetch_add(1);
  double rate = 0, cpuPerWall = 0;
  if (state.thread_index() == 0) {
    while (steppedDone.load() < state.threads()) {
      struct timespec pause = {0, 100000};
      nanosleep(&pause, nullptr);
    }
    const double wall = (lumbench::monotonicNs() - start) / 1e9;
    rate = static_cast<double>(state.iterations()) * state.threads() / wall;
    cpuPerWall = static_cast<double>(steppedCpuNs.load()) / 1e9 / wall;
    steppedDone.store(0);
    steppedCpuNs.store(0);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["uuids_per_second"] = benchmark::Counter(rate);
  state.counters["cpu_per_wall"] = benchmark::Counter(cpuPerWall);
}

void BM_UuidStepped_lum(benchmark::State& state) { steppedLoop<uuid_create, uuid_pack>(state); }
void BM_UuidStepped_baseline(benchmark::State& state) { steppedLoop<callBaselineCreate, callBaselinePack>(state); }

void BM_Uuid_libuuid(benchmark::State& state) {
  unsigned char out[16];
  for (auto _ : state) {
    libuuidGenerateTime(out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

// Time sources that count their reads. The generator reads once per UUID unless it runs
// 1024 counts ahead of the clock; then it sleeps and reads again after each sleep.
std::atomic<uint64_t> clockReads{0};

int countedTimeOfDay(struct timeval* tv) {
  clockReads.fetch_add(1, std::memory_order_relaxed);
  return gettimeofday(tv, nullptr);
}

// A time of day that moves in steps of the kernel tick, as a tick-based one does.
int countedCoarseTimeOfDay(struct timeval* tv) {
  clockReads.fetch_add(1, std::memory_order_relaxed);
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  tv->tv_sec = ts.tv_sec;
  tv->tv_usec = ts.tv_nsec / 1000;
  return 0;
}

template <lum::uuid::TimeSource Source>
void BM_UuidReads_lum(benchmark::State& state) {
  // Thread 0 installs the source before the threads meet at the start of the loop and
  // restores it after they meet at its end.
  if (state.thread_index() == 0) {
    clockReads.store(0);
    lum::uuid::setTimeSource(Source);
  }
  uuid_t u;
  uint8_t packed[16];
  for (auto _ : state) {
    uuid_create(&u);
    uuid_pack(&u, packed);
    benchmark::DoNotOptimize(packed);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    lum::uuid::setTimeSource(nullptr);
    // Every thread runs the same number of iterations; counters are summed over the
    // threads, so only thread 0 reports.
    double uuids = static_cast<double>(state.iterations()) * state.threads();
    state.counters["reads_per_uuid"] = static_cast<double>(clockReads.load()) / uuids;
  }
}

void registerAll() {
  if (baselineCreate) {
    for (int threads : {1, 16}) {
      benchmark::RegisterBenchmark("BM_UuidStepped/lum", BM_UuidStepped_lum)->Threads(threads)->UseRealTime();
      benchmark::RegisterBenchmark("BM_UuidStepped/baseline", BM_UuidStepped_baseline)->Threads(threads)->UseRealTime();
    }
  }
  for (int threads : {1, 4}) {
    benchmark::RegisterBenchmark("BM_Uuid/lum", BM_Uuid_lum)->Threads(threads)->UseRealTime();
    if (baselineCreate)
      benchmark::RegisterBenchmark("BM_Uuid/baseline", BM_Uuid_baseline)->Threads(threads)->UseRealTime();
    benchmark::RegisterBenchmark("BM_Uuid/libuuid", BM_Uuid_libuuid)->Threads(threads)->UseRealTime();
    benchmark::RegisterBenchmark("BM_UuidReads/gettimeofday", BM_UuidReads_lum<countedTimeOfDay>)
        ->Threads(threads)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_UuidReads/coarse", BM_UuidReads_lum<countedCoarseTimeOfDay>)
        ->Threads(threads)
        ->UseRealTime();
  }
}

std::string name(const char* base, int threads) {
  return std::string(base) + "/real_time/threads:" + std::to_string(threads);
}

}  // namespace

int main(int argc, char** argv) {
  void* libuuid = dlopen("libuuid.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!libuuid) {
    std::fprintf(stderr, "bench: %s (libuuid1 is needed)\n", dlerror());
    return 1;
  }
  libuuidGenerateTime = reinterpret_cast<GenerateTime>(dlsym(libuuid, "uuid_generate_time"));
  if (!libuuidGenerateTime) {
    std::fprintf(stderr, "bench: libuuid has no uuid_generate_time\n");
    return 1;
  }
  if (const char* path = std::getenv("LUM_BENCH_UUID_BASELINE_LIB")) {
    void* baseline = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!baseline) {
      std::fprintf(stderr, "bench: %s\n", dlerror());
      return 1;
    }
    baselineCreate = reinterpret_cast<Create>(dlsym(baseline, "uuid_create"));
    baselinePack = reinterpret_cast<Pack>(dlsym(baseline, "uuid_pack"));
    if (!baselineCreate || !baselinePack) {
      std::fprintf(stderr, "bench: %s has no uuid_create or uuid_pack\n", path);
      return 1;
    }
    const char* name = std::getenv("LUM_BENCH_UUID_BASELINE_NAME");
    baselineName = name && *name ? name : "baseline";
  }
  registerAll();
  lumbench::MedianReporter reporter;
  lumbench::runBenchmarks(argc, argv, reporter, {"threads:1$", "threads:4$", "threads:16$"});

  struct timespec coarse;
  clock_getres(CLOCK_REALTIME_COARSE, &coarse);
  auto millions = [](double perSecond) { return lumbench::fmt("%.2f M/s", perSecond / 1e6); };
  // One node and clock sequence give one UUID per 100-ns count: the format's own limit,
  // which the generator holds to rather than spend the sequence as a counter.
  constexpr double kFormatLimit = 10e6;
  for (int threads : {1, 4}) {
    double ours = reporter.counter(name("BM_Uuid/lum", threads), "items_per_second");
    double theirs = reporter.counter(name("BM_Uuid/libuuid", threads), "items_per_second");
    std::string what = "UUID, " + std::to_string(threads) + (threads == 1 ? " thread" : " threads (all together)");
    lumbench::infoRow(what.c_str(), millions(ours), "libuuid " + millions(theirs), lumbench::fmt("%.2f", ours / theirs));
    if (threads == 1) {
      lumbench::row("UUID, 1 thread, against the format's limit for one node and sequence", millions(ours),
                    "limit " + millions(kFormatLimit), lumbench::fmt("%.2f", ours / kFormatLimit), "≥ 0.90 × limit",
                    ours >= 0.9 * kFormatLimit);
    }
  }
  if (baselineCreate) {
    for (int threads : {1, 4}) {
      double ours = reporter.counter(name("BM_Uuid/lum", threads), "items_per_second");
      double before = reporter.counter(name("BM_Uuid/baseline", threads), "items_per_second");
      double sleeps = reporter.counter(name("BM_Uuid/lum", threads), "sleeps_per_uuid");
      double sleepsBefore = reporter.counter(name("BM_Uuid/baseline", threads), "sleeps_per_uuid");
      std::string what = "UUID against build " + baselineName + ", " + std::to_string(threads) +
                         (threads == 1 ? " thread" : " threads (all together); sleeps per UUID");
      std::string oursText = millions(ours), beforeText = baselineName + " " + millions(before);
      if (threads > 1) {
        oursText += lumbench::fmt("; %.3f", sleeps);
        beforeText += lumbench::fmt("; %.3f", sleepsBefore);
      }
      // One thread has no goal against an earlier build: builds before the format's limit
      // was kept reached more only by stepping the clock sequence on every burst.
      if (threads == 1) {
        lumbench::infoRow(what.c_str(), oursText, beforeText, lumbench::fmt("%.2f", ours / before));
      } else {
        std::string goal = "≥ 1.0 × " + baselineName;
        lumbench::row(what.c_str(), oursText, beforeText, lumbench::fmt("%.2f", ours / before), goal.c_str(),
                      ours >= before);
      }
    }
  }
  if (baselineCreate) {
    // The goal: the rate the clock allows, as the spinning build reached it, at far less
    // CPU.
    for (int threads : {1, 16}) {
      const std::string ours = name("BM_UuidStepped/lum", threads), before = name("BM_UuidStepped/baseline", threads);
      const double rate = reporter.counter(ours, "uuids_per_second");
      const double rateBefore = reporter.counter(before, "uuids_per_second");
      const double cpu = reporter.counter(ours, "cpu_per_wall");
      const double cpuBefore = reporter.counter(before, "cpu_per_wall");
      const std::string what = "UUID on a clock in 1 ms steps against build " + baselineName + ", " +
                               std::to_string(threads) + (threads == 1 ? " thread" : " threads (all together)");
      const std::string rateGoal = "≥ 0.95 × " + baselineName;
      lumbench::row((what + ": UUIDs a second").c_str(), millions(rate), baselineName + " " + millions(rateBefore),
                    lumbench::fmt("%.2f", rate / rateBefore), rateGoal.c_str(), rate >= 0.95 * rateBefore);
      const std::string cpuGoal = "≤ 0.25 × " + baselineName;
      lumbench::row((what + ": CPU seconds a second").c_str(), lumbench::fmt("%.3f", cpu),
                    baselineName + " " + lumbench::fmt("%.3f", cpuBefore), lumbench::fmt("%.3f", cpu / cpuBefore),
                    cpuGoal.c_str(), cpu <= 0.25 * cpuBefore);
    }
  }
  for (const char* source : {"gettimeofday", "coarse"}) {
    for (int threads : {1, 4}) {
      std::string bench = name((std::string("BM_UuidReads/") + source).c_str(), threads);
      double readsPerUuid = reporter.counter(bench, "reads_per_uuid");
      double rate = reporter.counter(bench, "items_per_second");
      bool isCoarse = std::string(source) == "coarse";
      std::string what = std::string("UUID clock reads per UUID, ") +
                         (isCoarse ? lumbench::fmt("time of day in %.0f µs steps", static_cast<double>(coarse.tv_nsec) / 1e3)
                                   : std::string("gettimeofday")) +
                         ", " + std::to_string(threads) + (threads == 1 ? " thread" : " threads");
      lumbench::infoRow(what.c_str(), lumbench::fmt("%.3f reads/UUID, ", readsPerUuid) + millions(rate), "—", "—");
    }
  }
  return 0;
}
