// The target's kernel services as Linux offers them.

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/DevicePaths.h"
#include "kernel/Kernel.h"
#include "kernel/NamedFile.h"
#include "util/BoundedText.h"

extern char** environ;

namespace lum {
namespace {

// Copies the system time into the hardware clock, as the target's "/proc/boot/rtc -s".
constexpr const char kHwclock[] = "/usr/sbin/hwclock";

// The text of a memory-map attribute up to its line end. Attributes are regular files: a
// pipe or a device in the map's place is no region.
bool readField(const char* path, char* out, size_t capacity) {
  int fd = file::openRegular(path);
  if (fd < 0) return false;
  ssize_t n = file::readUpTo(fd, out, capacity - 1);
  ::close(fd);
  if (n <= 0) return false;
  out[n] = '\0';
  out[std::strcspn(out, "\n")] = '\0';
  return true;
}

// The firmware memory map: one folder per region with "start", "end" (inclusive, hex)
// and "type" ("System RAM" for RAM).
std::vector<AddressSpaceEntry> readMemoryMap() {
  std::vector<AddressSpaceEntry> entries;
  DIR* dir = opendir(device::kMemoryMapDir);
  if (!dir) return entries;
  while (struct dirent* d = readdir(dir)) {
    if (d->d_name[0] == '.') continue;
    char path[1088];
    char start[64], end[64], type[64];
    auto field = [&](const char* name, char* out) {
      return formatInto(path, sizeof path, "%s/%s/%s", device::kMemoryMapDir, d->d_name, name) &&
             readField(path, out, 64);
    };
    if (!field("start", start) || !field("end", end) || !field("type", type)) continue;
    AddressSpaceEntry e{};
    e.start = std::strtoull(start, nullptr, 16);
    e.end = std::strtoull(end, nullptr, 16);
    // Other region types keep their own (possibly shortened) names: only "ram" counts.
    const char* name = std::strcmp(type, "System RAM") == 0 ? "ram" : type;
    copyInto(e.name, sizeof e.name, name);
    entries.push_back(e);
  }
  closedir(dir);
  return entries;
}

class KernelLinux final : public Kernel {
 public:
  std::vector<AddressSpaceEntry> addressSpace() override {
    std::vector<AddressSpaceEntry> entries = readMemoryMap();
    if (!entries.empty()) return entries;
    struct sysinfo info{};
    if (sysinfo(&info) == 0) {
      uint64_t total = static_cast<uint64_t>(info.totalram) * info.mem_unit;
      if (total > 0) {
        AddressSpaceEntry e{};
        e.start = 0;
        e.end = total - 1;
        std::snprintf(e.name, sizeof e.name, "ram");
        entries.push_back(e);
      }
    }
    return entries;
  }

  uint64_t clockCycles() override {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
  }

  uint64_t cyclesPerSecond() override { return 1000000000u; }

  EthernetResult ethernetAddress(uint8_t mac[6]) override {
    // The first Ethernet interface in the system's own order, loopback excluded.
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return kEthernetCannotOpen;
    char name[IFNAMSIZ] = {0};
    for (struct ifaddrs* i = list; i; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET || (i->ifa_flags & IFF_LOOPBACK)) continue;
      auto* ll = reinterpret_cast<struct sockaddr_ll*>(i->ifa_addr);
      if (ll->sll_hatype != ARPHRD_ETHER || ll->sll_halen != 6) continue;
      std::snprintf(name, sizeof name, "%s", i->ifa_name);
      break;
    }
    freeifaddrs(list);
    if (!name[0]) return kEthernetCannotOpen;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return kEthernetCannotOpen;
    struct ifreq req{};
    std::snprintf(req.ifr_name, sizeof req.ifr_name, "%s", name);
    int rc = ioctl(fd, SIOCGIFHWADDR, &req);
    close(fd);
    if (rc != 0) return kEthernetQueryRefused;
    std::memcpy(mac, req.ifr_hwaddr.sa_data, 6);
    return kEthernetOk;
  }

  int interfaceAddresses(struct ifaddrs** list) override { return getifaddrs(list); }
  void freeInterfaceAddresses(struct ifaddrs* list) override { freeifaddrs(list); }
  // Linux keeps the scope in sin6_scope_id, never inside the address.
  bool embedsInterfaceIndex() override { return false; }

  int setRealtimeClock(const struct timespec& when) override {
    return clock_settime(CLOCK_REALTIME, &when);
  }

  int syncHardwareClock() override {
    char arg0[sizeof kHwclock];
    std::memcpy(arg0, kHwclock, sizeof kHwclock);
    char arg1[] = "--systohc";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid;
    if (posix_spawn(&pid, kHwclock, nullptr, nullptr, argv, environ) != 0) return -1;
    int status;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A marker that cannot take the event at once (a pipe without reader or without room,
  // a directory) refuses it rather than holding the caller.
  int traceEvent(int event) override {
    int fd = file::openNoWait(device::kTraceMarker, O_WRONLY);
    if (fd < 0) return -1;
    char line[32];
    int n = std::snprintf(line, sizeof line, "lum event %d\n", event);
    ssize_t written;
    do {
      written = write(fd, line, static_cast<size_t>(n));
    } while (written < 0 && errno == EINTR);
    close(fd);
    return written == n ? 0 : -1;
  }

  int signalSelf(int sig) override { return kill(getpid(), sig); }
};

}  // namespace

Kernel* newSystemKernel() { return new KernelLinux; }

}  // namespace lum
