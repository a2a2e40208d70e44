#ifndef LUM_UTIL_NAMEDFILE_H
#define LUM_UTIL_NAMEDFILE_H

// Opening the files that a device tree or a caller names. Such a path may hold anything:
// a named pipe (whose plain open waits for a peer, and whose read waits for data), a
// directory, a link to a device that never ends. These opens never wait and are not
// inherited across exec; every call repeats itself on EINTR.

#include <sys/types.h>

#include <cstddef>

namespace lum {
namespace file {

// open(path, flags | O_NONBLOCK | O_CLOEXEC, mode): a descriptor, or -1 with errno set.
int openNoWait(const char* path, int flags, mode_t mode = 0);

// Read-only, and only when what was opened is a regular file: anything else is closed
// again and gives -1 with errno EINVAL, so that it counts as a file that cannot be read.
int openRegular(const char* path);

// Reads until capacity octets or the end of the file: the count, or -1 on a failed read.
ssize_t readUpTo(int fd, void* buffer, size_t capacity);

// The head of a small regular file: opened as openRegular opens it, read up to capacity
// octets, closed. The count, or -1 with errno from the open or the read (EINVAL for what
// is not a regular file); closing never changes errno.
ssize_t readHead(const char* path, void* buffer, size_t capacity);

// Writes all size octets, repeating on EINTR and after short writes: true when all went,
// false with errno set when a write failed (EAGAIN where a non-blocking peer has no room)
// or took nothing.
bool writeAll(int fd, const void* data, size_t size);

// Closes fd, keeping errno for the caller.
void closeQuietly(int fd);

}  // namespace file
}  // namespace lum

#endif
