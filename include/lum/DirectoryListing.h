#ifndef LUM_DIRECTORYLISTING_H
#define LUM_DIRECTORYLISTING_H

#include <dirent.h>
#include <stdint.h>
#include <sys/types.h>

#include <ctime>

#include "lum/export.h"

// The library is built with 64-bit time_t and off_t where the C library lets a program
// choose (glibc, by these two settings). On a 32-bit target a host compiled without the
// same settings lays DirectoryListingEntry out otherwise and misreads it.
#if defined(__GLIBC__)
#if __cplusplus >= 201103L
static_assert(sizeof(time_t) >= 8 && sizeof(off_t) >= 8,
              "liblum uses 64-bit time_t and off_t: compile with -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64");
#else
typedef char liblum_uses_64_bit_time_t_and_off_t_compile_with_D_TIME_BITS_64_D_FILE_OFFSET_BITS_64
    [sizeof(time_t) >= 8 && sizeof(off_t) >= 8 ? 1 : -1];
#endif
#endif

namespace LumLib {

class LUM_API DirectoryListingEntry {
 public:
  static const int kTextSize = 1088;
  static const int kTimeTextSize = 32;

  DirectoryListingEntry();
  ~DirectoryListingEntry();

  char* name;      // kTextSize bytes: the name within the directory
  char* path;      // kTextSize bytes: the listing's directory path followed by name
  int64_t size;    // bytes
  char* timeText;  // kTimeTextSize bytes, e.g. "Thu, 01 Jan 1970 00:00:00 GMT"; null when fresh
  time_t modTime;  // seconds since the epoch; -1 when fresh
  int isDir;       // 1 when the (link-followed) status says directory

 private:
  // Not copied: the texts are the entry's own.
  DirectoryListingEntry(const DirectoryListingEntry&);
  DirectoryListingEntry& operator=(const DirectoryListingEntry&);
};

// Lists one directory in byte order of the names, "." and ".." included, preparing each
// entry (and examining its file) one step ahead of the caller. A directory that cannot be
// read lists nothing. An entry whose full path would not fit kTextSize bytes (every entry,
// when the directory's own path leaves no room) is handed out with an empty path and an
// all-zero status rather than with a cut path.
class LUM_API DirectoryListing {
 public:
  // The caller deletes the listing. Null only when memory is exhausted.
  static DirectoryListing* make(const char* dir);

  explicit DirectoryListing(const char* dir);
  ~DirectoryListing();

  int hasNext();
  // Hands the prepared entry (or null) to *out, which then owns it, and prepares the
  // next one. -1 when the next entry's time text could not be formed.
  int next(DirectoryListingEntry** out);

  // The RFC 1123 form of tm into out (capacity outSize, at least 30); zone null gives
  // "GMT", a longer than 3-character zone "???". -1 when refused: outSize below 30, a
  // weekday or month out of range, or a field wider than its fixed place (a five-digit year).
  static int formatTime(const std::tm* tm, char* zone, char* out, int outSize);

  // The constructor's first step: no entry and no names (what the listing held is
  // released), dirPath (kTextSize bytes) holding dir and a '/' unless dir is empty or
  // already ends in '/' or a backslash; dirPath stays empty when that would not fit.
  // Reading the names is the constructor's alone: after init the listing is empty.
  void init(const char* dir);
  // Replaces the prepared entry with one built from nextName (none when more is 0) and
  // examines its file. -1 when the time text could not be formed.
  int setInfo();

 private:
  // Moves nextName to the next record; sets more.
  void advance();
  void release();
  // Not copied: the names and the prepared entry are the listing's own.
  DirectoryListing(const DirectoryListing&);
  DirectoryListing& operator=(const DirectoryListing&);

  DirectoryListingEntry* current;
  char* dirPath;
  int more;
  struct dirent** names;
  struct dirent* nextName;
  int nameCount;
  int nameIndex;
};

}  // namespace LumLib

#endif
