// Installation home, JRE home, VM library path, native library path and class path.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/DevicePaths.h"
#include "lum/ClassPath.h"
#include "lum/DirectoryListing.h"
#include "lum/FileUtil.h"
#include "lum/Lum.h"
#include "qnx/launcher/LumLauncherQnx.h"
#include "util/BoundedText.h"

using LumLib::DirectoryListing;
using LumLib::DirectoryListingEntry;
using LumLib::FileUtil;

namespace {

constexpr int kPathSize = LumLauncherQnx::kPathSize;
constexpr const char kProcessorDir[] = "ppc";
constexpr const char kClassPathPrefix[] =
    "%s/bin/lum.jar:%s/bin/cipherKit.jar:%s/modules/sova.jar:%s/lib/stamp.jar:%s/bin/kelvaneProvider.jar:";

// The class path being built: its text, current length and the bytes still free.
struct ClassPathText {
  char* text;
  int length;
  int space;
};

// The directories on the way down from the walk's start, by device and inode, so that a
// link back up ends the descent instead of nesting until paths overflow.
struct WalkChain {
  dev_t device;
  ino_t inode;
  const WalkChain* parent;

  bool contains(const struct stat& st) const {
    for (const WalkChain* c = this; c; c = c->parent)
      if (c->device == st.st_dev && c->inode == st.st_ino) return true;
    return false;
  }
};

bool isArchive(const char* name) {
  const char* ext = FileUtil::getExtension(name);
  return std::strcmp(ext, "jar") == 0 || std::strcmp(ext, "zip") == 0;
}

int walk(const char* dir, ClassPathText& cp, const WalkChain* chain) {
  // No room, or room for the terminator only.
  if (cp.space <= 1) return -1;

  DirectoryListing* listing = DirectoryListing::make(dir);
  if (!listing) return -1;
  int result = 0;
  while (result == 0 && listing->hasNext()) {
    DirectoryListingEntry* entry = nullptr;
    listing->next(&entry);
    if (!entry) break;
    if (entry->name[0] != '.') {
      // The element is the path and ':'. It never goes in cut short; nor does the listing
      // hand out a cut path: it gives none where the full path would not fit.
      const size_t pathLength = std::strlen(entry->path);
      bool fits = pathLength > 0 && pathLength + 2 <= static_cast<size_t>(kPathSize);
      int length = fits ? static_cast<int>(pathLength) + 1 : 0;
      if (!fits || cp.space < length + 1) {
        result = -1;
      } else if (entry->isDir) {
        // The listing has examined the entry with links followed, which is the answer
        // FileUtil::isDirectory would give; a second stat per entry was a third of the walk.
        struct stat st;
        if (stat(entry->path, &st) == 0 && !(chain && chain->contains(st))) {
          WalkChain link{st.st_dev, st.st_ino, chain};
          result = walk(entry->path, cp, &link);
        }
      } else if (isArchive(entry->name)) {
        std::memcpy(cp.text + cp.length, entry->path, pathLength);
        cp.text[cp.length + length - 1] = ':';
        cp.text[cp.length + length] = '\0';
        cp.length += length;
        cp.space -= length;
      }
    }
    delete entry;
  }
  delete listing;
  return result;
}

int walkFrom(const char* dir, char* classPath, int space) {
  ClassPathText cp{classPath, static_cast<int>(std::strlen(classPath)), space};
  struct stat st;
  if (stat(dir, &st) != 0) return walk(dir, cp, nullptr);
  WalkChain top{st.st_dev, st.st_ino, nullptr};
  return walk(dir, cp, &top);
}

int refuse(const char* what, int capacity) {
  std::printf("Error: %s does not fit in %d bytes\n", what, capacity);
  return -1;
}

}  // namespace

int initPathHelper(const char* dir, char* classPath, int space) {
  return walkFrom(dir, classPath, space);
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
  } else {
    lum::copyInto(sovaHome, sizeof sovaHome, home);
  }

  const char* jreFromEnv = std::getenv("KELVANE_JRE_HOME");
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
