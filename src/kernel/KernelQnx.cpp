// The target's kernel services as QNX Neutrino offers them: the system page, the cycle
// counter, the kernel trace, the network driver's configuration query and the network
// stack's interface list.

#include <devctl.h>
#include <fcntl.h>
#include <hw/nicinfo.h>
#include <signal.h>
#include <stddef.h>
#include <string.h>
#include <sys/dcmd_io-net.h>
#include <sys/neutrino.h>
#include <sys/syspage.h>
#include <sys/trace.h>
#include <unistd.h>

#include <new>

#include "kernel/BoundedRun.h"
#include "kernel/Kernel.h"
#include "util/Compiler.h"
#include "util/DevicePaths.h"

namespace lum {
namespace {

// The kernel's simple user event: the code, the event number and two data words.
const int kUserEventCode = _NTO_TRACE_INSERTSUSEREVENT;

// The layouts the target's headers give and this file relies on.
LUM_STATIC_ASSERT(sizeof(struct asinfo_entry) == 32, asinfo_entries_are_32_bytes);
LUM_STATIC_ASSERT(sizeof(nic_config_t) == 672, nic_config_is_672_bytes);
LUM_STATIC_ASSERT(offsetof(nic_config_t, permanent_address) == 36, hardware_address_at_36);
LUM_STATIC_ASSERT(static_cast<unsigned>(DCMD_IO_NET_GET_CONFIG) == 0x42A00415u, config_query_command);
LUM_STATIC_ASSERT(kUserEventCode == 0x4000001E, user_event_code);

// The name at offset in a strings section of size bytes, into name: it ends at its NUL,
// at the section's end or at name's capacity, whichever comes first. An offset past the
// section gives an empty name.
void copyName(const char* strings, size_t size, size_t offset, char* name, size_t capacity) {
  size_t n = 0;
  while (offset + n < size && n + 1 < capacity && strings[offset + n] != '\0') {
    name[n] = strings[offset + n];
    ++n;
  }
  name[n] = '\0';
}

class KernelQnx : public Kernel {
 public:
  KernelQnx() {}

  // The asinfo section's whole 32-byte entries, named from the strings section.
  bool addressSpace(std::vector<AddressSpaceEntry>& entries) {
    entries.clear();
    const struct asinfo_entry* as = SYSPAGE_ENTRY(asinfo);
    const size_t count = SYSPAGE_ENTRY_SIZE(asinfo) / sizeof(struct asinfo_entry);
    const char* strings = SYSPAGE_ENTRY(strings)->data;
    const size_t stringsSize = SYSPAGE_ENTRY_SIZE(strings);
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      AddressSpaceEntry e;
      memset(&e, 0, sizeof e);
      e.start = as[i].start;
      e.end = as[i].end;
      copyName(strings, stringsSize, as[i].name, e.name, sizeof e.name);
      entries.push_back(e);
    }
    return true;
  }

  uint64_t clockCycles() { return ClockCycles(); }

  uint64_t cyclesPerSecond() { return SYSPAGE_ENTRY(qtime)->cycles_per_sec; }

  // The driver's configuration record holds the factory address first.
  EthernetResult ethernetAddress(uint8_t mac[6]) {
    // Without waiting: a device node that is not a driver must not hold the caller.
    const int fd = open(device::kEthernetDevice, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return kEthernetCannotOpen;
    nic_config_t config;
    memset(&config, 0, sizeof config);
    // devctl gives EOK or an errno value as its result; errno is not set.
    const int result = devctl(fd, DCMD_IO_NET_GET_CONFIG, &config, sizeof config, NULL);
    close(fd);
    if (result != 0) return kEthernetQueryRefused;
    memcpy(mac, config.permanent_address, 6);
    return kEthernetOk;
  }

  int interfaceAddresses(struct ifaddrs** list) { return getifaddrs(list); }
  void freeInterfaceAddresses(struct ifaddrs* list) { freeifaddrs(list); }
  // The KAME-derived stack keeps a link-local or site-local address's scope in bytes 2
  // and 3 of the address itself.
  bool embedsInterfaceIndex() { return true; }

  int setRealtimeClock(const struct timespec& when) { return clock_settime(CLOCK_REALTIME, &when); }

  int syncHardwareClock() { return runClockUtility(); }

  int traceEvent(int event) { return TraceEvent(kUserEventCode, event, 0, 0); }

  int signalSelf(int sig) { return kill(getpid(), sig); }

 private:
  LUM_DISALLOW_COPY(KernelQnx);
};

}  // namespace

// In storage of its own rather than on the heap: creating it cannot fail, so the first
// caller (a UUID, a clock read) never meets an allocation failure here. Never destroyed.
Kernel* newSystemKernel() {
  static unsigned char storage[sizeof(KernelQnx)] LUM_MAX_ALIGN;
  return new (storage) KernelQnx;
}

}  // namespace lum
