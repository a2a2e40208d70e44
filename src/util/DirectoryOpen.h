#ifndef LUM_UTIL_DIRECTORYOPEN_H
#define LUM_UTIL_DIRECTORYOPEN_H

// Opening a directory that a device tree or a caller names. Whatever stands at the path
// (a named pipe without a writer, a device, a link to either), the open never waits: it
// does not block, and anything but a directory is refused. The system's opendir promises
// neither everywhere.

#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>

#include "util/Compiler.h"
#include "util/Port.h"

namespace lum {
namespace file {

// A descriptor of the directory at path (close-on-exec), or -1 with errno set: ENOTDIR
// for anything but a directory. status, when given, receives the directory's status.
int openDirectory(const char* path, struct stat* status = NULL);

// A directory stream, closed with its owner.
class DirectoryStream {
 public:
  DirectoryStream() : dir_(NULL) {}
  ~DirectoryStream() { close(); }

  // Opens the directory at path as the stream (closing any it held), never waiting; false
  // with errno set: ENOTDIR for anything but a directory, ENOMEM when the stream could not
  // be allocated. status, when given, receives the directory's status.
  bool open(const char* path, struct stat* status = NULL);
#if LUM_HAVE_FDOPENDIR
  // Makes the stream over fd, a directory's descriptor, which the stream then owns (closing
  // any it held); false with errno set when it cannot be made, fd then still the caller's.
  bool adopt(int fd);
#endif
  // Null while nothing is open.
  DIR* get() const { return dir_; }
  void close();

 private:
  DIR* dir_;
  LUM_DISALLOW_COPY(DirectoryStream);
};

}  // namespace file
}  // namespace lum

#endif
