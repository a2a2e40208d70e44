#ifndef LUM_KERNEL_NODESOURCE_H
#define LUM_KERNEL_NODESOURCE_H

// Which interface gives a host's UUID node when the system offers several of the
// Ethernet type: the address must stay the same from boot to boot, so an interface that
// is up and backed by a device comes first, and a virtual one (which may get a random
// address at every boot) only when nothing better exists.

#include <stdint.h>
#include <vector>

namespace lum {

// One Ethernet-type interface (6-octet address, not loopback) as the system lists it.
struct EthernetCandidate {
  unsigned index;   // the system's interface index
  char name[16];
  bool up;
  bool isVirtual;   // not backed by a device
  uint8_t address[6];
};

// In interface-index order: the first one up and backed by a device; else the first one
// up; else the first one. Null for an empty list.
const EthernetCandidate* chooseNodeSource(const std::vector<EthernetCandidate>& candidates);

}  // namespace lum

#endif
