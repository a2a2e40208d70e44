/*
 * Implements the Kernel interface from plain public fields: a test fills in the answers, runs the
 * code under test, then looks at what was recorded. The recording calls take the mutex, so several
 * threads may make them at once, and a test reading those records while threads still run must
 * hold it too. Apart from the atomic cycle counter, the answer fields have no lock and should be
 * set before other threads start. ScopedKernel puts such a kernel in place and restores the
 * earlier one.
 */
#ifndef LUM_TESTS_FAKEKERNEL_H
#define LUM_TESTS_FAKEKERNEL_H

// A kernel whose every answer the test sets and whose every world-changing call is only
// recorded. Install it for a scope with ScopedKernel.

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "kernel/Kernel.h"

namespace lum::test {

class FakeKernel : public Kernel {
 public:
  // Reads
  std::vector<AddressSpaceEntry> entries;
  bool addressSpaceFails = false;  // as for want of memory
  // Atomic so that a test can move time on while other threads read it; at the default rate one
  // cycle is one nanosecond.
  std::atomic<uint64_t> cycles{0};
  uint64_t rate = 1000000000u;
  EthernetResult ethernet = kEthernetCannotOpen;
  uint8_t mac[6] = {0};
  // The test keeps this list alive while it is in use, as freeInterfaceAddresses releases nothing.
  struct ifaddrs* interfaces = nullptr;  // not owned
  bool interfacesFail = false;
  bool embedsIndex = false;

  // Writes, recorded
  std::mutex mutex;
  std::vector<struct timespec> clockSettings;
  int clockSyncs = 0;
  int clockSyncResult = 0;
  std::vector<int> traceEvents;
  int traceResult = 0;
  std::vector<int> signals;

  bool addressSpace(std::vector<AddressSpaceEntry>& out) override {
    if (addressSpaceFails) return false;
    out = entries;
    return true;
  }
  uint64_t clockCycles() override { return cycles.load(); }
  uint64_t cyclesPerSecond() override { return rate; }
  // Copies mac only when the result is kEthernetOk; otherwise out stays as the caller left it.
  EthernetResult ethernetAddress(uint8_t out[6]) override {
    if (ethernet == kEthernetOk) std::memcpy(out, mac, 6);
    return ethernet;
  }
  int interfaceAddresses(struct ifaddrs** list) override {
    if (interfacesFail) {
      errno = EACCES;
      return -1;
    }
    *list = interfaces;
    return 0;
  }
  void freeInterfaceAddresses(struct ifaddrs*) override {}
  bool embedsInterfaceIndex() override { return embedsIndex; }

  int setRealtimeClock(const struct timespec& when) override {
    std::lock_guard<std::mutex> lock(mutex);
    clockSettings.push_back(when);
    return 0;
  }
  int syncHardwareClock() override {
    std::lock_guard<std::mutex> lock(mutex);
    ++clockSyncs;
    return clockSyncResult;
  }
  int traceEvent(int event) override {
    std::lock_guard<std::mutex> lock(mutex);
    traceEvents.push_back(event);
    return traceResult;
  }
  int signalSelf(int sig) override {
    std::lock_guard<std::mutex> lock(mutex);
    signals.push_back(sig);
    return 0;
  }

  // The entry starts zeroed and the copy stops one byte short, so a name too long is cut but still
  // terminated.
  static AddressSpaceEntry entry(uint64_t start, uint64_t end, const char* name) {
    AddressSpaceEntry e{};
    e.start = start;
    e.end = end;
    std::strncpy(e.name, name, sizeof e.name - 1);
    return e;
  }
};

// Installs a kernel for the life of the scope.
class ScopedKernel {
 public:
  // Keeps the kernel that install returns, so nested scopes unwind in reverse order.
  explicit ScopedKernel(Kernel* k) : previous_(kernel::install(k)) {}
  ~ScopedKernel() { kernel::install(previous_); }
  ScopedKernel(const ScopedKernel&) = delete;
  ScopedKernel& operator=(const ScopedKernel&) = delete;

 private:
  Kernel* previous_;
};

}  // namespace lum::test

#endif
