#ifndef LUM_KERNEL_ETHERNETLINUX_H
#define LUM_KERNEL_ETHERNETLINUX_H

// The UUID node as Linux gives it: the machine's link-level interface list, narrowed to
// its Ethernet-type interfaces and chosen among by chooseNodeSource. Built wherever the
// build's system is Linux: the Linux kernel file answers with it, and the simulated QNX's
// network driver answers with it too, so both builds take the same node on one machine.

#include <stdint.h>

#include "kernel/Kernel.h"

namespace lum {

// The chosen interface's address into mac: kEthernetOk, or kEthernetCannotOpen where the
// machine has no list or no such interface, or the list cannot be held in memory.
Kernel::EthernetResult linuxEthernetAddress(uint8_t mac[6]);

}  // namespace lum

#endif
