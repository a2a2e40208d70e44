// The device's identity words, read from the platform's information files.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "lum/LumQnx.h"
#include "util/BoundedText.h"
#include "util/DevicePaths.h"
#include "util/NamedFile.h"

namespace {

struct HostWord {
  const char* path;
  // The capacity must exceed this: it is the longest word read, so word and NUL fit.
  unsigned int floor;
  const char* format;  // "%<floor>s"
  const char* fallback;
};

const HostWord kHostId = {lum::device::kHostIdFile, 32, "%32s", "QNX-aaa-bbbb-cccc-dddd-eeee"};
const HostWord kModel = {lum::device::kModelFile, 16, "%16s", "???"};
const HostWord kDisplay = {lum::device::kDisplayFile, 16, "%16s", "???"};

int readHostWord(const HostWord& word, char* buffer, unsigned int capacity) {
  if (!buffer) return -1;
  if (capacity > word.floor) {
    // A named pipe in the file's place must not hold the caller until something writes.
    int fd = lum::file::openNoWait(word.path, O_RDONLY);
    if (fd >= 0) {
      if (FILE* file = ::fdopen(fd, "r")) {
        // A file without a word leaves the buffer as it was; that still counts as read.
        (void)std::fscanf(file, word.format, buffer);
        std::fclose(file);
        return 0;
      }
      ::close(fd);
    }
  }
  lum::copyInto(buffer, capacity, word.fallback);
  return -1;
}

}  // namespace

int LumQnx::getHostId(char* buffer, unsigned int capacity) { return readHostWord(kHostId, buffer, capacity); }

int LumQnx::getHostModel(char* buffer, unsigned int capacity) { return readHostWord(kModel, buffer, capacity); }

int LumQnx::getHostDisplay(char* buffer, unsigned int capacity) {
  return readHostWord(kDisplay, buffer, capacity);
}
