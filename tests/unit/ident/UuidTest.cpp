#include "lum/uuid.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChildCall.h"
#include "StressScale.h"
#include "UuidTestSupport.h"
#include "ident/UuidHalves.h"
#include "ident/UuidState.h"

namespace {

using lum::test::callInChild;
using lum::test::ChildOutcome;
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
  const long long spins = 5;  // readings of the waiting call before the clock moves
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

// Every UUID of one sequence lies past the one before it, also when a reading the clock
// steps to meets the timestamps a burst counted up to (a burst of 11 at a reading reaches
// the next 1-us reading exactly).
TEST_F(UuidCreateTest, ClockStepsNeverReuseThePreviousTimestamp) {
  ScopedTimeSource clock(FakeClock::timeOfDay);
  struct Case {
    int perReading;    // UUIDs made at each reading
    long long stepUs;  // how far the clock steps between readings
  } cases[] = {{11, 1}, {10, 1}, {12, 1}, {21, 2}, {1, 1}, {1025, 103}, {200, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.perReading << " per reading, steps of " << c.stepUs << " us");
    lum::uuid::resetProcessState();
    FakeClock::reset();
    uuid_t previous;
    uuid_create(&previous);
    for (int reading = 0; reading < 40; ++reading) {
      for (int i = reading == 0 ? 1 : 0; i < c.perReading; ++i) {
        uuid_t u;
        uuid_create(&u);
        ASSERT_GT(timestampOf(u), timestampOf(previous));
        ASSERT_LE(timestampOf(u), FakeClock::timestampAt(FakeClock::micros) + 1024);
        ASSERT_EQ(clockSequenceOf(u), clockSequenceOf(previous));
        previous = u;
      }
      FakeClock::micros += c.stepUs;
    }
  }
}

long long monotonicNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long long cpuNs(clockid_t clock) {
  struct timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
long long threadCpuNs() { return cpuNs(CLOCK_THREAD_CPUTIME_ID); }
long long processCpuNs() { return cpuNs(CLOCK_PROCESS_CPUTIME_ID); }

// A time of day driven by the monotonic clock: it moves in steps of stepUs, speed times as
// fast as real time (a negative speed: that many times slower), less what the test set it
// back by.
struct DrivenClock {
  static inline std::atomic<long long> startNs{0};
  static inline std::atomic<long long> stepUs{1};
  static inline std::atomic<long long> speed{1};
  static inline std::atomic<long long> setBackUs{0};

  static void start(long long step, long long times = 1) {
    stepUs = step;
    speed = times;
    setBackUs = 0;
    startNs = monotonicNs();
  }
  static long long micros() {
    const long long us = (monotonicNs() - startNs) / 1000;
    const long long elapsed = speed > 0 ? us * speed : us / -speed;
    return 1700000000LL * 1000000 + elapsed / stepUs * stepUs - setBackUs;
  }
  static int timeOfDay(struct timeval* tv) {
    const long long us = micros();
    tv->tv_sec = static_cast<time_t>(us / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(us % 1000000);
    return 0;
  }
};

// What one UUID costs this build, with a loop like the tests' around it, in ns: measured on
// a clock that never holds the generator up. A checker's build is many times slower, and
// the clocks below are slowed to match, so that the generator still outruns them.
long long uuidCostNs() {
  static long long cost = 0;
  if (cost == 0) {
    DrivenClock::start(1, 100);
    ScopedTimeSource clock(DrivenClock::timeOfDay);
    std::vector<Packed> made;
    made.reserve(20000);
    const long long start = monotonicNs();
    for (int i = 0; i < 20000; ++i) {
      uuid_t u;
      uuid_create(&u);
      uuid_time_t after;
      get_system_time(&after);
      made.push_back(pack(u));
    }
    cost = std::max(1LL, (monotonicNs() - start) / 20000);
    lum::uuid::resetProcessState();
  }
  return cost;
}

// The DrivenClock speed (a slowdown) at which a generator costing costNs a UUID runs ahead
// of a clock in steps of stepUs with a margin of six: it makes a step's 10 counts (a fine
// clock) or a reading's 1025 UUIDs (a coarse one) in a sixth of the step's real time. So
// making them keeps a thread busy for a sixth of the time at most.
// Whether this runs under valgrind's memcheck, which preloads its own library.
bool underMemcheck() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload && std::strstr(preload, "vgpreload");
}

long long outrunningSpeed(long long stepUs, long long costNs) {
  const long long perStepNs = (10 * stepUs >= 1025 ? 1025 : 10 * stepUs) * costNs * 6;
  const long long slowdown = (perStepNs + stepUs * 1000 - 1) / (stepUs * 1000);
  return slowdown > 1 ? -slowdown : 1;
}

// Bursts at any rate against a clock set back now and then: every UUID is new, and the
// sequence changes exactly where the timestamps go back, once per step.
TEST_F(UuidCreateTest, ClockStepsBackDuringBurstsWithoutARepeat) {
  struct Case {
    const char* what;
    bool slow;  // the clock outruns the generator, else the generator outruns the clock
    long long setBackUs;
    // Real time may pass the test's set back before the next reading: only a long one is
    // sure to show.
    bool always;
  } cases[] = {
      {"slow, set back 300 ms", true, 300000, true},
      {"full rate, set back 300 ms", false, 300000, true},
      {"full rate, set back 1 us (less than the lead)", false, 1, false},
      {"full rate, set back 50 us", false, 50, false},
  };
  const int kUuids = 50000 * stressScale();
  const int kSteps = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lum::uuid::resetProcessState();
    const long long costNs = uuidCostNs();
    DrivenClock::start(1, c.slow ? 10 : outrunningSpeed(1, costNs));
    ScopedTimeSource clock(DrivenClock::timeOfDay);

    std::vector<Packed> all;
    all.reserve(kUuids);
    int timestampsBack = 0, changesElsewhere = 0;
    uuid_t previous{};
    for (int i = 0; i < kUuids; ++i) {
      if (i > 0 && i % (kUuids / (kSteps + 1)) == 0 && i / (kUuids / (kSteps + 1)) <= kSteps)
        DrivenClock::setBackUs += c.setBackUs;
      uuid_t u;
      uuid_create(&u);
      if (i > 0) {
        const bool back = timestampOf(u) <= timestampOf(previous);
        const bool changed = clockSequenceOf(u) != clockSequenceOf(previous);
        timestampsBack += back;
        changesElsewhere += back != changed;
      }
      previous = u;
      all.push_back(pack(u));
    }
    EXPECT_LE(timestampsBack, kSteps);
    EXPECT_GE(timestampsBack, c.always ? kSteps : 1);
    EXPECT_EQ(changesElsewhere, 0);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  }
}

// UUIDs on a clock that moves in steps, made as fast as threads can ask: none repeats, none
// runs more than 1024 counts ahead of the clock, and while they wait for the clock the
// callers sleep: a spinning wait kept a processor busy all the time (16 threads: 3.7), so
// the process's CPU time stays far below that. Each case in a child with a time limit, so
// a wait that never ends fails.
TEST_F(UuidCreateTest, BurstsOnASteppingClockWaitAsleepWithinTheBound) {
  struct Case {
    long long stepUs;
    int threads;
    int ms;             // how long they ask
    double cpuPerWall;  // the most CPU seconds a second; 0: the callers never rest
  } cases[] = {
      {1, 1, 200, 0},       {1, 16, 200, 0},       {1000, 1, 300, 0.5},
      {1000, 16, 300, 1.5}, {10000, 1, 500, 0.4},  {10000, 16, 500, 0.5},
  };
  const long long costNs = uuidCostNs();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "steps of " << c.stepUs << " us, " << c.threads << " threads, " << costNs
                                    << " ns a UUID");
    ChildOutcome outcome = callInChild([&]() -> std::string {
      // Many threads together make UUIDs at about half one thread's rate; under memcheck,
      // which runs one thread at a time and switches at a cost, at a fraction that falls
      // with their number.
      const long long together = c.threads == 1 ? 1 : underMemcheck() ? c.threads : 2;
      DrivenClock::start(c.stepUs, outrunningSpeed(c.stepUs, costNs * together));
      ScopedTimeSource clock(DrivenClock::timeOfDay);
      std::vector<std::vector<Packed>> made(c.threads);
      std::atomic<long long> beyond{0}, furthest{0};
      // They ask for c.ms at least, and on until one of them has reached the bound (a
      // loaded or checked build may be slower than its measured cost), 20 s at most.
      const long long start = monotonicNs(), end = start + c.ms * 1000000LL, last = start + 20000000000LL;
      const long long cpuBefore = processCpuNs();
      std::vector<std::thread> threads;
      for (int t = 0; t < c.threads; ++t) {
        threads.emplace_back([&, t] {
          long long ahead = 0;
          for (long long at = monotonicNs(); at < end || (furthest.load() < 1000 && at < last); at = monotonicNs()) {
            uuid_t u;
            uuid_create(&u);
            // A reading after the call is at least the one the UUID was made from.
            uuid_time_t after;
            get_system_time(&after);
            const long long lead = static_cast<long long>(timestampOf(u) - after);
            if (lead > 1024) ++beyond;
            if (lead > ahead) {
              ahead = lead;
              long long seen = furthest.load();
              while (ahead > seen && !furthest.compare_exchange_weak(seen, ahead)) {}
            }
            made[t].push_back(pack(u));
          }
        });
      }
      for (std::thread& t : threads) t.join();
      const double cpuPerWall = static_cast<double>(processCpuNs() - cpuBefore) / (monotonicNs() - start);
      std::vector<Packed> all;
      for (const auto& v : made) all.insert(all.end(), v.begin(), v.end());
      std::sort(all.begin(), all.end());
      const long long repeats = std::adjacent_find(all.begin(), all.end()) != all.end();
      char answer[160];
      std::snprintf(answer, sizeof answer, "%lld %lld %lld %.3f %zu", repeats, beyond.load(), furthest.load(),
                    cpuPerWall, all.size());
      return answer;
    }, 30);
    ASSERT_FALSE(outcome.timedOut);
    long long repeats = -1, beyond = -1, furthest = -1;
    double cpuPerWall = -1;
    size_t uuids = 0;
    ASSERT_EQ(std::sscanf(outcome.answer.c_str(), "%lld %lld %lld %lf %zu", &repeats, &beyond, &furthest,
                          &cpuPerWall, &uuids),
              5)
        << outcome.answer;
    SCOPED_TRACE(testing::Message() << uuids << " UUIDs, " << cpuPerWall << " CPU seconds a second");
    EXPECT_EQ(repeats, 0);
    EXPECT_EQ(beyond, 0);
    EXPECT_GE(furthest, 1000);  // the bound was reached: the callers did wait
    // memcheck translates code as it goes: its processor time says nothing of how the
    // callers waited.
    if (c.cpuPerWall > 0 && !underMemcheck()) {
      EXPECT_LT(cpuPerWall, c.cpuPerWall);
    }
  }
}

