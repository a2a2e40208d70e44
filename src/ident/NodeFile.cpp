// The node file protocol. A new node is put in place in one step where the file system
// has hard links (a finished temporary linked to the name); elsewhere the file is created
// in place and filled before it is closed. An empty node file is filled where it stands.
// Whoever fills the file, every process takes its node from the file, so processes that
// race for it end with one node, with or without hard links, locks and fsync.

#include "ident/NodeFile.h"

#include "util/Port.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#if !LUM_FLOCK_IS_RECORD_LOCK
#include <sys/file.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ident/UuidState.h"
#include "util/Atomic.h"
#include "util/BoundedText.h"
#include "util/Compiler.h"
#include "util/NamedFile.h"

namespace {

// Relative: the node file lies in the working directory.
const char kNodeFile[] = "nodeid";
const size_t kNodeOctets = sizeof(uuid_node_t().nodeID);
// Names tried for this process's temporary node file before it gives up.
const unsigned kTemporaryNames = 16;
// Reads of the node file before a process settles for a node of its own: each one that
// finds the file taken by another process reads again.
const int kNodeFileReads = 4;
// How long, in 1 ms steps, a process waits for the holder of the node file's lock, or,
// where it may not write the file, for another process to fill it.
const int kLockWaitMs = 2000;
// Where there is no lock, how long one that finds the file empty leaves its creator to
// fill it before it appends a node too.
const int kUnlockedWaitMs = 50;

unsigned temporarySerial;

// What stands at the node file's name.
enum NodeFileState {
  kFileNode,      // a regular file with 1 to 6 octets (or more): its node
  kFileEmpty,     // a regular file of 0 octets: being filled, or left by a crash
  kFileMissing,   // nothing (or a dangling link)
  kFileUnusable   // no regular file (a directory, a pipe, a device), or one that cannot be read
};

// How an attempt to store a node ended.
enum Placement {
  kStored,  // the file holds a node, and the caller's node is now that one
  kTaken,   // something else took the name meanwhile: read it again
  kFailed   // nothing stored: the node made is this process's own
};

// The first octets of a node file into node, those it does not supply 0.
uuid_node_t nodeOf(const uint8_t* octets, size_t count) {
  uuid_node_t node;
  std::memset(node.nodeID, 0, kNodeOctets);
  std::memcpy(node.nodeID, octets, count < kNodeOctets ? count : kNodeOctets);
  return node;
}

// node is untouched unless the answer is kFileNode.
NodeFileState readNodeFile(uuid_node_t& node) {
  uint8_t octets[kNodeOctets];
  ssize_t n = lum::file::readHead(kNodeFile, octets, sizeof octets);
  if (n < 0) return errno == ENOENT ? kFileMissing : kFileUnusable;
  if (n == 0) return kFileEmpty;
  node = nodeOf(octets, static_cast<size_t>(n));
  return kFileNode;
}

int systemLink(const char* existing, const char* name) { return link(existing, name); }
int systemSync(int fd) { return fsync(fd); }

#if LUM_FLOCK_IS_RECORD_LOCK
// This is what flock does here; asked for directly, since fcntl is declared in every
// language mode. The lock spans the whole file however long it grows.
int systemLock(int fd) {
  struct flock whole;
  std::memset(&whole, 0, sizeof whole);
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &whole) == 0) return 0;
  if (errno == EACCES) errno = EWOULDBLOCK;
  return -1;
}
#else
int systemLock(int fd) { return flock(fd, LOCK_EX | LOCK_NB); }
#endif

lum::uuid::LinkCall linkCall = systemLink;
lum::uuid::SyncCall syncCall = systemSync;
lum::uuid::LockCall lockCall = systemLock;

