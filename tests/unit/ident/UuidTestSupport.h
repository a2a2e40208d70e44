#ifndef LUM_TESTS_IDENT_UUIDTESTSUPPORT_H
#define LUM_TESTS_IDENT_UUIDTESTSUPPORT_H

// Shared by the UUID tests: a working directory of its own (the node file lies there), a
// fake kernel, a fake time of day, and readers for the fields of a UUID.

#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "FakeKernel.h"
#include "TempDir.h"
#include "ident/UuidClock.h"
#include "ident/UuidState.h"
#include "lum/uuid.h"

namespace lum::test {

inline constexpr uint64_t kGregorianOffset = 0x01B21DD213814000ULL;

// The time of day the fake reports, in microseconds since 1970; after stepAfterReads
// reads (when positive) it reports one microsecond later.
struct FakeClock {
  static inline long long micros = 1700000000LL * 1000000;
  static inline long long reads = 0;
  static inline long long stepAfterReads = 0;

  static void reset() {
    micros = 1700000000LL * 1000000;
    reads = 0;
    stepAfterReads = 0;
  }

  static int timeOfDay(struct timeval* tv) {
    long long n = ++reads;
    long long us = micros + (stepAfterReads > 0 && n > stepAfterReads ? 1 : 0);
    tv->tv_sec = static_cast<time_t>(us / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(us % 1000000);
    return 0;
  }
  // The UUID timestamp of a reading.
  static uint64_t timestampAt(long long us) { return static_cast<uint64_t>(us) * 10 + kGregorianOffset; }
};

class ScopedTimeSource {
 public:
  explicit ScopedTimeSource(uuid::TimeSource s) : previous_(uuid::setTimeSource(s)) {}
  ~ScopedTimeSource() { uuid::setTimeSource(previous_); }
  ScopedTimeSource(const ScopedTimeSource&) = delete;
  ScopedTimeSource& operator=(const ScopedTimeSource&) = delete;

 private:
  uuid::TimeSource previous_;
};

inline uint64_t timestampOf(const uuid_t& u) {
  return (static_cast<uint64_t>(u.time_hi_and_version & 0x0FFF) << 48) |
         (static_cast<uint64_t>(u.time_mid) << 32) | u.time_low;
}

// The 14 bits of the clock sequence a UUID carries.
inline unsigned clockSequenceOf(const uuid_t& u) {
  return (static_cast<unsigned>(u.clock_seq_hi_and_reserved & 0x3F) << 8) | u.clock_seq_low;
}

// Every UUID test runs as in a fresh process (generator and fake clock reset), in a fresh
// working directory, with a fake kernel whose first Ethernet interface has kMac unless
// the test says otherwise.
class UuidFixture : public ::testing::Test {
 protected:
  static constexpr uint8_t kMac[6] = {0x00, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};

  UuidFixture() {
    kernel.ethernet = Kernel::kEthernetOk;
    std::memcpy(kernel.mac, kMac, sizeof kMac);
    uuid::resetProcessState();
    FakeClock::reset();
  }
  ~UuidFixture() override { uuid::resetProcessState(); }

  bool exists(const char* name) const { return ::access(dir.at(name).c_str(), F_OK) == 0; }

  TempDir dir;
  ScopedChdir cd{dir.path()};
  FakeKernel kernel;
  ScopedKernel installed{&kernel};
};

}  // namespace lum::test

#endif
