#ifndef LUM_KERNEL_KERNEL_H
#define LUM_KERNEL_KERNEL_H

// The target kernel's services that the library needs, behind one interface. Each
// operating system supplies one implementation file (KernelLinux.cpp, KernelQnx.cpp);
// tests install a fake with lum::kernel::install so that nothing they run reads or
// changes the machine behind their back.

#include <ifaddrs.h>
#include <stdint.h>
#include <time.h>

#include <vector>

namespace lum {

// One entry of the system page's address-space section.
struct AddressSpaceEntry {
  uint64_t start;  // first byte
  uint64_t end;    // last byte, inclusive
  char name[16];   // "ram" for RAM
};

class Kernel {
 public:
  virtual ~Kernel() {}

  // --- Reads of the system, no side effects ---

  // The system page's address-space entries into entries (replacing what it held): true,
  // possibly with none; false when they could not be had for want of memory, which is no
  // answer at all (taking another source of RAM would size the VM for another device).
  // May throw std::bad_alloc while filling entries.
  virtual bool addressSpace(std::vector<AddressSpaceEntry>& entries) = 0;
  // The free-running 64-bit cycle counter.
  virtual uint64_t clockCycles() = 0;
  // The cycle counter's rate in cycles per second.
  virtual uint64_t cyclesPerSecond() = 0;

  enum EthernetResult { kEthernetOk = 0, kEthernetCannotOpen = -1, kEthernetQueryRefused = -2 };
  // The 6-octet hardware address of the Ethernet interface that gives the UUID node into
  // mac: the target's first one; where there are several, chooseNodeSource's choice.
  // kEthernetCannotOpen when there is none, kEthernetQueryRefused when its driver does not
  // tell its address.
  virtual EthernetResult ethernetAddress(uint8_t mac[6]) = 0;

  // The interface-address list as getifaddrs gives it: 0, or -1 with errno set.
  virtual int interfaceAddresses(struct ifaddrs** list) = 0;
  virtual void freeInterfaceAddresses(struct ifaddrs* list) = 0;
  // Whether the network stack carries the interface index inside link-local and
  // site-local addresses (bytes 2 and 3), as the target's does.
  virtual bool embedsInterfaceIndex() = 0;

  // --- Calls that change the world ---

  // Sets CLOCK_REALTIME: clock_settime's result.
  virtual int setRealtimeClock(const struct timespec& when) = 0;
  // Runs the utility that copies the system time into the hardware clock and waits for
  // it, 10 seconds at most: its exit status, or -1 when it cannot be started, or when it
  // ran past the limit and was killed.
  virtual int syncHardwareClock() = 0;
  // Records a numbered event in the kernel trace: the trace call's result (0 when it was
  // recorded).
  virtual int traceEvent(int event) = 0;
  // Sends sig to this process: kill's result.
  virtual int signalSelf(int sig) = 0;
};

namespace kernel {

// The installed kernel; the system's own unless a test installed another.
Kernel& get();
// Installs k (not owned) and returns the previous one; null restores the system's own.
Kernel* install(Kernel* k);

}  // namespace kernel
}  // namespace lum

#endif
