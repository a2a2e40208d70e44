// The target's kernel services as Linux offers them.

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <signal.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kernel/BoundedRun.h"
#include "kernel/Kernel.h"
#include "kernel/NodeSource.h"
#include "util/BoundedText.h"
#include "util/Compiler.h"
#include "util/DevicePaths.h"
#include "util/NamedFile.h"

namespace lum {
namespace {

// How long setting the time may hold its caller while the clock utility runs.
const int kClockUtilityLimitMillis = 10000;

// The text of a memory-map attribute up to its line end. Attributes are regular files: a
// pipe or a device in the map's place is no region.
bool readField(const char* path, char* out, size_t capacity) {
  ssize_t n = file::readHead(path, out, capacity - 1);
  if (n <= 0) return false;
  out[n] = '\0';
  out[std::strcspn(out, "\n")] = '\0';
  return true;
}

// One attribute of the region in folder into out[64].
bool readRegionField(const char* folder, const char* name, char* out) {
  char path[1088];
  return formatInto(path, sizeof path, "%s/%s/%s", device::kMemoryMapDir, folder, name) && readField(path, out, 64);
}

// Closes the directory however the walk ends.
class DirectoryCloser {
 public:
  explicit DirectoryCloser(DIR* dir) : dir_(dir) {}
  ~DirectoryCloser() { closedir(dir_); }

 private:
  DIR* dir_;
  LUM_DISALLOW_COPY(DirectoryCloser);
};

enum MemoryMap { kMapRead, kNoMap, kMapOutOfMemory };

// The firmware memory map into entries: one folder per region with "start", "end"
// (inclusive, hex) and "type" ("System RAM" for RAM). A map that cannot be opened for
// want of memory is not a missing one: its RAM is unknown.
MemoryMap readMemoryMap(std::vector<AddressSpaceEntry>& entries) {
  DIR* dir = opendir(device::kMemoryMapDir);
  if (!dir) return errno == ENOMEM ? kMapOutOfMemory : kNoMap;
  const DirectoryCloser closer(dir);
  while (struct dirent* d = readdir(dir)) {
    if (d->d_name[0] == '.') continue;
    char start[64], end[64], type[64];
    if (!readRegionField(d->d_name, "start", start) || !readRegionField(d->d_name, "end", end) ||
        !readRegionField(d->d_name, "type", type))
      continue;
    AddressSpaceEntry e;
    std::memset(&e, 0, sizeof e);
    e.start = std::strtoull(start, NULL, 16);
    e.end = std::strtoull(end, NULL, 16);
    // Other region types keep their own (possibly shortened) names: only "ram" counts.
    const char* name = std::strcmp(type, "System RAM") == 0 ? "ram" : type;
    copyInto(e.name, sizeof e.name, name);
    entries.push_back(e);
  }
  return entries.empty() ? kNoMap : kMapRead;
}

// Whether the interface is backed by a device: a virtual one's sysfs entry lies below
// the virtual devices. An entry that cannot be resolved is taken as backed.
bool isVirtualInterface(const char* name) {
  char link[64];
  if (!formatInto(link, sizeof link, "/sys/class/net/%s", name)) return false;
  char* resolved = realpath(link, NULL);
  if (!resolved) return false;
  static const char kVirtual[] = "/sys/devices/virtual/net/";
  bool isVirtual = std::strncmp(resolved, kVirtual, sizeof kVirtual - 1) == 0;
  std::free(resolved);
  return isVirtual;
}

// Frees the interface list however the walk ends.
class InterfaceList {
 public:
  explicit InterfaceList(struct ifaddrs* list) : list_(list) {}
  ~InterfaceList() { freeifaddrs(list_); }
  struct ifaddrs* get() const { return list_; }

