// The millisecond tick and nanosecond clock over the free-running cycle counter, and
// setting the wall and hardware clocks.

#include <algorithm>

#include "kernel/Kernel.h"
#include "lum/LumQnx.h"

namespace {

constexpr uint64_t kNoReadYet = ~uint64_t{0};

// A counter slower than the unit would give a divisor of 0; count whole cycles then
// rather than divide by zero.
uint64_t cyclesPer(uint64_t unitsPerSecond) {
  return std::max<uint64_t>(lum::kernel::get().cyclesPerSecond() / unitsPerSecond, 1);
}

}  // namespace

void LumQnx::accumulate(uint64_t now) {
  if (elapsedCycles == kNoReadYet) {
    elapsedCycles = 0;
    return;
  }
  // Unsigned subtraction is modulo 2^64, which is exactly the delta across a wrap.
  elapsedCycles += now - lastCycles;
}

long long LumQnx::getTickCount() {
  pthread_mutex_lock(&clockMutex);
  if (cyclesPerMilli == 0) cyclesPerMilli = cyclesPer(1000);
  const uint64_t now = lum::kernel::get().clockCycles();
  accumulate(now);
  const uint64_t millis = elapsedCycles / cyclesPerMilli;
  lastCycles = now;
  pthread_mutex_unlock(&clockMutex);
  return static_cast<long long>(millis);
}

long long LumQnx::getNanos() {
  pthread_mutex_lock(&clockMutex);
  if (cyclesPerMicro == 0) cyclesPerMicro = cyclesPer(1000000);
  const uint64_t now = lum::kernel::get().clockCycles();
  // Keeps the tick count's accumulation current; the reading itself counts from the
  // counter's own zero.
  accumulate(now);
  const uint64_t nanos = now / cyclesPerMicro * 1000;
  lastCycles = now;
  pthread_mutex_unlock(&clockMutex);
  return static_cast<long long>(nanos);
}

int LumQnx::setTime(long long millis) {
  lum::Kernel& kernel = lum::kernel::get();
  if (millis != 0) {
    // Both parts truncate toward zero and so carry the sign; the system refuses a
    // negative one, which is not reported: the result is the hardware clock's.
    struct timespec when{};
    when.tv_sec = static_cast<time_t>(millis / 1000);
    when.tv_nsec = static_cast<long>(millis % 1000 * 1000000);
    (void)kernel.setRealtimeClock(when);
  }
  return kernel.syncHardwareClock();
}
