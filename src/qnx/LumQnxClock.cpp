// The millisecond tick and nanosecond clock over the free-running cycle counter, and
// setting the wall and hardware clocks.

#include <stdint.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include "kernel/Kernel.h"
#include "lum/LumQnx.h"

namespace {

const uint64_t kNoReadYet = ~static_cast<uint64_t>(0);

// A counter slower than the unit would give a divisor of 0; count whole cycles then
// rather than divide by zero.
uint64_t cyclesPer(uint64_t unitsPerSecond) {
  return std::max<uint64_t>(lum::kernel::get().cyclesPerSecond() / unitsPerSecond, 1);
}

#if defined(__SIZEOF_INT128__)
// A GNU type where the processor has it (not on the 32-bit target).
__extension__ typedef unsigned __int128 Uint128;
#endif

// The high 64 bits of a * b.
inline uint64_t multiplyHigh(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
  return static_cast<uint64_t>((static_cast<Uint128>(a) * b) >> 64);
#else
  const uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
  const uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
  const uint64_t lowHigh = aLow * bHigh;
  const uint64_t middle = ((aLow * bLow) >> 32) + (lowHigh & 0xFFFFFFFFu) + aHigh * bLow;  // cannot overflow
  return aHigh * bHigh + (lowHigh >> 32) + (middle >> 32);
#endif
}

// n / divisor, truncating, exactly, from reciprocal = floor((2^64 - 1) / divisor): the
// 64-bit division was the dearest instruction of a clock read (on a 32-bit processor it is
// a library call). Since reciprocal >= (2^64 - divisor) / divisor,
// n * reciprocal / 2^64 > n / divisor - 1, so the estimate is the quotient or one short.
inline uint64_t divide(uint64_t n, uint64_t divisor, uint64_t reciprocal) {
  uint64_t quotient = multiplyHigh(n, reciprocal);
  if (n - quotient * divisor >= divisor) ++quotient;
  return quotient;
}

// The accumulation step shared by both reads; clockMutex held. Here rather than a member
// so that it is compiled into each read instead of called through the symbol table.
inline void accumulate(uint64_t& elapsedCycles, uint64_t lastCycles, uint64_t now) {
  if (elapsedCycles == kNoReadYet) {
    elapsedCycles = 0;
    return;
  }
  // Unsigned subtraction is modulo 2^64, which is exactly the delta across a wrap.
  elapsedCycles += now - lastCycles;
}

}  // namespace

long long LumQnx::getTickCount() {
  pthread_mutex_lock(&clockMutex);
  if (cyclesPerMilli == 0) {
    cyclesPerMilli = cyclesPer(1000);
    milliReciprocal = UINT64_MAX / cyclesPerMilli;
  }
  const uint64_t now = lum::kernel::get().clockCycles();
  accumulate(elapsedCycles, lastCycles, now);
  const uint64_t millis = divide(elapsedCycles, cyclesPerMilli, milliReciprocal);
  lastCycles = now;
  pthread_mutex_unlock(&clockMutex);
  return static_cast<long long>(millis);
}

long long LumQnx::getNanos() {
  pthread_mutex_lock(&clockMutex);
  if (cyclesPerMicro == 0) {
    cyclesPerMicro = cyclesPer(1000000);
    microReciprocal = UINT64_MAX / cyclesPerMicro;
  }
  const uint64_t now = lum::kernel::get().clockCycles();
  // Keeps the tick count's accumulation current; the reading itself counts from the
  // counter's own zero.
  accumulate(elapsedCycles, lastCycles, now);
  const uint64_t nanos = divide(now, cyclesPerMicro, microReciprocal) * 1000;
  lastCycles = now;
  pthread_mutex_unlock(&clockMutex);
  return static_cast<long long>(nanos);
}

int LumQnx::setTime(long long millis) {
  lum::Kernel& kernel = lum::kernel::get();
  if (millis != 0) {
    // Both parts truncate toward zero and so carry the sign; the system refuses a
    // negative one, which is not reported: the result is the hardware clock's.
    struct timespec when;
    std::memset(&when, 0, sizeof when);  // a 32-bit target's padding beside tv_nsec too
    when.tv_sec = static_cast<time_t>(millis / 1000);
    when.tv_nsec = static_cast<long>(millis % 1000 * 1000000);
    (void)kernel.setRealtimeClock(when);
  }
  return kernel.syncHardwareClock();
}
