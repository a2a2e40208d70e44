// Opening directories without waiting, for POSIX systems.

#include "util/DirectoryOpen.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "util/NamedFile.h"
#include "util/Port.h"

namespace lum {
namespace file {

namespace {

#if LUM_HAVE_O_DIRECTORY
const int kDirectoryOnly = O_DIRECTORY;
#else
const int kDirectoryOnly = 0;  // the fstat below refuses anything but a directory
#endif

bool named(const char* path) {
  if (path && path[0] != '\0') return true;
  errno = ENOENT;
  return false;
}

}  // namespace

int openDirectory(const char* path, struct stat* status) {
  if (!named(path)) return -1;
  int fd = openNoWait(path, O_RDONLY | kDirectoryOnly);
  if (fd < 0) return -1;
  struct stat own;
  if (!status) status = &own;
  if (::fstat(fd, status) != 0) {
    closeQuietly(fd);
    return -1;
  }
  if (!S_ISDIR(status->st_mode)) {
    ::close(fd);
    errno = ENOTDIR;
    return -1;
  }
  return fd;
}

void DirectoryStream::close() {
  if (!dir_) return;
  const int error = errno;
  ::closedir(dir_);
  dir_ = NULL;
  errno = error;
}

#if LUM_HAVE_FDOPENDIR

bool DirectoryStream::adopt(int fd) {
  close();
  if (fd < 0) {
    errno = EBADF;
    return false;
  }
  dir_ = ::fdopendir(fd);
  return dir_ != NULL;
}

bool DirectoryStream::open(const char* path, struct stat* status) {
  close();
  const int fd = openDirectory(path, status);
  if (fd < 0) return false;
  if (adopt(fd)) return true;
  closeQuietly(fd);
  return false;
}

#else

// The system's own opendir opens without waiting, close-on-exec, and refuses what is no
// directory (QNX Neutrino's does); the status is then the path's, taken once the stream
// is open, for want of the stream's descriptor.
bool DirectoryStream::open(const char* path, struct stat* status) {
  close();
  if (!named(path)) return false;
  do {
    dir_ = ::opendir(path);
  } while (!dir_ && errno == EINTR);
  if (!dir_) return false;
  if (!status) return true;
  if (::stat(path, status) != 0) {
    close();
    return false;
  }
  if (!S_ISDIR(status->st_mode)) {
    close();
    errno = ENOTDIR;
    return false;
  }
  return true;
}

#endif

}  // namespace file
}  // namespace lum
