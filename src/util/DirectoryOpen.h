#ifndef LUM_UTIL_DIRECTORYOPEN_H
#define LUM_UTIL_DIRECTORYOPEN_H

// Opening a directory that a device tree or a caller names. Whatever stands at the path
// (a named pipe without a writer, a device, a link to either), the open never waits: it
// does not block, and anything but a directory is refused. The system's opendir promises
// neither everywhere.

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace lum::file {

// A descriptor of the directory at path (close-on-exec), or -1 with errno set: ENOTDIR
// for anything but a directory. status, when given, receives the directory's status.
int openDirectory(const char* path, struct stat* status = nullptr);

struct DirectoryCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// A directory stream that is closed on every way out of its owner's scope.
using DirectoryStream = std::unique_ptr<DIR, DirectoryCloser>;

// The directory at path as a stream (its descriptor owned by it), or null with errno set:
// ENOMEM when the stream could not be allocated.
DirectoryStream openDirectoryStream(const char* path);

// A stream over fd, a directory's descriptor, which the stream then owns; null with errno
// set when it cannot be made, fd then still the caller's.
DirectoryStream streamOf(int fd);

}  // namespace lum::file

#endif
