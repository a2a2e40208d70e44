// File-lock probe and release, kernel trace events, thread dumps, UUIDs and digests.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ident/UuidHalves.h"
#include "kernel/Kernel.h"
#include "lum/LumQnx.h"
#include "lum/md5.h"
#include "lum/uuid.h"
#include "util/NamedFile.h"

namespace {

// close() keeps the flock result's errno for the caller.
int closeKeepingErrno(int fd, int result) {
  lum::file::closeQuietly(fd);
  return result == 0 ? 0 : -1;
}

bool isPipe(const struct stat& st) { return S_ISFIFO(st.st_mode); }

// The path opened write-only without waiting. A named pipe is no lock file: opening it
// would wait for a reader, or wake one that waits for a writer, so it is refused before
// it is opened (and once more after, should one have taken the name in between) with
// ENXIO, as an open of a pipe without reader fails. A device is opened: a lock on a
// serial port may be meant, and not waiting spares the wait for its carrier.
int openLockTarget(const char* path, int flags) {
  struct stat st;
  if (::stat(path, &st) == 0 && isPipe(st)) {
    errno = ENXIO;
    return -1;
  }
  int fd = lum::file::openNoWait(path, O_WRONLY | flags, 0600);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) == 0 && isPipe(st)) {
    ::close(fd);
    errno = ENXIO;
    return -1;
  }
  return fd;
}

}  // namespace

int LumQnx::lockFile(const char* path) {
  if (!path) return -1;
  int fd = openLockTarget(path, O_CREAT);
  if (fd < 0) return -1;
  // Only a probe, so the lock is given up before the descriptor goes. Closing alone is not
  // enough: a child being started holds a copy of the descriptor until it execs, and the
  // lock would live on through that copy. Where flock is a whole-file record lock (the
  // target), no child inherits the lock and the release only does what closing does.
  const int locked = flock(fd, LOCK_EX | LOCK_NB);
  if (locked == 0) (void)flock(fd, LOCK_UN);
  return closeKeepingErrno(fd, locked);
}

int LumQnx::unlockFile(const char* path, int /*descriptor*/) {
  if (!path) return -1;
  int fd = openLockTarget(path, 0);
  if (fd < 0) return -1;
  return closeKeepingErrno(fd, flock(fd, LOCK_UN));
}

int LumQnx::traceEvent(int event) { return lum::kernel::get().traceEvent(event); }

// The VM answers SIGQUIT by printing a dump of its threads.
int LumQnx::dumpThreads() { return lum::kernel::get().signalSelf(SIGQUIT); }

void LumQnx::generateUuid(long long* mostSig, long long* leastSig) {
  uuid_t uuid;
  uuid_create(&uuid);
  uint8_t packed[16];
  uuid_pack(&uuid, packed);
  lum::uuidHalves(packed, mostSig, leastSig);
}

void LumQnx::digestMD5(unsigned char* data, int length, unsigned char* digest) {
  if (!digest) return;
  MD5_CTX context;
  MD5Init(&context);
  // A negative length or missing data is the empty message, never a read past the data.
  if (data && length > 0) MD5Update(&context, data, static_cast<unsigned int>(length));
  MD5Final(digest, &context);
}
