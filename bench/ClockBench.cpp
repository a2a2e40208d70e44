// The platform service's two clock reads against a bare clock_gettime(CLOCK_MONOTONIC),
// the counter they read on Linux, on 1 and 4 threads. Both reads take the one clock
// mutex, so 4 threads together are serialised by design.

#include <time.h>

#include "BenchSupport.h"
#include "lum/Lum.h"

namespace {

void BM_Clock_bare(benchmark::State& state) {
  struct timespec ts;
  for (auto _ : state) {
    clock_gettime(CLOCK_MONOTONIC, &ts);
    benchmark::DoNotOptimize(ts);
  }
  state.SetItemsProcessed(state.iterations());
}

// The instance is fetched on every call, as the natives do.
void BM_Clock_getTickCount(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Lum::getInstance()->getTickCount());
  state.SetItemsProcessed(state.iterations());
}

void BM_Clock_getNanos(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Lum::getInstance()->getNanos());
  state.SetItemsProcessed(state.iterations());
}

std::string name(const char* base, int threads) {
  return std::string(base) + "/real_time/threads:" + std::to_string(threads);
}

}  // namespace

int main(int argc, char** argv) {
  if (!Lum::getInstance()) return 1;
  for (int threads : {1, 4}) {
    benchmark::RegisterBenchmark("BM_Clock/bare", BM_Clock_bare)->Threads(threads)->UseRealTime();
    benchmark::RegisterBenchmark("BM_Clock/getTickCount", BM_Clock_getTickCount)->Threads(threads)->UseRealTime();
    benchmark::RegisterBenchmark("BM_Clock/getNanos", BM_Clock_getNanos)->Threads(threads)->UseRealTime();
  }
  lumbench::MedianReporter reporter;
  lumbench::runBenchmarks(argc, argv, reporter, {"threads:1$", "threads:4$"});

  // Per call: wall time per iteration of one thread; with 4 threads, the time each call
  // takes as seen by its caller (4 x the wall time per call of all of them together).
  for (int threads : {1, 4}) {
    double bare = reporter.ns(name("BM_Clock/bare", threads)) * threads;
    for (const char* op : {"getTickCount", "getNanos"}) {
      double ours = reporter.ns(name((std::string("BM_Clock/") + op).c_str(), threads)) * threads;
      std::string what = std::string("Clock ") + op + ", " + std::to_string(threads) +
                         (threads == 1 ? " thread" : " threads (ns per call as each caller sees it)");
      std::string ratio = lumbench::fmt("%.2f", ours / bare);
      std::string peer = "clock_gettime " + lumbench::fmt("%.1f ns", bare);
      if (threads == 1)
        lumbench::row(what.c_str(), lumbench::fmt("%.1f ns", ours), peer, ratio, "≤ 1.5 × clock_gettime",
                      ours / bare <= 1.5);
      else
        lumbench::infoRow(what.c_str(), lumbench::fmt("%.1f ns", ours), peer, ratio);
    }
  }
  return 0;
}
