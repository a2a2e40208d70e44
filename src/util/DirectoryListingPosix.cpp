// Reading the directory and examining its files, for POSIX systems.

#ifndef _LARGEFILE64_SOURCE
#define _LARGEFILE64_SOURCE 1  // stat64 and lstat64
#endif

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "lum/DirectoryListing.h"
#include "util/BoundedText.h"
#include "util/DirectoryOpen.h"
#include "util/UtcTime.h"

namespace LumLib {

namespace {

// What alphasort does on the target. glibc's alphasort collates by the locale instead,
// so the byte order is spelled out here.
int byteOrder(const void* a, const void* b) {
  return std::strcmp((*static_cast<struct dirent* const*>(a))->d_name,
                     (*static_cast<struct dirent* const*>(b))->d_name);
}

// A record of its own, from malloc as scandir makes them: the header as read and the name.
// Never smaller than the type, whose name field some systems declare shorter than it is.
struct dirent* copyOf(const struct dirent* record) {
  const size_t nameAt = offsetof(struct dirent, d_name);
  const size_t length = std::strlen(record->d_name);
  struct dirent* copy = static_cast<struct dirent*>(std::malloc(std::max(sizeof(struct dirent), nameAt + length + 1)));
  if (!copy) return NULL;
  std::memcpy(copy, record, nameAt);
  std::memcpy(copy->d_name, record->d_name, length + 1);
  return copy;
}

// What scandir with no selection and the byte order gives: every record of dir, sorted,
// into *out; their count, or -1 with nothing held when the directory cannot be opened or
// read or memory runs out. Not scandir itself: its open may wait on a FIFO named as dir.
int readSorted(const char* dir, struct dirent*** out) {
  *out = NULL;
  lum::file::DirectoryStream stream;
  if (!stream.open(dir)) return -1;
  struct dirent** records = NULL;
  size_t count = 0;
  size_t capacity = 0;
  bool failed = false;
  for (;;) {
    // readdir tells its end from an error only by errno.
    errno = 0;
    const struct dirent* record = readdir(stream.get());
    if (!record) {
      failed = errno != 0;
      break;
    }
    if (count == capacity) {
      const size_t grown = capacity ? 2 * capacity : 64;
      struct dirent** larger = static_cast<struct dirent**>(std::realloc(records, grown * sizeof *records));
      if (!larger) {
        failed = true;
        break;
      }
      records = larger;
      capacity = grown;
    }
    if (!(records[count] = copyOf(record))) {
      failed = true;
      break;
    }
    ++count;
  }
  if (failed || count > static_cast<size_t>(INT_MAX)) {
    for (size_t i = 0; i < count; ++i) std::free(records[i]);
    std::free(records);
    return -1;
  }
  std::qsort(records, count, sizeof *records, byteOrder);
  *out = records;
  return static_cast<int>(count);
}

// dirPath followed by name into out (kTextSize bytes); false when they do not fit together.
// Two copies rather than snprintf, which is several times dearer and runs for every entry.
bool joinPath(char* out, const char* dirPath, const char* name) {
  const size_t prefix = std::strlen(dirPath);
  const size_t length = std::strlen(name);
  if (prefix + length + 1 > static_cast<size_t>(DirectoryListingEntry::kTextSize)) return false;
  std::memcpy(out, dirPath, prefix);
  std::memcpy(out + prefix, name, length + 1);
  return true;
}

}  // namespace

DirectoryListing::DirectoryListing(const char* dir)
    : current(NULL), dirPath(NULL), more(0), names(NULL), nextName(NULL), nameCount(0), nameIndex(0) {
  init(dir);
  // A directory whose path is too long to prefix its entries is still read: its entries
  // then come without a path, as any entry does whose full path would not fit.
  nameCount = -1;
  if (dirPath && dir && dir[0] != '\0') {
    nameCount = readSorted(dir, &names);
  }
  nameIndex = 0;
  advance();
  setInfo();
}

void DirectoryListing::init(const char* dir) {
  // Public, so it may run again on a listing in use: what that held is released first.
  release();
  more = 0;
  nextName = NULL;
  nameCount = 0;
  nameIndex = 0;
  dirPath = new (std::nothrow) char[DirectoryListingEntry::kTextSize]();
  if (!dirPath || !dir) return;
  size_t length = std::strlen(dir);
  bool addSlash = length > 0 && dir[length - 1] != '/' && dir[length - 1] != '\\';
  // A path that does not fit with its '/' and terminator stays empty: the listing of a
  // cut path would be that of another directory.
  if (length + (addSlash ? 1 : 0) + 1 > static_cast<size_t>(DirectoryListingEntry::kTextSize)) return;
  std::memcpy(dirPath, dir, length);
  if (addSlash) dirPath[length] = '/';
}

DirectoryListing::~DirectoryListing() { release(); }

void DirectoryListing::release() {
  delete[] dirPath;
  dirPath = NULL;
  delete current;
  current = NULL;
  if (names) {
    for (int i = 0; i < nameCount; ++i) std::free(names[i]);
    std::free(names);
  }
  names = NULL;
  nameCount = 0;
}

int DirectoryListing::setInfo() {
  delete current;
  current = NULL;
  if (!more) return 0;

  DirectoryListingEntry* entry = new (std::nothrow) DirectoryListingEntry();
  if (!entry || !entry->name || !entry->path) {
    delete entry;
    return -1;
  }
  current = entry;
  lum::copyInto(entry->name, DirectoryListingEntry::kTextSize, nextName->d_name);
  // A path that does not fit is refused rather than cut, which would name another file:
  // the entry comes with an empty path and is not examined.
  struct stat64 status;
  std::memset(&status, 0, sizeof status);
  if (dirPath && dirPath[0] != '\0' && joinPath(entry->path, dirPath, nextName->d_name)) {
    int rc = ::stat64(entry->path, &status);
    // ENOENT after a successful readdir is a link whose target is missing: describe the link.
    if (rc != 0 && errno == ENOENT) rc = ::lstat64(entry->path, &status);
    if (rc != 0) std::memset(&status, 0, sizeof status);
  } else {
    entry->path[0] = '\0';
  }
  entry->size = static_cast<int64_t>(status.st_size);
  entry->isDir = S_ISDIR(status.st_mode) ? 1 : 0;
  entry->modTime = status.st_mtime;

  entry->timeText = new (std::nothrow) char[DirectoryListingEntry::kTimeTextSize]();
  if (!entry->timeText) return -1;
  // Not gmtime_r, whose lock a child forked while another thread listed could never take.
  std::tm broken;
  if (!lum::utcTimeOf(static_cast<int64_t>(entry->modTime), &broken)) return -1;
  return formatTime(&broken, NULL, entry->timeText, DirectoryListingEntry::kTimeTextSize);
}

}  // namespace LumLib
