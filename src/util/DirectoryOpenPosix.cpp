// Opening directories without waiting, for POSIX systems.

#include "util/DirectoryOpen.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "util/NamedFile.h"

#ifndef O_DIRECTORY
#define O_DIRECTORY 0  // the fstat below still refuses anything but a directory
#endif

namespace lum::file {

int openDirectory(const char* path, struct stat* status) {
  if (!path || path[0] == '\0') {
    errno = ENOENT;
    return -1;
  }
  int fd = openNoWait(path, O_RDONLY | O_DIRECTORY);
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

DirectoryStream streamOf(int fd) {
  if (fd < 0) {
    errno = EBADF;
    return nullptr;
  }
  return DirectoryStream(::fdopendir(fd));
}

DirectoryStream openDirectoryStream(const char* path) {
  const int fd = openDirectory(path);
  if (fd < 0) return nullptr;
  DirectoryStream stream = streamOf(fd);
  if (!stream) closeQuietly(fd);
  return stream;
}

}  // namespace lum::file