 private:
  struct ifaddrs* list_;
  LUM_DISALLOW_COPY(InterfaceList);
};

// The Ethernet-type interfaces of the link-level part of the interface list; false when
// there is no list. Throws std::bad_alloc when out grows past the memory there is.
bool ethernetCandidates(std::vector<EthernetCandidate>& out) {
  struct ifaddrs* head = NULL;
  if (getifaddrs(&head) != 0) return false;
  const InterfaceList list(head);
  for (struct ifaddrs* i = list.get(); i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET || (i->ifa_flags & IFF_LOOPBACK)) continue;
    const struct sockaddr_ll* ll = reinterpret_cast<const struct sockaddr_ll*>(i->ifa_addr);
    if (ll->sll_hatype != ARPHRD_ETHER || ll->sll_halen != 6) continue;
    EthernetCandidate c;
    std::memset(&c, 0, sizeof c);
    c.index = static_cast<unsigned>(ll->sll_ifindex);
    copyInto(c.name, sizeof c.name, i->ifa_name);
    c.up = (i->ifa_flags & IFF_UP) != 0;
    c.isVirtual = isVirtualInterface(c.name);
    std::memcpy(c.address, ll->sll_addr, sizeof c.address);
    out.push_back(c);
  }
  return true;
}

class KernelLinux : public Kernel {
 public:
  KernelLinux() {}

  // Without a memory map, the machine's whole RAM as one region.
  bool addressSpace(std::vector<AddressSpaceEntry>& entries) {
    entries.clear();
    const MemoryMap map = readMemoryMap(entries);
    if (map == kMapOutOfMemory) return false;
    if (map == kMapRead) return true;
    entries.clear();
    struct sysinfo info;
    std::memset(&info, 0, sizeof info);
    if (sysinfo(&info) == 0) {
      uint64_t total = static_cast<uint64_t>(info.totalram) * info.mem_unit;
      if (total > 0) {
        AddressSpaceEntry e;
        std::memset(&e, 0, sizeof e);
        e.start = 0;
        e.end = total - 1;
        std::snprintf(e.name, sizeof e.name, "ram");
        entries.push_back(e);
      }
    }
    return true;
  }

  uint64_t clockCycles() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
  }

  uint64_t cyclesPerSecond() { return 1000000000u; }

  // The node source's address, as the link-level interface list reports it.
  // A list that cannot be held in memory counts as no interface.
  EthernetResult ethernetAddress(uint8_t mac[6]) {
    try {
      std::vector<EthernetCandidate> candidates;
      if (!ethernetCandidates(candidates)) return kEthernetCannotOpen;
      const EthernetCandidate* chosen = chooseNodeSource(candidates);
      if (!chosen) return kEthernetCannotOpen;
      std::memcpy(mac, chosen->address, 6);
      return kEthernetOk;
    } catch (const std::bad_alloc&) {
      return kEthernetCannotOpen;
    }
  }

  int interfaceAddresses(struct ifaddrs** list) { return getifaddrs(list); }
  void freeInterfaceAddresses(struct ifaddrs* list) { freeifaddrs(list); }
  // Linux keeps the scope in sin6_scope_id, never inside the address.
  bool embedsInterfaceIndex() { return false; }

  int setRealtimeClock(const struct timespec& when) {
    return clock_settime(CLOCK_REALTIME, &when);
  }

  int syncHardwareClock() {
    char arg0[sizeof device::kClockUtility];
    std::memcpy(arg0, device::kClockUtility, sizeof arg0);
    char arg1[sizeof device::kClockUtilityOption];
    std::memcpy(arg1, device::kClockUtilityOption, sizeof arg1);
    char* argv[] = {arg0, arg1, NULL};
    return runBounded(device::kClockUtility, argv, kClockUtilityLimitMillis);
  }

  // A marker that cannot take the event at once (a pipe without reader or without room,
  // a directory) refuses it rather than holding the caller.
  int traceEvent(int event) {
    int fd = file::openNoWait(device::kTraceMarker, O_WRONLY);
    if (fd < 0) return -1;
    char line[32];
    int n = std::snprintf(line, sizeof line, "lum event %d\n", event);
    const bool written = file::writeAll(fd, line, static_cast<size_t>(n));
    close(fd);
    return written ? 0 : -1;
  }

  int signalSelf(int sig) { return kill(getpid(), sig); }

 private:
  LUM_DISALLOW_COPY(KernelLinux);
};

}  // namespace

// In storage of its own rather than on the heap: creating it cannot fail, so the first
// caller (a UUID, a clock read) never meets an allocation failure here. Never destroyed.
Kernel* newSystemKernel() {
  static unsigned char storage[sizeof(KernelLinux)] LUM_MAX_ALIGN;
  return new (storage) KernelLinux;
}

}  // namespace lum
