// The machine's Ethernet-type interfaces, from the link-level part of its interface list.

#include "kernel/EthernetLinux.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "kernel/NodeSource.h"
#include "util/BoundedText.h"
#include "util/Compiler.h"

namespace lum {
namespace {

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

}  // namespace

Kernel::EthernetResult linuxEthernetAddress(uint8_t mac[6]) {
  try {
    std::vector<EthernetCandidate> candidates;
    if (!ethernetCandidates(candidates)) return Kernel::kEthernetCannotOpen;
    const EthernetCandidate* chosen = chooseNodeSource(candidates);
    if (!chosen) return Kernel::kEthernetCannotOpen;
    std::memcpy(mac, chosen->address, 6);
    return Kernel::kEthernetOk;
  } catch (const std::bad_alloc&) {
    return Kernel::kEthernetCannotOpen;
  }
}

}  // namespace lum
