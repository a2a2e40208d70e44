// The VM's memory and compiler sizes: built-in rules from RAM and host model, the
// device's vm.args overrides, and the model-dependent heap limit.

#include "lum/VmSizing.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdint.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/Kernel.h"
#include "lum/Lum.h"
#include "qnx/launcher/VmSizes.h"
#include "util/BoundedText.h"
#include "util/DevicePaths.h"
#include "util/NamedFile.h"

namespace {

const char kMorva[] = "MORVA";
const char kQuav[] = "QUAV";
// Only the head of either configuration file is read.
const size_t kReadLimit = 512;
const int kHeapCeilingMb = 1024;
const int kDefaultCompileThreshold = 10000;

// The host model into a zero-filled buffer; left empty when there is no platform service,
// so that it matches no model name. False then, and when the word could not be read for
// want of memory (the reader's fallback would stand for another model): a missing or odd
// file is no such failure.
bool readModel(char* model, unsigned int capacity) {
  std::memset(model, 0, capacity);
  Lum* lum = Lum::getInstance();
  if (!lum) return false;
  const int saved = errno;
  errno = 0;
  const bool lost = lum->getHostModel(model, capacity) != 0 && errno == ENOMEM;
  model[capacity - 1] = '\0';
  if (errno == 0) errno = saved;
  return !lost;
}

// The RAM in MB; false when the kernel's list of it cannot be had (out of memory).
bool readTotalMb(int* mb) {
  uint64_t total = 0;
  try {
    std::vector<lum::AddressSpaceEntry> entries;
    if (!lum::kernel::get().addressSpace(entries)) return false;
    for (size_t i = 0; i < entries.size(); ++i)
      if (std::strncmp(entries[i].name, "ram", sizeof entries[i].name) == 0)
        total += entries[i].end - entries[i].start + 1;
  } catch (...) {
    return false;
  }
  uint64_t whole = total >> 20;
  *mb = whole > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(whole);
  return true;
}

// The built-in rules; the model is read only where it decides.
int heapFor(int mb, const char* model) {
  if (mb < 256) return -1;
  if (mb == 256) return 96;
  if (mb <= 512) return 192;
  return strcasecmp(model, kMorva) == 0 ? 352 : 384;
}

int metaspaceFor(const char* model) {
  return strcasecmp(model, kMorva) == 0 || strcasecmp(model, kQuav) == 0 ? 48 : 30;
}

// Reads like atoi, except that a value beyond int range clamps to INT_MAX or INT_MIN:
// atoi's overflow is undefined.
int readInt(const char* text) {
  const int saved = errno;
  long value = std::strtol(text, NULL, 10);
  errno = saved;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// At most the first kReadLimit bytes of path into text, always terminated; false when
// the file cannot be opened or read. Anything but a regular file (a pipe, a directory, a
// device) counts as a file that cannot be opened: a named pipe would otherwise hold the
// launch until something writes to it, and a device need never end.
bool readHead(const char* path, char (&text)[kReadLimit + 1]) {
  ssize_t filled = lum::file::readHead(path, text, kReadLimit);
  text[filled > 0 ? filled : 0] = '\0';
  return filled >= 0;
}

void readIntAfter(const char* token, const char* name, int* target) {
  if (const char* match = std::strstr(token, name)) *target = readInt(match + std::strlen(name));
}

// The token's text from the match on; a text that does not fit is ignored rather than
// cut, since a cut log path would name another file.
void copyFromMatch(const char* token, const char* name, char* target, size_t capacity) {
  const char* match = std::strstr(token, name);
  if (!match) return;
  size_t length = std::strlen(match);
  if (length < capacity) std::memcpy(target, match, length + 1);
}

void setIfPresent(const char* token, const char* name, char* target) {
  if (std::strstr(token, name)) std::strcpy(target, name);
}

}  // namespace

int get_total_mb() {
  int mb = 0;
  // No RAM is known when its list cannot be had.
  return readTotalMb(&mb) ? mb : 0;
}

void calcMx(int* heap) {
  const int mb = get_total_mb();
  char model[64] = {0};
  if (mb > 512) readModel(model, sizeof model);
  *heap = heapFor(mb, model);
}

void calcMaxMeta(int* metaspace) {
  char model[64];
  readModel(model, sizeof model);
  *metaspace = metaspaceFor(model);
}

void calcSs(int* stack) { *stack = 256; }

void calcReservedCodeCacheSize(int* codeCache) { *codeCache = 6; }

void readVmArgs(int* heap, int* stack, int* codeCache, char* verbose, char* nojit, char* gcDetails,
                char* logGc, int* metaspace, int* compileThreshold, char* printCompilation) {
  struct stat st;
  if (::stat(lum::device::kVmArgsFile, &st) != 0) return;
  char text[kReadLimit + 1];
  if (!readHead(lum::device::kVmArgsFile, text)) return;

  // Only the space separates: tabs and line ends stay inside tokens.
  char* rest = NULL;
  for (char* token = strtok_r(text, " ", &rest); token; token = strtok_r(NULL, " ", &rest)) {
    readIntAfter(token, "-Xmx", heap);
    readIntAfter(token, "-Xss", stack);
    readIntAfter(token, "-XX:ReservedCodeCacheSize=", codeCache);
    readIntAfter(token, "-XX:MaxMetaspaceSize=", metaspace);
    readIntAfter(token, "-XX:CompileThreshold=", compileThreshold);
    copyFromMatch(token, "-verbose:", verbose, kVerboseOptSize);
    setIfPresent(token, "-Xint", nojit);
    setIfPresent(token, "-XX:+PrintGCDetails", gcDetails);
    setIfPresent(token, "-XX:+PrintCompilation", printCompilation);
    copyFromMatch(token, "-Xloggc:", logGc, kLogGcOptSize);
  }
}

void readUserVmOverride(int* value, const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return;
  char text[kReadLimit + 1];
  if (!readHead(path, text)) return;
  *value = readInt(text);
}

namespace lum {

bool computeVmSizes(VmSizes* out, char* verbose, char* nojit, char* gcDetails, char* logGc,
                    char* printCompilation) {
  *out = VmSizes();
  // Each read once: a second read could fail where the first did not, and sizes from a
  // RAM of 0 or an empty model would launch the VM with other settings.
  int mb = 0;
  char model[64];
  if (!readTotalMb(&mb) || !readModel(model, sizeof model)) return false;
  out->heap = heapFor(mb, model);
  calcReservedCodeCacheSize(&out->codeCache);
  out->metaspace = metaspaceFor(model);
  calcSs(&out->stack);
  out->compileThreshold = kDefaultCompileThreshold;
  readVmArgs(&out->heap, &out->stack, &out->codeCache, verbose, nojit, gcDetails, logGc, &out->metaspace,
             &out->compileThreshold, printCompilation);

  // The limit compares the model exactly, unlike the built-in rules.
  lum::copyInto(out->model, sizeof out->model, model);
  if (std::strcmp(out->model, kMorva) != 0) {
    if (out->heap > kHeapCeilingMb) out->heap = kHeapCeilingMb;
    // Saturates: a vm.args heap of INT_MIN must not wrap round to a huge one.
    if (std::strcmp(out->model, kQuav) != 0) out->heap = out->heap < INT_MIN + 2 ? INT_MIN : out->heap - 2;
  }
  return true;
}

}  // namespace lum
