// What the UUID generator needs from the system: the time of day, random octets and the
// node identifier.

#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/DevicePaths.h"
#include "ident/UuidClock.h"
#include "ident/UuidState.h"
#include "kernel/Kernel.h"
#include "lum/uuid.h"
#include "util/BoundedText.h"
#include "util/NamedFile.h"

namespace lum::uuid {
namespace {

int systemTimeOfDay(struct timeval* tv) { return gettimeofday(tv, nullptr); }

std::atomic<TimeSource> timeSource{systemTimeOfDay};

}  // namespace

TimeSource setTimeSource(TimeSource source) {
  return timeSource.exchange(source ? source : systemTimeOfDay);
}

int timeOfDay(struct timeval* tv) { return timeSource.load()(tv); }

}  // namespace lum::uuid

namespace {

// 100-ns intervals from 1582-10-15 00:00:00 to 1970-01-01 00:00:00 UTC.
constexpr uint64_t kGregorianToUnix = 0x01B21DD213814000ULL;

// Relative: the node file lies in the working directory.
constexpr char kNodeFile[] = "nodeid";
// Names tried for this process's temporary node file before it gives up.
constexpr unsigned kTemporaryNames = 16;

// Every read of the random device counts towards this, the EINTR and EAGAIN repeats
// included, so a device that never has data ready cannot hold the caller forever.
constexpr int kMaxRandomReads = 64;
// Reads in a row that deliver nothing before the device is given up for this call.
constexpr int kMaxRandomFailures = 8;

// Each lock guards the state of one function; they nest only in the order node, random
// node, random source, never the other way.
pthread_mutex_t randomLock = PTHREAD_MUTEX_INITIALIZER;
int randomInit;
int randomFd = -1;

// The node never changes once known: it is published with release and read with
// acquire, so that only the first call takes the lock.
pthread_mutex_t nodeLock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<bool> nodeKnown{false};
uuid_node_t savedNode;

pthread_mutex_t randomNodeLock = PTHREAD_MUTEX_INITIALIZER;
int randomNodeInited;
uuid_node_t savedRandomNode;
unsigned temporarySerial;

class Locked {
 public:
  explicit Locked(pthread_mutex_t& m) : m_(m) { pthread_mutex_lock(&m_); }
  ~Locked() { pthread_mutex_unlock(&m_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  pthread_mutex_t& m_;
};

void printLine(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The node file's octets into node, those it does not supply 0; false when there is no
// regular file to read (missing, a directory, a pipe, a device), node then untouched.
bool readNodeFile(uuid_node_t& node) {
  int fd = lum::file::openRegular(kNodeFile);
  if (fd < 0) return false;
  uuid_node_t read{};
  (void)lum::file::readUpTo(fd, read.nodeID, sizeof read.nodeID);
  close(fd);
  node = read;
  return true;
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

enum class Stored { kYes, kTaken, kNo };

int systemLink(const char* existing, const char* name) { return link(existing, name); }

std::atomic<lum::uuid::LinkCall> linkCall{systemLink};

// What link() says where the file system keeps no second name for a file (FAT, for one).
bool noHardLinks(int error) { return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP; }

// The node file created in place, for file systems without hard links: a reader racing
// this creation may see it short, but the node still lasts from run to run.
Stored storeInPlace(const uuid_node_t& node) {
  int fd = lum::file::openNoWait(kNodeFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
  if (fd < 0) return errno == EEXIST ? Stored::kTaken : Stored::kNo;
  bool written = writeAll(fd, node.nodeID, sizeof node.nodeID);
  written = close(fd) == 0 && written;
  // A short file would give later runs a node with zeros in it; the file is ours (O_EXCL).
  if (written) return Stored::kYes;
  unlink(kNodeFile);
  return Stored::kNo;
}

// Puts the node in place as the node file in one step, so that no reader ever sees a
// partly written file: the octets go to a temporary file of this process in the same
// directory, made durable, which is then linked to the node file's name. Neither the
// exclusive creation nor link() follows or replaces what stands at a name. kTaken: the
// name was taken (by a racing process, or by anything else standing there).
Stored storeRandomNode(const uuid_node_t& node) {
  char temporary[64];
  int fd = -1;
  for (unsigned attempt = 0; attempt < kTemporaryNames && fd < 0; ++attempt) {
    // A name left behind by an ended process of the same id is skipped, not reused.
    if (!lum::formatInto(temporary, sizeof temporary, ".nodeid.%ld.%u", static_cast<long>(getpid()),
                         temporarySerial++))
      return Stored::kNo;
    // 0644 less the file-creation mask, as the node file's creation would have.
    fd = lum::file::openNoWait(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd < 0 && errno != EEXIST) return Stored::kNo;
  }
  if (fd < 0) return Stored::kNo;
  bool written = writeAll(fd, node.nodeID, sizeof node.nodeID) && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  Stored result = Stored::kNo;
  bool linkless = false;
  if (written) {
    if (linkCall.load()(temporary, kNodeFile) == 0) {
      result = Stored::kYes;
    } else if (errno == EEXIST) {
      result = Stored::kTaken;
    } else {
      linkless = noHardLinks(errno);
    }
  }
  unlink(temporary);
  return linkless ? storeInPlace(node) : result;
}

uuid_node_t makeRandomNode() {
  uint8_t seed[16] = {0};
  get_random_info(seed, sizeof seed);
  // The multicast bit keeps a made-up node apart from every real hardware address.
  seed[0] |= 0x01;
  uuid_node_t made;
  std::memcpy(made.nodeID, seed, sizeof made.nodeID);
  return made;
}

}  // namespace

extern "C" {

void get_system_time(uuid_time_t* t) {
  if (!t) return;
  struct timeval tv {};
  lum::uuid::timeOfDay(&tv);
  *t = static_cast<uint64_t>(static_cast<int64_t>(tv.tv_sec) * 10000000 +
                             static_cast<int64_t>(tv.tv_usec) * 10) +
       kGregorianToUnix;
}

void get_random_info(uint8_t* buf, int len) {
  if (!buf || len <= 0) return;
  Locked lock(randomLock);
  struct timeval tv {};
  if (!randomInit) {
    randomFd = lum::file::openNoWait(lum::device::kRandomDevice, O_RDONLY);
    gettimeofday(&tv, nullptr);
    srandom(static_cast<unsigned>((static_cast<unsigned long>(getpid()) << 16) ^ getuid() ^
                                  static_cast<unsigned long>(tv.tv_sec) ^
                                  static_cast<unsigned long>(tv.tv_usec)));
    randomInit = 1;
  }
  // Skips a time-dependent number of values so that two calls in one process seldom
  // start at the same point of the sequence.
  gettimeofday(&tv, nullptr);
  for (long skip = (tv.tv_sec ^ tv.tv_usec) & 31; skip > 0; --skip) random();

  size_t wanted = static_cast<size_t>(len);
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
  if (!nodeKnown.load(std::memory_order_acquire)) {
    Locked lock(nodeLock);
    if (!nodeKnown.load(std::memory_order_relaxed)) {
      uint8_t mac[6] = {0};
      switch (lum::kernel::get().ethernetAddress(mac)) {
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
      nodeKnown.store(true, std::memory_order_release);
    }
  }
  if (node) *node = savedNode;
}

void get_rand_ieee_node_identifier(uuid_node_t* node) {
  Locked lock(randomNodeLock);
  if (!randomNodeInited) {
    uuid_node_t chosen{};
    // What stands at the name and is no regular file is left alone: the node is then
    // this process's own.
    if (!readNodeFile(chosen)) {
      chosen = makeRandomNode();
      // A process that lost the race to create the file takes the winner's node; what
      // else may have taken the name leaves it its own.
      if (storeRandomNode(chosen) == Stored::kTaken) (void)readNodeFile(chosen);
    }
    savedRandomNode = chosen;
    randomNodeInited = 1;
  }
  if (node) *node = savedRandomNode;
}

}  // extern "C"

namespace lum::uuid {

LinkCall setLinkCall(LinkCall call) { return linkCall.exchange(call ? call : systemLink); }

void resetSystemState() {
  Locked node(nodeLock);
  Locked randomNode(randomNodeLock);
  Locked random(randomLock);
  nodeKnown.store(false, std::memory_order_relaxed);
  savedNode = uuid_node_t{};
  randomNodeInited = 0;
  savedRandomNode = uuid_node_t{};
  if (randomFd >= 0) close(randomFd);
  randomFd = -1;
  randomInit = 0;
}

}  // namespace lum::uuid
