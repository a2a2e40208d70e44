// What the UUID generator needs from the system: the time of day, random octets and the
// node identifier. The node file that keeps a random node lives in NodeFile.cpp.

#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ident/NodeFile.h"
#include "ident/UuidClock.h"
#include "ident/UuidState.h"
#include "kernel/Kernel.h"
#include "lum/uuid.h"
#include "util/Atomic.h"
#include "util/DevicePaths.h"
#include "util/MutexLock.h"
#include "util/NamedFile.h"

namespace lum {
namespace uuid {
namespace {

int systemTimeOfDay(struct timeval* tv) { return gettimeofday(tv, NULL); }

TimeSource timeSource = systemTimeOfDay;

}  // namespace

TimeSource setTimeSource(TimeSource source) {
  return lum::atomic::exchange(&timeSource, source ? source : systemTimeOfDay);
}

int timeOfDay(struct timeval* tv) { return lum::atomic::loadAcquire(&timeSource)(tv); }

}  // namespace uuid
}  // namespace lum

namespace {

// 100-ns intervals from 1582-10-15 00:00:00 to 1970-01-01 00:00:00 UTC.
const uint64_t kGregorianToUnix = 0x01B21DD213814000ULL;

// Every read of the random device counts towards this, the EINTR and EAGAIN repeats
// included, so a device that never has data ready cannot hold the caller forever.
const int kMaxRandomReads = 64;
// Reads in a row that deliver nothing before the device is given up for this call.
const int kMaxRandomFailures = 8;

// Each lock guards the state of one function; they nest only in the order node, random
// node, random source, never the other way.
pthread_mutex_t randomLock = PTHREAD_MUTEX_INITIALIZER;
int randomInit;
int randomFd = -1;

// The node never changes once known: it is published with release and read with
// acquire, so that only the first call takes the lock.
pthread_mutex_t nodeLock = PTHREAD_MUTEX_INITIALIZER;
bool nodeKnown;
uuid_node_t savedNode;

pthread_mutex_t randomNodeLock = PTHREAD_MUTEX_INITIALIZER;
int randomNodeInited;
uuid_node_t savedRandomNode;

void printLine(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void makeRandomNode(uuid_node_t* made) {
  uint8_t seed[16] = {0};
  get_random_info(seed, sizeof seed);
  // The multicast bit keeps a made-up node apart from every real hardware address.
  seed[0] |= 0x01;
  std::memcpy(made->nodeID, seed, sizeof made->nodeID);
}

// The kernel's answer; a kernel that throws (out of memory) counts as no interface.
lum::Kernel::EthernetResult ethernetAddress(uint8_t mac[6]) {
  try {
    return lum::kernel::get().ethernetAddress(mac);
  } catch (...) {
    return lum::Kernel::kEthernetCannotOpen;
  }
}

}  // namespace

extern "C" {

void get_system_time(uuid_time_t* t) {
  if (!t) return;
  struct timeval tv = timeval();
  lum::uuid::timeOfDay(&tv);
  *t = static_cast<uint64_t>(static_cast<int64_t>(tv.tv_sec) * 10000000 + static_cast<int64_t>(tv.tv_usec) * 10) +
       kGregorianToUnix;
}

void get_random_info(uint8_t* buf, int len) {
  if (!buf || len <= 0) return;
  lum::MutexLock lock(randomLock);
  struct timeval tv = timeval();
  if (!randomInit) {
    randomFd = lum::file::openNoWait(lum::device::kRandomDevice, O_RDONLY);
    gettimeofday(&tv, NULL);
    srandom(static_cast<unsigned>((static_cast<unsigned long>(getpid()) << 16) ^ getuid() ^
                                  static_cast<unsigned long>(tv.tv_sec) ^ static_cast<unsigned long>(tv.tv_usec)));
    randomInit = 1;
  }
  // Skips a time-dependent number of values so that two calls in one process seldom
  // start at the same point of the sequence.
  gettimeofday(&tv, NULL);
  for (long skip = (tv.tv_sec ^ tv.tv_usec) & 31; skip > 0; --skip) random();

  const size_t wanted = static_cast<size_t>(len);
  size_t filled = 0;
  if (randomFd >= 0) {
    int failures = 0;
    for (int attempt = 0; attempt < kMaxRandomReads && filled < wanted; ++attempt) {
      ssize_t n = read(randomFd, buf + filled, wanted - filled);
      if (n > 0) {
        filled += static_cast<size_t>(n);
        failures = 0;
      } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        continue;
      } else if (++failures > kMaxRandomFailures) {
        break;
      }
    }
  }
  // Whatever the device did not deliver still gets a value.
  for (; filled < wanted; ++filled) buf[filled] = static_cast<uint8_t>(random() & 0xFF);
}

void get_ieee_node_identifier(uuid_node_t* node) {
  if (!lum::atomic::loadAcquire(&nodeKnown)) {
    lum::MutexLock lock(nodeLock);
    if (!nodeKnown) {
      uint8_t mac[6] = {0};
      switch (ethernetAddress(mac)) {
        case lum::Kernel::kEthernetOk:
          std::memcpy(savedNode.nodeID, mac, sizeof savedNode.nodeID);
          break;
        case lum::Kernel::kEthernetCannotOpen:
          printLine("uuid: Unable to open /dev/io-net/en0");
          get_rand_ieee_node_identifier(&savedNode);
          break;
        default:
          printLine("uuid: Unable to obtain node address from /dev/io-net/en0");
          get_rand_ieee_node_identifier(&savedNode);
          break;
      }
      // Not retried: the node stays that of the first UUID for the whole process.
      lum::atomic::storeRelease(&nodeKnown, true);
    }
  }
  if (node) *node = savedNode;
}

void get_rand_ieee_node_identifier(uuid_node_t* node) {
  lum::MutexLock lock(randomNodeLock);
  if (!randomNodeInited) {
    savedRandomNode = lum::uuid::storedRandomNode(makeRandomNode);
    randomNodeInited = 1;
  }
  if (node) *node = savedRandomNode;
}

}  // extern "C"

namespace lum {
namespace uuid {

void resetSystemState() {
  lum::MutexLock node(nodeLock);
  lum::MutexLock randomNode(randomNodeLock);
  lum::MutexLock random(randomLock);
  lum::atomic::storeRelease(&nodeKnown, false);
  savedNode = uuid_node_t();
  randomNodeInited = 0;
  savedRandomNode = uuid_node_t();
  if (randomFd >= 0) close(randomFd);
  randomFd = -1;
  randomInit = 0;
}

void lockSystemState() {
  pthread_mutex_lock(&nodeLock);
  pthread_mutex_lock(&randomNodeLock);
  pthread_mutex_lock(&randomLock);
}

void unlockSystemState() {
  pthread_mutex_unlock(&randomLock);
  pthread_mutex_unlock(&randomNodeLock);
  pthread_mutex_unlock(&nodeLock);
}

// The node stays; the random source is set up again, so that the child's random() values
// are seeded with its own process id rather than repeating the parent's.
void forkedSystemState() {
  if (randomFd >= 0) close(randomFd);
  randomFd = -1;
  randomInit = 0;
  unlockSystemState();
}

}  // namespace uuid
}  // namespace lum
