// Our time-based UUIDs (uuid_create + uuid_pack, as the platform service makes them)
// against libuuid's uuid_generate_time, on 1 and 4 threads; and how often the generator
// reads the clock per UUID, with the system's time of day and with a coarse one.
//
// libuuid exports one of our names (uuid_compare) under another signature, so it is opened
// privately and only its generator is looked up: neither set of names can stand in for
// the other.

#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "BenchSupport.h"
#include "ident/UuidClock.h"
#include "lum/uuid.h"

namespace {

using GenerateTime = void (*)(unsigned char out[16]);
GenerateTime libuuidGenerateTime;

void BM_Uuid_lum(benchmark::State& state) {
  uuid_t u;
  uint8_t packed[16];
  for (auto _ : state) {
    uuid_create(&u);
    uuid_pack(&u, packed);
    benchmark::DoNotOptimize(packed);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Uuid_libuuid(benchmark::State& state) {
  unsigned char out[16];
  for (auto _ : state) {
    libuuidGenerateTime(out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

// Time sources that count their reads. The generator reads once per UUID unless it has
// used up a reading's 1025 UUIDs and spins for the next one.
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
  for (int threads : {1, 4}) {
    benchmark::RegisterBenchmark("BM_Uuid/lum", BM_Uuid_lum)->Threads(threads)->UseRealTime();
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
  registerAll();
  lumbench::MedianReporter reporter;
  lumbench::runBenchmarks(argc, argv, reporter, {"threads:1$", "threads:4$"});

  struct timespec coarse;
  clock_getres(CLOCK_REALTIME_COARSE, &coarse);
  auto millions = [](double perSecond) { return lumbench::fmt("%.2f M/s", perSecond / 1e6); };
  for (int threads : {1, 4}) {
    double ours = reporter.counter(name("BM_Uuid/lum", threads), "items_per_second");
    double theirs = reporter.counter(name("BM_Uuid/libuuid", threads), "items_per_second");
    std::string what = "UUID, " + std::to_string(threads) + (threads == 1 ? " thread" : " threads (all together)");
    if (threads == 1)
      lumbench::row(what.c_str(), millions(ours), "libuuid " + millions(theirs), lumbench::fmt("%.2f", ours / theirs),
                    "≥ 10 M/s", ours >= 10e6);
    else
      lumbench::infoRow(what.c_str(), millions(ours), "libuuid " + millions(theirs),
                        lumbench::fmt("%.2f", ours / theirs));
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
