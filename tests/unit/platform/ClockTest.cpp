#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FakeKernel.h"
#include "StressScale.h"
#include "lum/LumQnx.h"

using lum::test::FakeKernel;
using lum::test::ScopedKernel;
using lum::test::stressScale;

namespace {

class ClockTest : public ::testing::Test {
 protected:
  FakeKernel kernel;
  ScopedKernel scoped{&kernel};
};

TEST_F(ClockTest, TicksCountFromTheFirstRead) {
  kernel.cycles = 7000000000u;  // the counter's own zero lies well before
  LumQnx lum;
  EXPECT_EQ(lum.getTickCount(), 0);
  kernel.cycles += 1500000000u;
  EXPECT_EQ(lum.getTickCount(), 1500);
  kernel.cycles += 999999;
  EXPECT_EQ(lum.getTickCount(), 1500);
}

TEST_F(ClockTest, FirstNanosStartsTheTickCountToo) {
  kernel.cycles = 2000000000u;
  LumQnx lum;
  EXPECT_EQ(lum.getNanos(), 2000000000);
  kernel.cycles += 999999;
  EXPECT_EQ(lum.getTickCount(), 0);
}

TEST_F(ClockTest, CounterWrapAddsTheCyclesAcrossIt) {
  kernel.rate = 1000;  // one cycle per millisecond, so the tick count is the delta
  kernel.cycles = UINT64_MAX - 9;
  LumQnx lum;
  EXPECT_EQ(lum.getTickCount(), 0);
  kernel.cycles = 5;
  EXPECT_EQ(lum.getTickCount(), 15);
}

TEST_F(ClockTest, DivisorsTruncate) {
  struct Case {
    uint64_t rate;
    uint64_t cycles;  // after the first read at 0
    long long ticks;
    long long nanos;
  } cases[] = {
      // 33,333 cycles per millisecond and 33 per microsecond, remainders dropped.
      {33333333, 33333 * 1000, 1000, 33333 * 1000 / 33 * 1000},
      {1000000000, 1500000000, 1500, 1500000000},
      // Slower than a microsecond: whole cycles rather than a division by zero.
      {500, 1234, 1234, 1234000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    kernel.rate = c.rate;
    kernel.cycles = 0;
    LumQnx lum;
    EXPECT_EQ(lum.getTickCount(), 0);
    kernel.cycles = c.cycles;
    EXPECT_EQ(lum.getTickCount(), c.ticks);
    EXPECT_EQ(lum.getNanos(), c.nanos);
  }
}

TEST_F(ClockTest, NanosAreWholeMicrosecondsOfTheRawCounter) {
  LumQnx lum;
  for (uint64_t cycles : {0ull, 999ull, 1001ull, 123456789ull, 5000000000000ull}) {
    SCOPED_TRACE(cycles);
    kernel.cycles = cycles;
    long long nanos = lum.getNanos();
    EXPECT_EQ(nanos % 1000, 0);
    EXPECT_EQ(nanos, static_cast<long long>(cycles / 1000 * 1000));
  }
}

// The reads divide by multiplying with a reciprocal of the divisor; their quotients must
// be the division's for every counter value: at the ends of the range, around the
// divisors and their highest multiples, and anywhere between.
TEST_F(ClockTest, QuotientsAreExactOverTheWholeCounterRange) {
  std::mt19937_64 random(20261222);
  for (uint64_t rate : {uint64_t{1000}, uint64_t{999999}, uint64_t{33333333}, uint64_t{1000000000},
                        uint64_t{2999999999999}, uint64_t{1} << 62, UINT64_MAX}) {
    SCOPED_TRACE(rate);
    const uint64_t perMilli = std::max<uint64_t>(rate / 1000, 1);
    const uint64_t perMicro = std::max<uint64_t>(rate / 1000000, 1);
    std::vector<uint64_t> counters = {0, 1, UINT64_MAX, UINT64_MAX - 1, uint64_t{1} << 32, (uint64_t{1} << 32) - 1,
                                      uint64_t{1} << 63};
    for (uint64_t divisor : {perMilli, perMicro}) {
      const uint64_t top = UINT64_MAX / divisor * divisor;
      for (uint64_t n : {divisor - 1, divisor, divisor + 1, top - 1, top}) counters.push_back(n);
    }
    for (int i = 0; i < 1000; ++i) counters.push_back(random());
    kernel.rate = rate;
    for (uint64_t n : counters) {
      kernel.cycles = 0;
      LumQnx lum;
      ASSERT_EQ(lum.getTickCount(), 0);  // the first read, at 0: later ticks are n / perMilli
      kernel.cycles = n;
      ASSERT_EQ(static_cast<uint64_t>(lum.getTickCount()), n / perMilli) << n;
      ASSERT_EQ(static_cast<uint64_t>(lum.getNanos()), n / perMicro * 1000) << n;
    }
  }
}

TEST_F(ClockTest, NanosBetweenTicksLeaveTheTickCount) {
  LumQnx withNanos, ticksOnly;
  EXPECT_EQ(withNanos.getTickCount(), 0);
  EXPECT_EQ(ticksOnly.getTickCount(), 0);
  for (uint64_t cycles : {300000000ull, 700000000ull, 1100000000ull}) {
    kernel.cycles = cycles;
    withNanos.getNanos();
  }
  kernel.cycles = 2500000000u;
  EXPECT_EQ(withNanos.getTickCount(), 2500);
  EXPECT_EQ(ticksOnly.getTickCount(), 2500);
}

TEST_F(ClockTest, SetTimeSetsTheClockUnlessZeroAndAlwaysSyncsTheHardwareClock) {
  struct Case {
    long long millis;
    bool sets;
    time_t seconds;
    long nanos;
  } cases[] = {
      {0, false, 0, 0},
      {1500, true, 1, 500000000},
      {-1500, true, -1, -500000000},
      {1700000000123, true, 1700000000, 123000000},
      // Past 2038: a 32-bit time_t would wrap.
      {2208988800123, true, 2208988800, 123000000},
  };
  LumQnx lum;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.millis);
    kernel.clockSettings.clear();
    kernel.clockSyncs = 0;
    EXPECT_EQ(lum.setTime(c.millis), 0);
    EXPECT_EQ(kernel.clockSyncs, 1);
    ASSERT_EQ(kernel.clockSettings.size(), c.sets ? 1u : 0u);
    if (c.sets) {
      EXPECT_EQ(kernel.clockSettings[0].tv_sec, c.seconds);
      EXPECT_EQ(kernel.clockSettings[0].tv_nsec, c.nanos);
    }
  }
}

