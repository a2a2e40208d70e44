// What the UUID generator needs from the system: the time of day, random octets and the
// node identifier.

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ident/UuidClock.h"
#include "ident/UuidState.h"
#include "kernel/Kernel.h"
#include "lum/uuid.h"
#include "util/BoundedText.h"
#include "util/DevicePaths.h"
#include "util/MutexLock.h"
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

// Reads of the node file before a process settles for a node of its own: each one that
// finds the file taken by another process reads again.
constexpr int kNodeFileReads = 4;
// How long a process waits for another to finish replacing an empty node file.
constexpr int kLockWaitMs = 2000;

void printLine(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// What stands at the node file's name.
enum class NodeFile {
  kNode,      // a regular file with 1 to 6 octets (or more): its node
  kEmpty,     // a regular file of 0 octets, left by a crash or a full disk: as if missing
  kMissing,   // nothing (or a dangling link)
  kUnusable,  // no regular file (a directory, a pipe, a device), or one that cannot be read
};

// The file's first octets into node, those it does not supply 0; node is untouched unless
// the answer is kNode.
NodeFile readNodeFile(uuid_node_t& node) {
  uuid_node_t read{};
  ssize_t n = lum::file::readHead(kNodeFile, read.nodeID, sizeof read.nodeID);
  if (n < 0) return errno == ENOENT ? NodeFile::kMissing : NodeFile::kUnusable;
  if (n == 0) return NodeFile::kEmpty;
  node = read;
  return NodeFile::kNode;
}

// How an attempt to put this process's node in place as the node file ended.
enum class Placement {
  kPlaced,  // the file holds this node
  kTaken,   // another process (or anything else) holds the name: read it again
  kFailed,  // nothing stored: the node is this process's own
};

int systemLink(const char* existing, const char* name) { return link(existing, name); }
int systemSync(int fd) { return fsync(fd); }

std::atomic<lum::uuid::LinkCall> linkCall{systemLink};
std::atomic<lum::uuid::SyncCall> syncCall{systemSync};

// What link() says where the file system keeps no second name for a file (FAT, for one).
bool noHardLinks(int error) { return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP; }

// What fsync() says where the file system has nothing to make durable that way: the file
// is still used, durable as far as the file system makes it so.
bool noSync(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP; }

bool syncFile(int fd) { return syncCall.load()(fd) == 0 || noSync(errno); }

// The exclusive lock on an open node file that orders the processes which fill or replace
// it; waits at most kLockWaitMs for the holder.
bool lockNodeFile(int fd) {
  for (int waited = 0;; ++waited) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (waited >= kLockWaitMs) return false;
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
}

// Whether the node file's name still names the file open at fd.
bool stillNamed(int fd) {
  struct stat open, named;
  return fstat(fd, &open) == 0 && lstat(kNodeFile, &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// The process id in a name of the temporaries' form ".nodeid.<pid>.<n>"; 0 for any other.
pid_t temporaryOwner(const char* name) {
  static constexpr char kPrefix[] = ".nodeid.";
  if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return 0;
  const char* digits = name + sizeof kPrefix - 1;
  if (*digits < '0' || *digits > '9') return 0;
  char* end = nullptr;
  errno = 0;
  long pid = std::strtol(digits, &end, 10);
  if (errno != 0 || *end != '.' || pid <= 0 || pid != static_cast<pid_t>(pid)) return 0;
  const char* serial = end + 1;
  if (*serial < '0' || *serial > '9') return 0;
  errno = 0;
  (void)std::strtoul(serial, &end, 10);
  return errno == 0 && *end == '\0' ? static_cast<pid_t>(pid) : 0;
}

// Removes the temporaries of processes that ended before they could remove their own (a
// crash between creating one and linking it). A live process's are its own business.
void removeStaleTemporaries() {
  const int error = errno;
  if (DIR* dir = opendir(".")) {
    const pid_t self = getpid();
    while (struct dirent* entry = readdir(dir)) {
      const pid_t owner = temporaryOwner(entry->d_name);
      if (owner > 0 && owner != self && kill(owner, 0) != 0 && errno == ESRCH) unlink(entry->d_name);
    }
    closedir(dir);
  }
  errno = error;
}

// A temporary file of this process in the working directory holding the node, made as
// durable as the file system makes it; removed again when the object goes (after a
// rename, its name is already gone).
class TemporaryNodeFile {
 public:
  explicit TemporaryNodeFile(const uuid_node_t& node) {
    int fd = -1;
    for (unsigned attempt = 0; attempt < kTemporaryNames && fd < 0; ++attempt) {
      // A name left behind by an ended process of the same id is skipped, not reused.
      if (!lum::formatInto(name_, sizeof name_, ".nodeid.%ld.%u", static_cast<long>(getpid()), temporarySerial++))
        return;
      // 0644 less the file-creation mask, as the node file's creation would have.
      fd = lum::file::openNoWait(name_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
      if (fd < 0 && errno != EEXIST) return;
    }
    if (fd < 0) return;
    created_ = true;
    bool written = lum::file::writeAll(fd, node.nodeID, sizeof node.nodeID) && syncFile(fd);
    written_ = close(fd) == 0 && written;
  }
  ~TemporaryNodeFile() {
    if (!created_) return;
    const int error = errno;
    unlink(name_);
    errno = error;
  }
  TemporaryNodeFile(const TemporaryNodeFile&) = delete;
  TemporaryNodeFile& operator=(const TemporaryNodeFile&) = delete;

  bool ready() const { return written_; }
  const char* name() const { return name_; }

 private:
  char name_[64] = {0};
  bool created_ = false;
  bool written_ = false;
};

// The node file created in place, for file systems without hard links. It is locked
// before it is written, so a process that finds it still empty waits rather than
// replacing it; one that replaced it before the lock was taken wins, and this process
// then reads the file again.
Placement storeInPlace(const uuid_node_t& node) {
  int fd = lum::file::openNoWait(kNodeFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
  if (fd < 0) return errno == EEXIST ? Placement::kTaken : Placement::kFailed;
  if (!lockNodeFile(fd)) {
    close(fd);
    return Placement::kTaken;
  }
  const bool written = lum::file::writeAll(fd, node.nodeID, sizeof node.nodeID) && syncFile(fd);
  const bool ours = stillNamed(fd);
  // A short file of ours would give later runs a node with zeros in it.
  if (!written && ours) unlink(kNodeFile);
  close(fd);
  if (!ours) return Placement::kTaken;
  return written ? Placement::kPlaced : Placement::kFailed;
}

// Puts the node in place as the node file in one step, so that no reader ever sees a
// partly written file: the finished temporary is linked to the node file's name. Neither
// the exclusive creation nor link() follows or replaces what stands at a name.
Placement storeRandomNode(const uuid_node_t& node) {
  removeStaleTemporaries();
  TemporaryNodeFile temporary(node);
  if (!temporary.ready()) return Placement::kFailed;
  if (linkCall.load()(temporary.name(), kNodeFile) == 0) return Placement::kPlaced;
  if (errno == EEXIST) return Placement::kTaken;
  return noHardLinks(errno) ? storeInPlace(node) : Placement::kFailed;
}

// Replaces an empty node file whole with one holding the node. The processes that find
// it empty queue on a lock of the empty file; the first renames its finished temporary
// over the name while the name still holds that empty file, and every later one then
// finds the name taken and reads the winner's node.
Placement replaceEmptyNodeFile(const uuid_node_t& node) {
  removeStaleTemporaries();
  TemporaryNodeFile temporary(node);
  if (!temporary.ready()) return Placement::kFailed;
  int fd = lum::file::openRegular(kNodeFile);
  if (fd < 0) return Placement::kTaken;
  Placement result = Placement::kTaken;
  if (lockNodeFile(fd)) {
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size == 0 && stillNamed(fd)) {
      result = rename(temporary.name(), kNodeFile) == 0 ? Placement::kPlaced : Placement::kFailed;
    }
  }
  close(fd);  // gives the lock up
  return result;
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

// The node file's node, else a new random node put in place as the node file (an empty
// file counts as missing); a process that loses a race for the name reads the winner's.
// What stands at the name and is no usable regular file is left alone: the node is then
// this process's own.
uuid_node_t chooseRandomNode() {
  uuid_node_t made{};
  bool haveMade = false;
  for (int read = 0; read < kNodeFileReads; ++read) {
    uuid_node_t stored{};
    const NodeFile found = readNodeFile(stored);
    if (found == NodeFile::kNode) return stored;
    if (!haveMade) {
      made = makeRandomNode();
      haveMade = true;
    }
    if (found == NodeFile::kUnusable) return made;
    const Placement placed = found == NodeFile::kEmpty ? replaceEmptyNodeFile(made) : storeRandomNode(made);
    if (placed != Placement::kTaken) return made;
  }
  return made;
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
  struct timeval tv {};
  lum::uuid::timeOfDay(&tv);
  *t = static_cast<uint64_t>(static_cast<int64_t>(tv.tv_sec) * 10000000 +
                             static_cast<int64_t>(tv.tv_usec) * 10) +
       kGregorianToUnix;
}

void get_random_info(uint8_t* buf, int len) {
  if (!buf || len <= 0) return;
  lum::MutexLock lock(randomLock);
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
    lum::MutexLock lock(nodeLock);
    if (!nodeKnown.load(std::memory_order_relaxed)) {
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
      nodeKnown.store(true, std::memory_order_release);
    }
  }
  if (node) *node = savedNode;
}

void get_rand_ieee_node_identifier(uuid_node_t* node) {
  lum::MutexLock lock(randomNodeLock);
  if (!randomNodeInited) {
    savedRandomNode = chooseRandomNode();
    randomNodeInited = 1;
  }
  if (node) *node = savedRandomNode;
}

}  // extern "C"

namespace lum::uuid {

LinkCall setLinkCall(LinkCall call) { return linkCall.exchange(call ? call : systemLink); }
SyncCall setSyncCall(SyncCall call) { return syncCall.exchange(call ? call : systemSync); }

void resetSystemState() {
  lum::MutexLock node(nodeLock);
  lum::MutexLock randomNode(randomNodeLock);
  lum::MutexLock random(randomLock);
  nodeKnown.store(false, std::memory_order_relaxed);
  savedNode = uuid_node_t{};
  randomNodeInited = 0;
  savedRandomNode = uuid_node_t{};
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

}  // namespace lum::uuid
