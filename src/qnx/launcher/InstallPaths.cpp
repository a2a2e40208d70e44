// Installation home, JRE home, VM library path, native library path and class path.

#ifndef _LARGEFILE64_SOURCE
#define _LARGEFILE64_SOURCE 1  // stat64
#endif

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_set>
#include <vector>

#include "core/DevicePaths.h"
#include "lum/ClassPath.h"
#include "lum/FileUtil.h"
#include "lum/Lum.h"
#include "qnx/launcher/ClassPathWalk.h"
#include "qnx/launcher/LumLauncherQnx.h"
#include "util/BoundedText.h"
#include "util/DirectoryReader.h"

using LumLib::FileUtil;

namespace {

constexpr int kPathSize = LumLauncherQnx::kPathSize;
constexpr const char kProcessorDir[] = "ppc";
constexpr const char kClassPathPrefix[] =
    "%s/bin/lum.jar:%s/bin/cipherKit.jar:%s/modules/sova.jar:%s/lib/stamp.jar:%s/bin/kelvaneProvider.jar:";

// Directories already entered in this walk, by device and inode: each is walked once, at
// the first place the walk's order reaches it, whatever links join the tree. Remembering
// only the way down ended loops but let a chain of doubled links cost 2^depth.
struct DirectoryId {
  dev_t device;
  ino_t inode;
  bool operator==(const DirectoryId& o) const { return device == o.device && inode == o.inode; }
};

struct DirectoryIdHash {
  size_t operator()(const DirectoryId& id) const {
    return std::hash<uint64_t>()((static_cast<uint64_t>(id.inode) * 0x9E3779B97F4A7C15ull) ^
                                 static_cast<uint64_t>(id.device));
  }
};

// walkDirectory's result when the directory could not be opened.
constexpr int kNotOpened = 1;

struct Walk {
  char* classPath;
  int length;  // of the class path text
  int space;   // bytes still free in its buffer, the terminator's included
  lum::EntryTypes types;
  // The path being walked: one buffer for all levels, each writing its entries' names
  // after its own path, so that depth costs no buffer per level.
  std::vector<char> path;
  lum::NameStack names;
  std::unordered_set<DirectoryId, DirectoryIdHash> entered;
};

bool isArchive(const char* name) {
  const char* ext = FileUtil::getExtension(name);
  return std::strcmp(ext, "jar") == 0 || std::strcmp(ext, "zip") == 0;
}

// Links followed, as FileUtil::isDirectory; status holds the directory's identity.
bool isDirectoryPath(const char* path, struct stat64* status) {
  return ::stat64(path, status) == 0 && S_ISDIR(status->st_mode);
}

// Walks the directory whose path is w.path up to dirLength (terminated there): 0 when
// done, -1 when the class path is full, kNotOpened. colonAbove: the name of a directory
// between the walk's start and this one holds ':'.
int walkDirectory(Walk& w, size_t dirLength, bool colonAbove) {
  const size_t first = w.names.size();
  {
    // Closed before the descent: one descriptor at a time, however deep the tree.
    lum::DirectoryReader reader;
    if (!reader.open(w.path.data())) return kNotOpened;
    if (!w.entered.insert({reader.device(), reader.inode()}).second) return 0;
    reader.readInto(w.names, w.types);
  }
  char* path = w.path.data();
  // The listing's rule for entry paths: a '/' unless the path already ends in a separator.
  size_t prefix = dirLength;
  if (dirLength > 0 && path[dirLength - 1] != '/' && path[dirLength - 1] != '\\') path[prefix++] = '/';

  int result = 0;
  for (size_t i = first; i < w.names.size() && result == 0; ++i) {
    const char* name = w.names.name(i);
    const size_t nameLength = w.names.length(i);
    if (name[0] == '.') continue;
    // The element is the path and ':', in a buffer of kPathSize with its terminator. One
    // that cannot fit is left out, not cut, and costs nothing but itself.
    const size_t pathLength = prefix + nameLength;
    if (pathLength + 2 > static_cast<size_t>(kPathSize)) {
      std::fprintf(stderr, "WARNING: Skipped %s in %.*s: its path is too long for the class path\n", name,
                   static_cast<int>(dirLength), path);
      continue;
    }
    const int elementLength = static_cast<int>(pathLength) + 1;
    if (w.space < elementLength + 1) {
      result = -1;
      break;
    }
    std::memcpy(path + prefix, name, nameLength + 1);
    const bool colon = colonAbove || std::memchr(name, ':', nameLength) != nullptr;

    const lum::EntryKind kind = w.names.kind(i);
    bool isDir = kind == lum::EntryKind::kDirectory;
    struct stat64 status;
    if (kind == lum::EntryKind::kUnknown) {
      isDir = isDirectoryPath(path, &status);
      // Known already: no need to open it to find out.
      if (isDir && w.entered.count({status.st_dev, status.st_ino})) continue;
    }
    if (isDir) {
      int nested = walkDirectory(w, pathLength, colon);
      // A directory by its record that cannot be opened: one whose status cannot be read
      // either (a parent without search permission) counts as a file, as it always has.
      if (nested == kNotOpened)
        isDir = kind != lum::EntryKind::kDirectory || isDirectoryPath(path, &status);
      else
        result = nested;
    }
    if (isDir || !isArchive(name)) continue;
    if (colon) {
      // It would split into two elements, the second relative to the working directory.
      std::fprintf(stderr, "WARNING: Skipped %s: a class path element cannot hold ':'\n", path);
      continue;
    }
    std::memcpy(w.classPath + w.length, path, pathLength);
    w.classPath[w.length + elementLength - 1] = ':';
    w.classPath[w.length + elementLength] = '\0';
    w.length += elementLength;
    w.space -= elementLength;
  }
  w.names.truncate(first);
  return result;
}

int refuse(const char* what, int capacity) {
  std::printf("Error: %s does not fit in %d bytes\n", what, capacity);
  return -1;
}

}  // namespace