// What link() says where the file system keeps no second name for a file (FAT, for one).
bool noHardLinks(int error) {
  return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// What fsync() says where the file system has nothing to make durable that way: the file
// is still used, durable as far as the file system makes it so.
bool noSync(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP; }

bool syncFile(int fd) { return lum::atomic::loadAcquire(&syncCall)(fd) == 0 || noSync(errno); }

void pauseOneMs() {
  struct timespec pause = {0, 1000000};
  nanosleep(&pause, NULL);
}

// The exclusive lock on the open node file: true once held, false where the file system
// has none, or when its holder kept it for kLockWaitMs.
bool lockNodeFile(int fd) {
  const lum::uuid::LockCall lock = lum::atomic::loadAcquire(&lockCall);
  for (int waited = 0;; ++waited) {
    if (lock(fd) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EINTR) return false;
    if (waited >= kLockWaitMs) return false;
    pauseOneMs();
  }
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the node file's name still names the file open at fd.
bool stillNamed(int fd) {
  struct stat open, named;
  return fstat(fd, &open) == 0 && lstat(kNodeFile, &named) == 0 && sameFile(open, named);
}

// The size of the file open at fd, or -1.
off_t sizeOf(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? st.st_size : -1;
}

// The existing node file opened for reading and appending, or only for reading where this
// process may not write it (a file-creation mask without the owner's write bit makes its
// creator's file so): the regular file that stands at the name, never what a link planted
// there points at. Where open has no O_NOFOLLOW, the name is looked at before the open and
// the descriptor after it, and both must be the same regular file.
int openNodeFileToFill(bool& writable) {
#if LUM_HAVE_O_NOFOLLOW
  const int flags = O_NOCTTY | O_NOFOLLOW;
  const struct stat* named = NULL;
#else
  const int flags = O_NOCTTY;
  struct stat before;
  if (lstat(kNodeFile, &before) != 0) return -1;
  if (!S_ISREG(before.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  const struct stat* named = &before;
#endif
  writable = true;
  int fd = lum::file::openNoWait(kNodeFile, flags | O_RDWR | O_APPEND);
  if (fd < 0 && errno == EACCES) {
    writable = false;
    fd = lum::file::openNoWait(kNodeFile, flags | O_RDONLY);
  }
  if (fd < 0) return -1;
  struct stat opened;
  if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && (!named || sameFile(opened, *named))) return fd;
  lum::file::closeQuietly(fd);
  errno = EINVAL;
  return -1;
}

// Fills the empty node file open at fd (its only descriptor in this process) with node,
// unless another process filled it first, and leaves in node the node the file holds.
// The processes that find the file empty take turns on its lock, so the first one's node
// is its whole content. Where nothing orders them, each one that still finds it empty
// appends its node; appends never mix, so every one of them reads the same first node.
// One that may not write the file can only wait for another to fill it, and takes no
// lock, which would hold up the creator it waits for.
Placement fillNodeFile(int fd, uuid_node_t& node, bool created, bool writable) {
  const bool locked = writable && lockNodeFile(fd);
  if (!locked && !created) {
    // Its creator is likely about to write it: give it that moment.
    const int waitMs = writable ? kUnlockedWaitMs : kLockWaitMs;
    for (int waited = 0; waited < waitMs && sizeOf(fd) == 0; ++waited) pauseOneMs();
  }
  const off_t size = sizeOf(fd);
  if (size < 0) return kFailed;
  if (size == 0) {
    if (!writable) return kFailed;
    if (!lum::file::writeAll(fd, node.nodeID, kNodeOctets)) {
      // A full disk, say. The file this process made goes again rather than stand empty.
      if (created && sizeOf(fd) == 0 && stillNamed(fd)) unlink(kNodeFile);
      return kFailed;
    }
    // Every reader sees the node already; a disk that cannot make it durable does not
    // make it any less the node.
    (void)syncFile(fd);
  }
  uint8_t octets[kNodeOctets];
  ssize_t n;
  do {
    n = pread(fd, octets, sizeof octets, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return kFailed;
  // Removed (or replaced) meanwhile: what the name holds now counts.
  if (!stillNamed(fd)) return kTaken;
  node = nodeOf(octets, static_cast<size_t>(n));
  return kStored;
}

// The node file created in place, for file systems without hard links; O_EXCL never
// follows a link at the name.
Placement storeInPlace(uuid_node_t& node) {
  int fd = lum::file::openNoWait(kNodeFile, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOCTTY, 0644);
  if (fd < 0) return errno == EEXIST ? kTaken : kFailed;
  const Placement placed = fillNodeFile(fd, node, true, true);
  close(fd);  // gives the lock up
  return placed;
}

Placement fillEmptyNodeFile(uuid_node_t& node) {
  bool writable = false;
  int fd = openNodeFileToFill(writable);
  // Gone again: read what stands there now.
  if (fd < 0) return errno == ENOENT ? kTaken : kFailed;
  const Placement placed = fillNodeFile(fd, node, false, writable);
  close(fd);  // gives the lock up
  return placed;
}

// The process id in a name of the temporaries' form ".nodeid.<pid>.<n>"; 0 for any other.
pid_t temporaryOwner(const char* name) {
  static const char kPrefix[] = ".nodeid.";
  if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return 0;
  const char* digits = name + sizeof kPrefix - 1;
  if (*digits < '0' || *digits > '9') return 0;
  char* end = NULL;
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
// durable as the file system makes it; removed again when the object goes (once linked,
// the node file's name keeps the file).
class TemporaryNodeFile {
 public:
  explicit TemporaryNodeFile(const uuid_node_t& node) : created_(false), written_(false) {
    name_[0] = '\0';
    int fd = -1;
    for (unsigned attempt = 0; attempt < kTemporaryNames && fd < 0; ++attempt) {
      // A name left behind by an ended process of the same id is skipped, not reused.
      if (!lum::formatInto(name_, sizeof name_, ".nodeid.%ld.%u", static_cast<long>(getpid()), temporarySerial++))
        return;
      // 0644 less the file-creation mask, as the node file's creation would have.
      fd = lum::file::openNoWait(name_, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0644);
      if (fd < 0 && errno != EEXIST) return;
    }
    if (fd < 0) return;
    created_ = true;
    const bool written = lum::file::writeAll(fd, node.nodeID, kNodeOctets) && syncFile(fd);
    written_ = close(fd) == 0 && written;
  }
  ~TemporaryNodeFile() {
    if (!created_) return;
    const int error = errno;
    unlink(name_);
    errno = error;
  }

  bool ready() const { return written_; }
  const char* name() const { return name_; }

 private:
  LUM_DISALLOW_COPY(TemporaryNodeFile);

  char name_[64];
  bool created_;
  bool written_;
};

// Puts the node in place as the node file in one step, so that no reader ever sees a
// partly written file: the finished temporary is linked to the node file's name. Neither
// the exclusive creation nor link() follows or replaces what stands at a name.
Placement linkNodeFile(uuid_node_t& node) {
  TemporaryNodeFile temporary(node);
  if (!temporary.ready()) return kFailed;
  if (lum::atomic::loadAcquire(&linkCall)(temporary.name(), kNodeFile) == 0) return kStored;
  if (errno == EEXIST) return kTaken;
  return noHardLinks(errno) ? storeInPlace(node) : kFailed;
}

// Whatever is stored, the earlier runs' leftovers go first.
Placement storeNode(NodeFileState found, uuid_node_t& node) {
  removeStaleTemporaries();
  return found == kFileEmpty ? fillEmptyNodeFile(node) : linkNodeFile(node);
}

}  // namespace

namespace lum {
namespace uuid {

uuid_node_t storedRandomNode(NodeMaker make) {
  uuid_node_t made;
  std::memset(made.nodeID, 0, kNodeOctets);
  bool haveMade = false;
  for (int read = 0; read < kNodeFileReads; ++read) {
    uuid_node_t stored;
    const NodeFileState found = readNodeFile(stored);
    if (found == kFileNode) return stored;
    if (!haveMade) {
      make(&made);
      haveMade = true;
    }
    if (found == kFileUnusable) return made;
    uuid_node_t node = made;
    const Placement placed = storeNode(found, node);
    if (placed == kStored) return node;
    if (placed == kFailed) return made;
  }
  return made;
}

LinkCall setLinkCall(LinkCall call) { return lum::atomic::exchange(&linkCall, call ? call : systemLink); }
SyncCall setSyncCall(SyncCall call) { return lum::atomic::exchange(&syncCall, call ? call : systemSync); }
LockCall setLockCall(LockCall call) { return lum::atomic::exchange(&lockCall, call ? call : systemLock); }

}  // namespace uuid
}  // namespace lum
