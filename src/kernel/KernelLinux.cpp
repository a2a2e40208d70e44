// The target's kernel services as Linux offers them.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kernel/BoundedRun.h"
#include "kernel/EthernetLinux.h"
#include "kernel/Kernel.h"
#include "util/BoundedText.h"
#include "util/Compiler.h"
#include "util/DevicePaths.h"
#include "util/NamedFile.h"

namespace lum {
namespace {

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
  EthernetResult ethernetAddress(uint8_t mac[6]) { return linuxEthernetAddress(mac); }

  int interfaceAddresses(struct ifaddrs** list) { return getifaddrs(list); }
  void freeInterfaceAddresses(struct ifaddrs* list) { freeifaddrs(list); }
  // Linux keeps the scope in sin6_scope_id, never inside the address.
  bool embedsInterfaceIndex() { return false; }

  int setRealtimeClock(const struct timespec& when) {
    return clock_settime(CLOCK_REALTIME, &when);
  }

  int syncHardwareClock() { return runClockUtility(); }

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
