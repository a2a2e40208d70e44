// The runtime properties file: "key=value" lines below the installation home, read once.

#include "lum/LumProperties.h"

#include <pthread.h>
#include <stddef.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "lum/LumCore.h"
#include "util/BoundedText.h"
#include "util/NamedFile.h"

LumProperties* LumProperties::INSTANCE = NULL;

namespace {

// Serialises creation, the retry on a missing file and unloading. Statically
// initialised and never destroyed, so it stays usable while exit() runs.
pthread_mutex_t lifecycleMutex = PTHREAD_MUTEX_INITIALIZER;

const char kPropertiesFile[] = "/lib/lum.properties";
const size_t kHomeCapacity = 1088;
// One read takes at most 254 characters; the rest of a longer line is the next line.
const int kLineCapacity = 255;

// Only a regular file: a pipe would hold the reader until something writes to it, and a
// link to a device such as /dev/zero would never end. Either counts as no file.
FILE* openText(const char* path) {
  int fd = lum::file::openRegular(path);
  if (fd < 0) return NULL;
  FILE* file = ::fdopen(fd, "r");
  if (!file) ::close(fd);
  return file;
}

// The first length bytes of text as a string of its own, or null without memory. The
// target's C library has no strndup.
char* copyOf(const char* text, size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (!copy) return NULL;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

bool ignoredLine(const char* line) { return line[0] == '\0' || line[0] == '#' || line[0] == ' ' || line[0] == '\t'; }

}  // namespace

LumProperties::LumProperties() : count(0), entries(new (std::nothrow) Entry[kMaxEntries]()) {
  LumCore* core = LumCore::getInstance();
  char home[kHomeCapacity] = {0};
  char path[kHomeCapacity + sizeof kPropertiesFile];
  if (!entries || !core) {
    count = -1;
    return;
  }
  core->getSovaHome(home, sizeof home - 1);  // leaves the last NUL in place
  FILE* file = lum::formatInto(path, sizeof path, "%s%s", home, kPropertiesFile) ? openText(path) : NULL;
  if (!file) {
    count = -1;
    return;
  }
  char line[kLineCapacity];
  bool whole = true;
  while (count < kMaxEntries && std::fgets(line, sizeof line, file)) {
    // As C text: a NUL byte inside the line ends it there, line feed or not.
    line[std::strcspn(line, "\n")] = '\0';
    if (ignoredLine(line)) continue;
    const char* equals = std::strchr(line, '=');
    const size_t keyLength = equals ? static_cast<size_t>(equals - line) : std::strlen(line);
    const char* valueText = equals ? equals + 1 : "error";
    char* key = copyOf(line, keyLength);
    char* value = copyOf(valueText, std::strlen(valueText));
    if (!key || !value) {
      std::free(key);
      std::free(value);
      whole = false;
      break;
    }
    entries[count].key = key;
    entries[count].value = value;
    ++count;
  }
  if (std::ferror(file)) whole = false;
  std::fclose(file);
  // Part of the file would stand for the whole for the rest of the process: keep none,
  // so that the next getInstance reads it again.
  if (!whole) {
    for (int i = 0; i < count; ++i) {
      std::free(entries[i].key);
      std::free(entries[i].value);
    }
    count = -1;
  }
}

LumProperties::~LumProperties() {
  for (int i = 0; i < count; ++i) {
    std::free(entries[i].key);
    std::free(entries[i].value);
  }
  delete[] entries;
}

LumProperties* LumProperties::getInstance() {
  pthread_mutex_lock(&lifecycleMutex);
  if (!INSTANCE) {
    LumProperties* created = new (std::nothrow) LumProperties;
    if (created && created->count < 0) {
      delete created;
      created = NULL;
    }
    INSTANCE = created;
  }
  LumProperties* result = INSTANCE;
  pthread_mutex_unlock(&lifecycleMutex);
  return result;
}

void LumProperties::unload() {
  pthread_mutex_lock(&lifecycleMutex);
  delete INSTANCE;
  INSTANCE = NULL;
  pthread_mutex_unlock(&lifecycleMutex);
}

const char* LumProperties::getProperty(const char* key, const char* defaultValue) const {
  if (count < 1 || !key) return defaultValue;
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(entries[i].key, key) == 0) return entries[i].value;
  }
  return defaultValue;
}
