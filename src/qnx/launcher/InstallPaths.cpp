// Installation home, JRE home, VM library path, native library path and class path.

#ifndef _LARGEFILE64_SOURCE
#define _LARGEFILE64_SOURCE 1  // stat64
#endif

#include <stddef.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "lum/ClassPath.h"
#include "lum/FileUtil.h"
#include "lum/Lum.h"
#include "qnx/launcher/ClassPathWalk.h"
#include "qnx/launcher/LumLauncherQnx.h"
#include "util/BoundedText.h"
#include "util/Compiler.h"
#include "util/DevicePaths.h"
#include "util/DirectoryReader.h"

using LumLib::FileUtil;

namespace {

const int kPathSize = LumLauncherQnx::kPathSize;
const char kProcessorDir[] = "ppc";
const char kClassPathPrefix[] =
    "%s/bin/lum.jar:%s/bin/cipherKit.jar:%s/modules/sova.jar:%s/lib/stamp.jar:%s/bin/kelvaneProvider.jar:";

// Directories already entered in this walk, by device and inode: each is walked once, at
// the first place the walk's order reaches it, whatever links join the tree. Remembering
// only the way down ended loops but let a chain of doubled links cost 2^depth.
// Kept in an ordered set, C++03 having no hashed one: a few comparisons per directory.
struct DirectoryId {
  DirectoryId(dev_t d, ino_t i) : device(d), inode(i) {}
  bool operator<(const DirectoryId& o) const { return device != o.device ? device < o.device : inode < o.inode; }
  dev_t device;
  ino_t inode;
};

// What an entry is once its links are followed.
struct FileKind {
  enum Value {
    kDirectory,
    kRegular,
    kNotRegular,  // a FIFO, socket or device
    kDangling,    // a link to nothing
    kLinkLoop,
    kUnreadable   // its status cannot be read: it counts as a file, as it always has
  };
};

FileKind::Value examine(const char* path, struct stat64* status) {
  if (::stat64(path, status) == 0)
    return S_ISDIR(status->st_mode)   ? FileKind::kDirectory
           : S_ISREG(status->st_mode) ? FileKind::kRegular
                                      : FileKind::kNotRegular;
  if (errno == ELOOP) return FileKind::kLinkLoop;
  // Gone when examined, or an entry path that does not reach the file (after a folder
  // name ending in a backslash, where no '/' is added): only a link itself is dangling.
  struct stat64 link;
  if ((errno == ENOENT || errno == ENOTDIR) && ::lstat64(path, &link) == 0 && S_ISLNK(link.st_mode))
    return FileKind::kDangling;
  return FileKind::kUnreadable;
}

bool isArchive(const char* name) {
  const char* ext = FileUtil::getExtension(name);
  return std::strcmp(ext, "jar") == 0 || std::strcmp(ext, "zip") == 0;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

const char kTooLong[] = "its path is too long for the class path";

// Why an archive of this kind is not taken; null when it is. The VM's open of a FIFO
// waits for a writer, and a device's content never ends.
const char* reasonToSkip(FileKind::Value kind) {
  switch (kind) {
    case FileKind::kNotRegular:
      return "not a regular file";
    case FileKind::kDangling:
      return "a link to nothing";
    case FileKind::kLinkLoop:
      return "its links loop or nest too deeply";
    default:
      return NULL;
  }
}

// Every skip in one shape: the whole path, then the reason.
void warnSkipped(const char* path, const char* reason) {
  std::fprintf(stderr, "WARNING: Skipped %s: %s\n", path, reason);
}

// The walk's path. Grown by hand rather than by a vector, whose growth code would be
// exported with the library; growing keeps the content and throws std::bad_alloc.
class PathBuffer {
 public:
  PathBuffer() : data_(NULL), size_(0) {}
  ~PathBuffer() { delete[] data_; }

  char* data() const { return data_; }
  size_t size() const { return size_; }
  void grow(size_t size) {
    char* larger = new char[size]();
    if (data_) std::memcpy(larger, data_, size_);
    delete[] data_;
    data_ = larger;
    size_ = size;
  }

 private:
  char* data_;
  size_t size_;

  LUM_DISALLOW_COPY(PathBuffer);
};

// One walk of a start directory and of everything below it.
class ClassPathWalker {
 public:
  ClassPathWalker(char* classPath, int space, lum::EntryTypes types)
      : classPath_(classPath), length_(static_cast<int>(std::strlen(classPath))), space_(space), types_(types) {}

  // Throws std::bad_alloc.
  lum::WalkResult run(const char* dir) {
    const size_t dirLength = std::strlen(dir);
    // Room for the start's path with a '/', and for every entry path that can be taken
    // and a name beyond it; placeName grows it for a longer one.
    path_.grow(std::max(dirLength + 2, static_cast<size_t>(kPathSize)) + kNameRoom);
    std::memcpy(path_.data(), dir, dirLength);
    return walkDirectory(dirLength, false) == kClassPathFull ? lum::WalkResult::kClassPathFull
                                                             : lum::WalkResult::kComplete;
  }

 private:
  enum Descent { kWalked, kClassPathFull, kNotOpened };
  static const size_t kNameRoom = 256;

  // The directory whose path is path_ up to dirLength (terminated there), walked unless
  // it was already. colonAbove: the name of a directory between the walk's start and this
  // one holds ':'.
  Descent walkDirectory(size_t dirLength, bool colonAbove) {
    const size_t first = names_.size();
    {
      // Closed before the descent: one descriptor at a time, however deep the tree.
      lum::DirectoryReader reader;
      if (!reader.open(path_.data())) return kNotOpened;
      if (!entered_.insert(DirectoryId(reader.device(), reader.inode())).second) return kWalked;
      reader.readInto(names_, types_);
    }
    const bool complete = walkEntries(first, dirLength, colonAbove);
    names_.truncate(first);
    return complete ? kWalked : kClassPathFull;
  }

  // The entries of that directory, whose names lie on the stack from first; false when
  // the class path is full.
  bool walkEntries(size_t first, size_t dirLength, bool colonAbove) {
    // The listing's rule for entry paths: a '/' unless the path already ends in a separator.
    size_t prefix = dirLength;
    if (dirLength > 0 && !isSeparator(path_.data()[dirLength - 1])) path_.data()[prefix++] = '/';
    for (size_t i = first; i < names_.size(); ++i) {
      if (names_.name(i)[0] == '.') continue;
      const size_t pathLength = placeName(prefix, i);
      // The element is the path and ':', in a buffer of kPathSize with its terminator.
      // One that cannot fit is left out, not cut, and costs nothing but itself.
      if (pathLength + 2 > static_cast<size_t>(kPathSize)) {
        passOverTooLong(i);
        continue;
      }
      // The fit test comes before the kind test: whatever the entry, it ends the walk.
      if (space_ < static_cast<int>(pathLength) + 2) return false;
      if (!visitEntry(i, pathLength, colonAbove)) return false;
    }
    return true;
  }

  // Writes name i after the first prefix characters of path_; gives the entry's path length.
  size_t placeName(size_t prefix, size_t i) {
    const size_t pathLength = prefix + names_.length(i);
    if (pathLength + 1 > path_.size()) path_.grow(pathLength + 1 + kNameRoom);
    std::memcpy(path_.data() + prefix, names_.name(i), names_.length(i) + 1);
    return pathLength;
  }

  // Whether entry i's path below the start holds ':'. Asked only of what is walked or
  // taken: most entries are neither.
  bool holdsColon(size_t i, bool colonAbove) const {
    return colonAbove || std::memchr(names_.name(i), ':', names_.length(i)) != NULL;
  }

  // Entry i, whose path path_ holds (pathLength characters): walked, taken, skipped with
  // a word or passed over. False when the class path is full.
  bool visitEntry(size_t i, size_t pathLength, bool colonAbove) {
    struct stat64 status;
    FileKind::Value kind;
    if (names_.kind(i) == lum::EntryKind::kDirectory) {
      const Descent descent = walkDirectory(pathLength, holdsColon(i, colonAbove));
      if (descent != kNotOpened) return descent == kWalked;
      // A directory by its record that cannot be opened: one whose status cannot be
      // read either (a parent without search permission) counts as a file.
      kind = examine(path_.data(), &status);
      if (kind == FileKind::kDirectory) return true;
    } else {
      kind = kindOf(i, &status);
      if (kind == FileKind::kDirectory) {
        // Known already: no need to open it to find out.
        if (entered_.count(DirectoryId(status.st_dev, status.st_ino))) return true;
        return walkDirectory(pathLength, holdsColon(i, colonAbove)) != kClassPathFull;
      }
    }
    // Fetched again: the names' storage may have moved during a descent.
    if (isArchive(names_.name(i))) considerArchive(pathLength, kind, holdsColon(i, colonAbove));
    return true;
  }

  // What entry i's record tells, or the examination of path_ where it cannot tell.
  FileKind::Value kindOf(size_t i, struct stat64* status) const {
    switch (names_.kind(i)) {
      case lum::EntryKind::kDirectory:
        return FileKind::kDirectory;
      case lum::EntryKind::kRegular:
        return FileKind::kRegular;
      case lum::EntryKind::kOther:
        return FileKind::kNotRegular;
      default:
        return examine(path_.data(), status);
    }
  }

  // Entry i, whose element could not fit: a word only for what would have been walked or
  // taken, or for an archive skipped anyway, with that reason.
  void passOverTooLong(size_t i) {
    struct stat64 status;
    const FileKind::Value kind = kindOf(i, &status);
    if (kind == FileKind::kDirectory) {
      warnSkipped(path_.data(), kTooLong);
    } else if (isArchive(names_.name(i))) {
      const char* reason = reasonToSkip(kind);
      warnSkipped(path_.data(), reason ? reason : kTooLong);
    }
  }

  // An archive by its name, whose path path_ holds: appended, or skipped with a word.
  void considerArchive(size_t pathLength, FileKind::Value kind, bool colon) {
    const char* path = path_.data();
    if (const char* reason = reasonToSkip(kind)) return warnSkipped(path, reason);
    // It would split into two elements, the second relative to the working directory.
    if (colon) return warnSkipped(path, "a class path element cannot hold ':'");
    const int elementLength = static_cast<int>(pathLength) + 1;
    std::memcpy(classPath_ + length_, path, pathLength);
    classPath_[length_ + elementLength - 1] = ':';
    classPath_[length_ + elementLength] = '\0';
    length_ += elementLength;
    space_ -= elementLength;
  }

  char* classPath_;
  int length_;  // of the class path text
  int space_;   // bytes still free in its buffer, the terminator's included
  const lum::EntryTypes types_;
  // The path being walked: one buffer for all levels, each writing its entries' names
  // after its own path, so that depth costs no buffer per level.
  PathBuffer path_;
  lum::NameStack names_;
  std::set<DirectoryId> entered_;

  LUM_DISALLOW_COPY(ClassPathWalker);
};

int refuse(const char* what, int capacity) {
  std::printf("Error: %s does not fit in %d bytes\n", what, capacity);
  return -1;
}

// A launch with a shorter class path or another home would be one with other settings.
int outOfMemory(const char* doing) {
  std::printf("Error: Out of memory %s\n", doing);
  return -1;
}

// Appends the archives below dir to the class path (kPathListSize bytes). A full class
// path is a warning naming what was not appended (items) and the launch goes on; false,
// with the Error line printed, when memory ran out.
bool appendArchivesBelow(const char* dir, char* classPath, const char* items) {
  const int space = LumLauncherQnx::kPathListSize - static_cast<int>(std::strlen(classPath));
  switch (lum::walkClassPath(dir, classPath, space, lum::EntryTypes::kReported)) {
    case lum::WalkResult::kComplete:
      return true;
    case lum::WalkResult::kClassPathFull:
      std::fprintf(stderr, "WARNING: Failed to append %s in %s to classpath, insufficient buffer size\n", items, dir);
      return true;
    case lum::WalkResult::kOutOfMemory:
      break;
  }
  std::printf("Error: Out of memory walking %s for the class path\n", dir);
  return false;
}

}  // namespace

lum::WalkResult lum::walkClassPath(const char* dir, char* classPath, int space, lum::EntryTypes types) {
  // No room, or room for the terminator only.
  if (space <= 1 || !classPath) return WalkResult::kClassPathFull;
  try {
    return ClassPathWalker(classPath, space, types).run(dir ? dir : "");
  } catch (...) {
    // Only allocations throw here. What was appended stays whole.
    return WalkResult::kOutOfMemory;
  }
}

int initPathHelper(const char* dir, char* classPath, int space) {
  return lum::walkClassPath(dir, classPath, space, lum::EntryTypes::kReported) == lum::WalkResult::kComplete ? 0 : -1;
}

int LumLauncherQnx::initPaths() {
  if (pathsInitialised) return 0;

  Lum* platform = Lum::getInstance();
  if (!platform) return outOfMemory("creating the platform service");
  char home[kPathSize] = {0};
  platform->getSovaHome(home, sizeof home);
  home[sizeof home - 1] = '\0';
  // realpath writes up to PATH_MAX bytes; resolve into its own storage and check the fit.
  if (char* resolved = realpath(home, NULL)) {
    bool fits = lum::copyInto(sovaHome, sizeof sovaHome, resolved);
    std::free(resolved);
    if (!fits) return refuse("The installation home", kPathSize);
  } else if (errno == ENOMEM) {
    return outOfMemory("resolving the installation home");
  } else {
    lum::copyInto(sovaHome, sizeof sovaHome, home);
  }

  const char* jreFromEnv = std::getenv("KELVANE_JRE_HOME");
  jreHomeFromEnvironment = jreFromEnv != NULL;
  if (!lum::copyInto(jreHome, sizeof jreHome, jreFromEnv ? jreFromEnv : lum::device::kDefaultJreHome))
    return refuse("KELVANE_JRE_HOME", kPathSize);
  if (!lum::formatInto(jvmDll[0], sizeof jvmDll[0], "%s/lib/%s/client/libjvm.so", jreHome, kProcessorDir))
    return refuse("The VM library path", kPathSize);

  char binDir[kPathSize] = {0};
  if (!lum::formatInto(binDir, sizeof binDir, "%s/bin", sovaHome)) return refuse("The bin directory", kPathSize);
  std::memset(libPath, 0, sizeof libPath);
  const char* ldPath = std::getenv("LD_LIBRARY_PATH");
  bool fits;
  if (!ldPath)
    fits = lum::copyInto(libPath, sizeof libPath, binDir);
  else if (std::strstr(ldPath, binDir))
    fits = lum::copyInto(libPath, sizeof libPath, ldPath);
  else
    fits = lum::formatInto(libPath, sizeof libPath, "%s:%s", binDir, ldPath);
  if (!fits) return refuse("The native library path", kPathListSize);

  if (!lum::formatInto(classPath, sizeof classPath, kClassPathPrefix, sovaHome, sovaHome, sovaHome, sovaHome, sovaHome))
    return refuse("The class path", kPathListSize);

  char extDir[kPathSize] = {0};
  char fipsDir[kPathSize] = {0};
  if (!lum::formatInto(extDir, sizeof extDir, "%s/bin/ext", sovaHome) ||
      !lum::formatInto(fipsDir, sizeof fipsDir, "%s/fips", sovaHome))
    return refuse("The extension directory", kPathSize);

  if (!appendArchivesBelow(extDir, classPath, "all items")) return -1;
  struct stat st;
  if (stat(fipsDir, &st) == 0 &&
      !appendArchivesBelow(fipsDir, classPath, "all FIPS items"))
    return -1;

  size_t length = std::strlen(classPath);
  if (length > 0 && classPath[length - 1] == ':') classPath[length - 1] = '\0';

  if (debug) {
    std::printf("lum>   sovaHome              = %s\n", sovaHome);
    std::printf("lum>   jreHome                  = %s\n", jreHome);
    std::printf("lum>   jvmDll_0                 = %s\n", jvmDll[0]);
    std::printf("lum>   libPath                  = %s\n", libPath);
    std::printf("lum>   classPath                = %s\n", classPath);
  }
  pathsInitialised = 1;
  return 0;
}