TEST_F(ClockTest, SetTimeReturnsTheUtilityResult) {
  LumQnx lum;
  for (int status : {0, 1, 3, -1}) {  // -1: the utility cannot be started
    SCOPED_TRACE(status);
    kernel.clockSyncResult = status;
    EXPECT_EQ(lum.setTime(1500), status);
  }
}

// A counter that moves on with every read, as a real one does between callers.
class RunningKernel : public FakeKernel {
 public:
  static constexpr uint64_t kStep = 1234567;
  uint64_t clockCycles() override { return cycles.fetch_add(kStep); }
};

TEST(ClockConcurrencyTest, ConcurrentReadersNeverSeeTimeGoBackAndNoCycleIsLost) {
  RunningKernel kernel;
  ScopedKernel scoped(&kernel);
  LumQnx lum;
  constexpr int kThreads = 16;
  const int kReads = 20000 * stressScale();
  std::atomic<bool> go{false};
  std::atomic<int> decreases{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Yield while waiting: spinning starves the other threads on a small machine.
      while (!go.load()) std::this_thread::yield();
      long long lastTicks = -1, lastNanos = -1;
      for (int i = 0; i < kReads; ++i) {
        if ((i + t) % 2) {
          long long ticks = lum.getTickCount();
          if (ticks < lastTicks) ++decreases;
          lastTicks = ticks;
        } else {
          long long nanos = lum.getNanos();
          if (nanos < lastNanos) ++decreases;
          lastNanos = nanos;
        }
      }
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(decreases.load(), 0);
  // The first read was at 0: every cycle since lies in the accumulation.
  const uint64_t lastRead = kernel.cycles.load();
  EXPECT_EQ(lum.getTickCount(), static_cast<long long>(lastRead / 1000000));
}

}  // namespace
