// File-system helpers for POSIX systems.

#ifndef _LARGEFILE64_SOURCE
#define _LARGEFILE64_SOURCE 1  // stat64
#endif

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lum/FileUtil.h"
#include "util/DirectoryOpen.h"

namespace LumLib {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// stat64, so that a file over 2 GiB on a 32-bit system is not taken for missing
// (plain stat fails there with EOVERFLOW).
bool statOf(const char* path, struct stat64* status) {
  return path && ::stat64(path, status) == 0;
}

}  // namespace

const char* FileUtil::getExtension(const char* name) {
  if (!name) return "";
  const char* dot = std::strrchr(name, '.');
  return dot ? dot + 1 : "";
}

int FileUtil::isDirectory(const char* path) {
  struct stat64 status;
  return statOf(path, &status) && S_ISDIR(status.st_mode) ? 1 : 0;
}

int FileUtil::exists(const char* path) {
  struct stat64 status;
  return statOf(path, &status) ? 1 : 0;
}

int FileUtil::createDirectory(const char* path) {
  if (!path) return 0;
  // EEXIST whatever the existing file is: another process may have just made it.
  return ::mkdir(path, 0777) == 0 || errno == EEXIST ? 1 : 0;
}

int FileUtil::verifyPath(const char* path) {
  if (!path) return 1;
  size_t length = std::strlen(path);
  char* prefix = static_cast<char*>(std::malloc(length + 1));
  if (!prefix) return 0;
  std::memcpy(prefix, path, length + 1);

  // From the second character on: a leading '/' is the root, not an empty name to create.
  for (size_t i = 1; i < length; ++i) {
    if (!isSeparator(path[i])) continue;
    prefix[i] = '\0';
    bool present = prefix[i - 1] == ':';  // a drive designator such as C:
    if (!present) {
      // Opened as the test opendir makes, but never waiting on a FIFO in a directory's place.
      const int fd = lum::file::openDirectory(prefix);
      if (fd >= 0) {
        ::close(fd);
        present = true;
      }
    }
    if (!present && !createDirectory(prefix)) {
      std::free(prefix);
      return 0;
    }
    prefix[i] = path[i];
  }
  std::free(prefix);
  return 1;
}

}  // namespace LumLib