int lum::walkClassPath(const char* dir, char* classPath, int space, lum::EntryTypes types) {
  // No room, or room for the terminator only.
  if (space <= 1 || !classPath) return -1;
  if (!dir) dir = "";
  try {
    const size_t dirLength = std::strlen(dir);
    Walk w{classPath, static_cast<int>(std::strlen(classPath)), space, types, {}, {}, {}};
    // Room for the start's path with a '/', and for every entry path that can be taken.
    w.path.assign(std::max(dirLength + 2, static_cast<size_t>(kPathSize)), '\0');
    std::memcpy(w.path.data(), dir, dirLength);
    int result = walkDirectory(w, dirLength, false);
    return result == kNotOpened ? 0 : result;
  } catch (...) {
    // Out of memory: what was appended stays whole; the walk did not complete.
    return -1;
  }
}

int initPathHelper(const char* dir, char* classPath, int space) {
  return lum::walkClassPath(dir, classPath, space, lum::EntryTypes::kReported);
}

int LumLauncherQnx::initPaths() {
  if (pathsInitialised) return 0;

  Lum* platform = Lum::getInstance();
  if (!platform) {
    std::printf("Error: Out of memory creating the platform service\n");
    return -1;
  }
  char home[kPathSize] = {0};
  platform->getSovaHome(home, sizeof home);
  home[sizeof home - 1] = '\0';
  // realpath writes up to PATH_MAX bytes; resolve into its own storage and check the fit.
  if (char* resolved = realpath(home, nullptr)) {
    bool fits = lum::copyInto(sovaHome, sizeof sovaHome, resolved);
    std::free(resolved);
    if (!fits) return refuse("The installation home", kPathSize);
  } else if (errno == ENOMEM) {
    // The home as given would name the same tree, but not the VM's settings of a launch
    // that has memory.
    std::printf("Error: Out of memory resolving the installation home\n");
    return -1;
  } else {
    lum::copyInto(sovaHome, sizeof sovaHome, home);
  }

  const char* jreFromEnv = std::getenv("KELVANE_JRE_HOME");
  jreHomeFromEnvironment = jreFromEnv != nullptr;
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

  if (initPathHelper(extDir, classPath, kPathListSize - static_cast<int>(std::strlen(classPath))) != 0)
    std::fprintf(stderr, "WARNING: Failed to append all items in %s to classpath, insufficient buffer size\n", extDir);
  struct stat st;
  if (stat(fipsDir, &st) == 0 &&
      initPathHelper(fipsDir, classPath, kPathListSize - static_cast<int>(std::strlen(classPath))) != 0)
    std::fprintf(stderr, "WARNING: Failed to append all FIPS items in %s to classpath, insufficient buffer size\n",
                 fipsDir);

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
