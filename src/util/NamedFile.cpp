/*
 * Opens descriptors without blocking and moves bytes through them in loops that absorb
 * interruptions and short transfers. readHead chains the pieces: openRegular filters what
 * openNoWait opened, readUpTo fills the buffer, and closeQuietly preserves a read error. Callers
 * own the descriptors the open functions return.
 */
#include "util/NamedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lum {
namespace file {

int openNoWait(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int openRegular(const char* path) {
  int fd = openNoWait(path, O_RDONLY);
  if (fd < 0) return -1;
  struct stat st;
  // Checks the descriptor, not the path, so a rename in between cannot swap the file.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

ssize_t readUpTo(int fd, void* buffer, size_t capacity) {
  size_t filled = 0;
  while (filled < capacity) {
    ssize_t n = ::read(fd, static_cast<char*>(buffer) + filled, capacity - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // End of file is no error: reads of 4, 3 and 0 return 7.
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(filled);
}

ssize_t readHead(const char* path, void* buffer, size_t capacity) {
  int fd = openRegular(path);
  if (fd < 0) return -1;
  ssize_t n = readUpTo(fd, buffer, capacity);
  closeQuietly(fd);
  return n;
}

bool writeAll(int fd, const void* data, size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, next, size);
    if (n < 0 && errno == EINTR) continue;
    // Earlier rounds may already have written part of the data.
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    next += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void closeQuietly(int fd) {
  const int error = errno;
  ::close(fd);
  errno = error;
}

}  // namespace file
}  // namespace lum
