// The local IPv4 and IPv6 address texts, chosen from the system's interface list.

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "kernel/Kernel.h"
#include "lum/LumQnx.h"

namespace {

// The longest text forms, NUL included.
const size_t kIpv4Text = 16;
const size_t kIpv6Text = 46;

// Address entries of the wanted family, loopback interfaces left out.
const struct sockaddr* usableAddress(const struct ifaddrs* entry, int family) {
  if (entry->ifa_flags & IFF_LOOPBACK) return NULL;
  if (!entry->ifa_addr || entry->ifa_addr->sa_family != family) return NULL;
  return entry->ifa_addr;
}

// Callers' buffers get the text NUL-padded to their capacity (strncpy semantics); they
// pass at least the longest text form.
void copyText(char* buffer, unsigned int capacity, const char* text) {
  if (buffer) std::strncpy(buffer, text, capacity);
}

bool isLinkLocal(const uint8_t* a) { return a[0] == 0xFE && (a[1] & 0xC0) == 0x80; }
bool isSiteLocal(const uint8_t* a) { return a[0] == 0xFE && (a[1] & 0xC0) == 0xC0; }
bool isMulticast(const uint8_t* a) { return a[0] == 0xFF; }

bool zeroBytes(const uint8_t* a, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != 0) return false;
  return true;
}

bool isCompatible(const uint8_t* a) {
  if (!zeroBytes(a, 12)) return false;
  const uint32_t low = (static_cast<uint32_t>(a[12]) << 24) | (static_cast<uint32_t>(a[13]) << 16) |
                       (static_cast<uint32_t>(a[14]) << 8) | a[15];
  return low != 0 && low != 1;
}

bool isMapped(const uint8_t* a) { return zeroBytes(a, 10) && a[10] == 0xFF && a[11] == 0xFF; }

// The target's stack carries the interface index in bytes 2 and 3 of link-local and
// site-local addresses; move it to the scope id so the text is the plain address.
// Stacks that keep the address intact are left alone.
void clearEmbeddedIndex(struct sockaddr_in6& address) {
  if (!lum::kernel::get().embedsInterfaceIndex()) return;
  uint8_t* a = address.sin6_addr.s6_addr;
  address.sin6_scope_id = (static_cast<uint32_t>(a[2]) << 8) | a[3];
  a[2] = 0;
  a[3] = 0;
}

// One remembered address of a kind, kept until the walk ends.
struct Remembered {
  char text[kIpv6Text];
  bool filled;

  Remembered() : filled(false) { std::memset(text, 0, sizeof text); }

  void take(const struct sockaddr_in6& address) {
    inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof text);
    filled = true;
  }
};

}  // namespace

int LumQnx::getLocalHost(char* buffer, unsigned int capacity) {
  lum::Kernel& kernel = lum::kernel::get();
  struct ifaddrs* list = NULL;
  if (kernel.interfaceAddresses(&list) != 0) {
    std::perror("getLocalHost: unable to retrieve interface information");
    return -1;
  }
  char text[kIpv4Text] = {0};
  // The up or down state is not looked at: a configured address is an address.
  for (const struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    const struct sockaddr* address = usableAddress(entry, AF_INET);
    if (!address) continue;
    struct sockaddr_in ipv4;
    std::memcpy(&ipv4, address, sizeof ipv4);
    if (ipv4.sin_addr.s_addr == htonl(INADDR_ANY)) continue;
    inet_ntop(AF_INET, &ipv4.sin_addr, text, sizeof text);
    kernel.freeInterfaceAddresses(list);
    copyText(buffer, capacity, text);
    return 0;
  }
  kernel.freeInterfaceAddresses(list);
  copyText(buffer, capacity, "127.0.0.1");
  return 0;
}

int LumQnx::getLocalHost6(char* buffer, unsigned int capacity) {
  lum::Kernel& kernel = lum::kernel::get();
  struct ifaddrs* list = NULL;
  if (kernel.interfaceAddresses(&list) != 0) {
    std::perror("getLocalHost6: unable to retrieve interface information");
    return -1;
  }
  char candidate[kIpv6Text] = {0};
  Remembered linkLocal, siteLocal, compatible, mapped;
  for (const struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    const struct sockaddr* generic = usableAddress(entry, AF_INET6);
    if (!generic) continue;
    // A copy, so that clearing the embedded index leaves the system's list as it was.
    struct sockaddr_in6 address;
    std::memcpy(&address, generic, sizeof address);
    const uint8_t* a = address.sin6_addr.s6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&address.sin6_addr) || IN6_IS_ADDR_UNSPECIFIED(&address.sin6_addr)) continue;

    // Each kind is remembered once; a second address of a remembered kind falls
    // through to the last test and is the answer at once.
    if (!linkLocal.filled && isLinkLocal(a)) {
      clearEmbeddedIndex(address);
      linkLocal.take(address);
    } else if (!siteLocal.filled && isSiteLocal(a)) {
      clearEmbeddedIndex(address);
      siteLocal.take(address);
    } else if (!compatible.filled && isCompatible(a)) {
      compatible.take(address);
    } else if (!mapped.filled && isMapped(a)) {
      mapped.take(address);
    } else if (!isMulticast(a)) {
      inet_ntop(AF_INET6, &address.sin6_addr, candidate, sizeof candidate);
      kernel.freeInterfaceAddresses(list);
      copyText(buffer, capacity, candidate);
      return 0;
    }
  }
  kernel.freeInterfaceAddresses(list);
  const Remembered* const preference[] = {&mapped, &siteLocal, &linkLocal, &compatible};
  const char* chosen = "::1";
  for (size_t i = 0; i < sizeof preference / sizeof preference[0]; ++i) {
    if (preference[i]->filled) {
      chosen = preference[i]->text;
      break;
    }
  }
  copyText(buffer, capacity, chosen);
  return 0;
}
