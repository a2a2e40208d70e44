#include "lum/uuid.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "StressScale.h"
#include "UuidTestSupport.h"
#include "ident/UuidHalves.h"
#include "ident/UuidState.h"

namespace {

using lum::test::clockSequenceOf;
using lum::test::FakeClock;
using lum::test::ScopedTimeSource;
using lum::test::stressScale;
using lum::test::timestampOf;
using lum::test::UuidFixture;

using Packed = std::array<uint8_t, 16>;

Packed pack(const uuid_t& u) {
  Packed p;
  uuid_pack(&u, p.data());
  return p;
}

uuid_t example() {
  uuid_t u{};
  u.time_low = 0x01234567;
  u.time_mid = 0x89AB;
  u.time_hi_and_version = 0x1DEF;
  u.clock_seq_hi_and_reserved = 0x87;
  u.clock_seq_low = 0x65;
  const uint8_t node[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(u.node, node, 6);
  return u;
}

TEST(UuidPackTest, PacksTheClockSequenceLowOctetFirst) {
  EXPECT_EQ(pack(example()), (Packed{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0x1D, 0xEF, 0x65, 0x87,
                                     0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
}

TEST(UuidPackTest, HalvesAreComposedByValue) {
  struct Case {
    Packed packed;
    long long mostSig;
    long long leastSig;
  } cases[] = {
      {pack(example()), 0x1DEF89AB01234567LL, 0x5544332211008765LL},
      // Top bits set: the halves are Java longs, two's complement.
      {Packed{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
              0xFF, 0xFF},
       -1, -1},
      // Octet 6 leads mostSig and octet 15 leads leastSig.
      {Packed{0, 0, 0, 1, 0, 0, 0x80, 0, 0x01, 0, 0, 0, 0, 0, 0, 0x80}, INT64_MIN + 1, INT64_MIN + 1},
  };
  for (const Case& c : cases) {
    long long mostSig = 0, leastSig = 0;
    lum::uuidHalves(c.packed.data(), &mostSig, &leastSig);
    EXPECT_EQ(mostSig, c.mostSig);
    EXPECT_EQ(leastSig, c.leastSig);
  }
}

TEST(UuidCompareTest, OrdersFieldByFieldAsUnsigned) {
  const uuid_t base = example();
  struct Case {
    const char* what;
    void (*change)(uuid_t&);
    int expected;  // uuid_compare(changed, base)
  } cases[] = {
      {"node octet 5 larger", [](uuid_t& u) { u.node[5] = 0x56; }, 1},
      {"node octet 5 smaller", [](uuid_t& u) { u.node[5] = 0x54; }, -1},
      {"node octet 0 before octet 5", [](uuid_t& u) { u.node[0] = 0x01; u.node[5] = 0; }, 1},
      {"time_low top bit is large", [](uuid_t& u) { u.time_low = 0x80000000u; }, 1},
      {"time_low before time_mid", [](uuid_t& u) { u.time_low = 0; u.time_mid = 0xFFFF; }, -1},
      {"time_mid before version", [](uuid_t& u) { u.time_mid = 0x89AC; u.time_hi_and_version = 0; }, 1},
      {"seq hi before seq low", [](uuid_t& u) { u.clock_seq_hi_and_reserved = 0x86; u.clock_seq_low = 0xFF; }, -1},
      {"seq low before node", [](uuid_t& u) { u.clock_seq_low = 0x66; u.node[0] = 0; }, 1},
  };
  EXPECT_EQ(uuid_compare(&base, &base), 0);
  uuid_t copy = base;
  EXPECT_EQ(uuid_compare(&copy, &base), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uuid_t changed = base;
    c.change(changed);
    EXPECT_EQ(uuid_compare(&changed, &base), c.expected);
    EXPECT_EQ(uuid_compare(&base, &changed), -c.expected);
  }
}

class UuidCreateTest : public UuidFixture {};

TEST_F(UuidCreateTest, CarriesVersionVariantAndTheHardwareNode) {
  for (int i = 0; i < 2000; ++i) {
    uuid_t u;
    ASSERT_EQ(uuid_create(&u), 1);
    ASSERT_EQ(u.time_hi_and_version >> 12, 0x1);
    ASSERT_EQ(u.clock_seq_hi_and_reserved >> 6, 0x2);
    ASSERT_EQ(0, std::memcmp(u.node, kMac, 6));

    // The same bits where Java finds them.
    Packed p = pack(u);
    long long mostSig, leastSig;
    lum::uuidHalves(p.data(), &mostSig, &leastSig);
    ASSERT_EQ(static_cast<unsigned long long>(mostSig) >> 60, 1u);
    ASSERT_EQ((static_cast<unsigned long long>(leastSig) >> 14) & 3, 2u);
  }
  EXPECT_FALSE(exists("nodeid"));
}

TEST_F(UuidCreateTest, TimestampFollowsTheTimeOfDay) {
  ScopedTimeSource clock(FakeClock::timeOfDay);
  FakeClock::micros = 1234567890123456LL;
  uuid_time_t t;
  get_system_time(&t);
  EXPECT_EQ(t, 1234567890ULL * 10000000 + 123456 * 10 + 0x01B21DD213814000ULL);
  uuid_t u;
  uuid_create(&u);
  EXPECT_EQ(timestampOf(u), t);
}

TEST_F(UuidCreateTest, BurstWithinOneReadingCountsUpWithTheSameSequence) {
  ScopedTimeSource clock(FakeClock::timeOfDay);
  const uint64_t t = FakeClock::timestampAt(FakeClock::micros);
  uuid_t a, b;
  uuid_create(&a);
  uuid_create(&b);
  EXPECT_EQ(timestampOf(a), t);
  EXPECT_EQ(timestampOf(b), t + 1);
  EXPECT_EQ(clockSequenceOf(b), clockSequenceOf(a));
}

TEST_F(UuidCreateTest, The1026thUuidOfOneReadingWaitsForTheClock) {
  ScopedTimeSource clock(FakeClock::timeOfDay);
  const long long spins = 50;
  FakeClock::stepAfterReads = 1025 + spins;
  const uint64_t t = FakeClock::timestampAt(FakeClock::micros);

  uuid_t first;
  uuid_create(&first);
  uuid_t u;
  for (int i = 1; i < 1025; ++i) {
    uuid_create(&u);
    ASSERT_EQ(timestampOf(u), t + static_cast<uint64_t>(i));
    ASSERT_EQ(clockSequenceOf(u), clockSequenceOf(first));
  }
  ASSERT_EQ(FakeClock::reads, 1025);

  uuid_create(&u);
  EXPECT_EQ(FakeClock::reads, 1025 + spins + 1);
  // The next reading t + 10 lies below the burst's last timestamp t + 1024: the count goes
  // on from there, with the same sequence.
  EXPECT_EQ(timestampOf(u), t + 1025);
  EXPECT_EQ(clockSequenceOf(u), clockSequenceOf(first));
}

// Only the UUID right after the step back repeats a timestamp range; the ones after it
// count up from there and keep its sequence.
TEST_F(UuidCreateTest, ClockSetBackStepsTheSequenceOnce) {
  ScopedTimeSource clock(FakeClock::timeOfDay);
  const long long later = FakeClock::micros;
  const long long earlier = later - 1000000;  // set back one second
  uuid_t u1, u2, u3, u4;
  uuid_create(&u1);
  FakeClock::micros = earlier;
  uuid_create(&u2);
  uuid_create(&u3);  // same reading, offset 1
  FakeClock::micros = later + 1;
  uuid_create(&u4);

  const unsigned s = clockSequenceOf(u1);
  EXPECT_EQ(timestampOf(u2), FakeClock::timestampAt(earlier));
  EXPECT_EQ(clockSequenceOf(u2), (s + 1) & 0x3FFF);
  EXPECT_EQ(timestampOf(u3), FakeClock::timestampAt(earlier) + 1);
  EXPECT_EQ(clockSequenceOf(u3), (s + 1) & 0x3FFF);
  EXPECT_EQ(clockSequenceOf(u4), (s + 1) & 0x3FFF);
}

// The sequence steps only when the clock reads below its previous reading; otherwise the
// timestamp goes past the previous one and the sequence stays.
TEST_F(UuidCreateTest, SequenceStepsOnlyWhenTheClockStepsBack) {
  ScopedTimeSource clock(FakeClock::timeOfDay);
  struct Case {
    const char* what;
    long long previousOffset;  // previous reading and timestamp minus this reading
    uint16_t previousSequence;
    long long timestampOffset;  // the UUID's timestamp minus this reading
    uint16_t expected;
  } cases[] = {
      {"later reading", -10, 100, 0, 100},
      {"same reading", 0, 100, 1, 100},
      {"set back", 5000, 100, 0, 101},
      {"set back by one count", 1, 100, 0, 101},
      {"wraps to 0", 5000, 65535, 0, 0},
      // The state keeps all 16 bits though a UUID shows 14.
      {"beyond 14 bits", 5000, 0x3FFF, 0, 0x4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClock::micros += 1000;  // a new reading each time
    const uint64_t t = FakeClock::timestampAt(FakeClock::micros);
    lum::uuid::seedPrevious(t + static_cast<uint64_t>(c.previousOffset), kMac, c.previousSequence);
    uuid_t u;
    uuid_create(&u);
    EXPECT_EQ(timestampOf(u), t + static_cast<uint64_t>(c.timestampOffset));
    EXPECT_EQ(lum::uuid::previousClockSequence(), c.expected);
    EXPECT_EQ(clockSequenceOf(u), c.expected & 0x3FFFu);
    EXPECT_EQ(u.clock_seq_hi_and_reserved >> 6, 0x2);
  }
}

// A clock that moves one microsecond every readsPerMicro reads (faster than one UUID per
// count when above 10) and is set back by stepMicros at each of the given reads.
struct SteppingClock {
  static inline long long micros = 0;
  static inline long long reads = 0;
  static inline long long readsPerMicro = 1;
  static inline long long stepMicros = 0;
  static inline std::vector<long long> stepsAt;  // sorted read numbers

  static int timeOfDay(struct timeval* tv) {
    ++reads;
    if (std::binary_search(stepsAt.begin(), stepsAt.end(), reads)) {
      micros -= stepMicros;
    } else if (reads % readsPerMicro == 0) {
      ++micros;
    }
    tv->tv_sec = static_cast<time_t>(micros / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(micros % 1000000);
    return 0;
  }
};

// Bursts at any rate against a clock set back now and then: every UUID is new, and the
// sequence changes exactly where the timestamps go back, once per step.
TEST_F(UuidCreateTest, ClockStepsBackDuringBurstsWithoutARepeat) {
  struct Case {
    const char* what;
    long long readsPerMicro;
    long long stepMicros;
  } cases[] = {
      {"slow, set back 300 ms", 1, 300000},
      {"full rate, set back 300 ms", 25, 300000},
      {"full rate, set back 1 us (less than the lead)", 25, 1},
      {"full rate, set back 50 us", 40, 50},
  };
  const int kUuids = 50000 * stressScale();
  const int kSteps = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lum::uuid::resetProcessState();
    SteppingClock::micros = 1700000000LL * 1000000;
    SteppingClock::reads = 0;
    SteppingClock::readsPerMicro = c.readsPerMicro;
    SteppingClock::stepMicros = c.stepMicros;
    SteppingClock::stepsAt.clear();
    for (int i = 1; i <= kSteps; ++i) SteppingClock::stepsAt.push_back(i * (kUuids / (kSteps + 1)));
    ScopedTimeSource clock(SteppingClock::timeOfDay);

    std::vector<Packed> all;
    all.reserve(kUuids);
    int timestampsBack = 0, sequenceChanges = 0, changesElsewhere = 0;
    uuid_t previous{};
    for (int i = 0; i < kUuids; ++i) {
      uuid_t u;
      uuid_create(&u);
      if (i > 0) {
        const bool back = timestampOf(u) <= timestampOf(previous);
        const bool changed = clockSequenceOf(u) != clockSequenceOf(previous);
        timestampsBack += back;
        sequenceChanges += changed;
        changesElsewhere += back != changed;
      }
      previous = u;
      all.push_back(pack(u));
    }
    EXPECT_EQ(timestampsBack, kSteps);
    EXPECT_EQ(sequenceChanges, kSteps);
    EXPECT_EQ(changesElsewhere, 0);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  }
}

// At full rate the timestamps run at most 1024 counts ahead of the clock.
TEST_F(UuidCreateTest, FullRateRunsNoMoreThan1024CountsAhead) {
  ScopedTimeSource clock(SteppingClock::timeOfDay);
  SteppingClock::micros = 1700000000LL * 1000000;
  SteppingClock::reads = 0;
  SteppingClock::readsPerMicro = 100;
  SteppingClock::stepsAt.clear();
  uint64_t furthest = 0;
  for (int i = 0; i < 100000; ++i) {
    uuid_t u;
    uuid_create(&u);
    const uint64_t reading = FakeClock::timestampAt(SteppingClock::micros);
    furthest = std::max(furthest, timestampOf(u) - reading);
  }
  EXPECT_LE(furthest, 1024u);
  EXPECT_GE(furthest, 1000u);  // the burst did run ahead
}

TEST_F(UuidCreateTest, ManyThreadsNeverShareAUuid) {
  constexpr int kThreads = 16;
  const int kEach = 20000 * stressScale();
  std::vector<std::vector<Packed>> made(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&made, i, kEach] {
      made[i].reserve(kEach);
      for (int n = 0; n < kEach; ++n) {
        uuid_t u;
        uuid_create(&u);
        made[i].push_back(pack(u));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::vector<Packed> all;
  for (const auto& v : made) all.insert(all.end(), v.begin(), v.end());
  ASSERT_EQ(all.size(), static_cast<size_t>(kThreads) * kEach);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

}  // namespace