// A clock that stops is taken for one set back after a second of waiting: the call returns
// with the next sequence, from the reading on, and meanwhile a fork from another thread
// goes through at once, its child free to make UUIDs.
TEST_F(UuidCreateTest, StoppedClockGivesANewSequenceWithinASecond) {
  ChildOutcome outcome = callInChild([]() -> std::string {
    ScopedTimeSource clock(FakeClock::timeOfDay);  // never moves
    const uint64_t reading = FakeClock::timestampAt(FakeClock::micros);
    std::vector<Packed> all;
    uuid_t first;
    uuid_create(&first);
    all.push_back(pack(first));
    for (int i = 1; i < 1025; ++i) {
      uuid_t u;
      uuid_create(&u);
      all.push_back(pack(u));
    }
    // A bare thread: a std::thread's state would be left on the forked child's heap, where
    // no thread runs that could free it (memcheck calls that lost).
    struct Waiter {
      std::atomic<bool> waiting{false};
      uuid_t late[2];
      long long waitedNs = 0, cpuNs = 0;
      static void* run(void* argument) {
        Waiter& w = *static_cast<Waiter*>(argument);
        w.waiting = true;
        const long long wall = monotonicNs(), cpu = threadCpuNs();
        uuid_create(&w.late[0]);
        w.waitedNs = monotonicNs() - wall;
        w.cpuNs = threadCpuNs() - cpu;
        uuid_create(&w.late[1]);
        return nullptr;
      }
    } w;
    pthread_t waiter;
    if (pthread_create(&waiter, nullptr, Waiter::run, &w) != 0) return "no thread";
    while (!w.waiting) usleep(1000);
    usleep(200000);
    const long long forkStart = monotonicNs();
    const pid_t pid = fork();
    if (pid == 0) {
      uuid_t u;
      uuid_create(&u);
      _exit(timestampOf(u) == reading ? 0 : 1);
    }
    const long long forkNs = monotonicNs() - forkStart;
    pthread_join(waiter, nullptr);
    const uuid_t* late = w.late;
    const long long waitedNs = w.waitedNs, cpuNs = w.cpuNs;
    int status = -1;
    for (int i = 0; i < 5000 && pid > 0 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(1000);
    if (pid > 0 && !WIFEXITED(status)) kill(pid, SIGKILL);
    all.push_back(pack(late[0]));
    all.push_back(pack(late[1]));
    std::sort(all.begin(), all.end());
    char answer[200];
    std::snprintf(answer, sizeof answer, "%lld %lld %lld %d %d %d %d %d", waitedNs / 1000000, cpuNs / 1000000,
                  forkNs / 1000000, pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                  clockSequenceOf(late[0]) == ((clockSequenceOf(first) + 1) & 0x3FFF),
                  timestampOf(late[0]) == reading && timestampOf(late[1]) == reading + 1,
                  clockSequenceOf(late[1]) == clockSequenceOf(late[0]),
                  std::adjacent_find(all.begin(), all.end()) == all.end());
    return answer;
  }, 30);
  ASSERT_FALSE(outcome.timedOut);
  long long waitedMs = -1, cpuMs = -1, forkMs = -1;
  int child = -2, nextSequence = 0, fromTheReading = 0, keptAfter = 0, unique = 0;
  ASSERT_EQ(std::sscanf(outcome.answer.c_str(), "%lld %lld %lld %d %d %d %d %d", &waitedMs, &cpuMs, &forkMs, &child,
                        &nextSequence, &fromTheReading, &keptAfter, &unique),
            8)
      << outcome.answer;
  EXPECT_GE(waitedMs, 950);
  EXPECT_LE(waitedMs, 1300);
  EXPECT_LT(cpuMs, 100);  // asleep, not spinning
  EXPECT_LT(forkMs, 100);
  EXPECT_EQ(child, 0);
  EXPECT_TRUE(nextSequence);
  EXPECT_TRUE(fromTheReading);
  EXPECT_TRUE(keptAfter);
  EXPECT_TRUE(unique);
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
