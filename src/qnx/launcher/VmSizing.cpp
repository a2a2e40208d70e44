// The VM's memory and compiler sizes: built-in rules from RAM and host model, the
// device's vm.args overrides, and the model-dependent heap limit.

#include "lum/VmSizing.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/DevicePaths.h"
#include "kernel/Kernel.h"
#include "lum/Lum.h"
#include "qnx/launcher/VmSizes.h"
#include "util/NamedFile.h"

namespace {

constexpr const char kMorva[] = "MORVA";
constexpr const char kQuav[] = "QUAV";
// Only the head of either configuration file is read.
constexpr size_t kReadLimit = 512;
constexpr int kHeapCeilingMb = 1024;
constexpr int kDefaultCompileThreshold = 10000;

// The host model into a zero-filled buffer; left empty when there is no platform service,
// so that it matches no model name.
void readModel(char* model, unsigned int capacity) {
  std::memset(model, 0, capacity);
  if (Lum* lum = Lum::getInstance()) (void)lum->getHostModel(model, capacity);
  model[capacity - 1] = '\0';
}

// Reads like atoi, except that a value beyond int range clamps to INT_MAX or INT_MIN:
// atoi's overflow is undefined.
int readInt(const char* text) {
  const int saved = errno;
  long value = std::strtol(text, nullptr, 10);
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
  uint64_t total = 0;
  try {
    for (const lum::AddressSpaceEntry& entry : lum::kernel::get().addressSpace())
      if (std::strncmp(entry.name, "ram", sizeof entry.name) == 0) total += entry.end - entry.start + 1;
  } catch (...) {
    // The entry list could not be had; no RAM is known.
    return 0;
  }
  uint64_t mb = total >> 20;
  return mb > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(mb);
}

void calcMx(int* heap) {
  const int mb = get_total_mb();
  if (mb < 256) {
    *heap = -1;
  } else if (mb == 256) {
    *heap = 96;
  } else if (mb <= 512) {
    *heap = 192;
  } else {
    char model[64];
    readModel(model, sizeof model);
    *heap = strcasecmp(model, kMorva) == 0 ? 352 : 384;
  }
}

void calcMaxMeta(int* metaspace) {
  char model[64];
  readModel(model, sizeof model);
  *metaspace = strcasecmp(model, kMorva) == 0 || strcasecmp(model, kQuav) == 0 ? 48 : 30;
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
  char* rest = nullptr;
  for (char* token = strtok_r(text, " ", &rest); token; token = strtok_r(nullptr, " ", &rest)) {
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

void computeVmSizes(VmSizes* out, char* verbose, char* nojit, char* gcDetails, char* logGc,
                    char* printCompilation) {
  *out = VmSizes{};
  calcMx(&out->heap);
  calcReservedCodeCacheSize(&out->codeCache);
  calcMaxMeta(&out->metaspace);
  calcSs(&out->stack);
  out->compileThreshold = kDefaultCompileThreshold;
  readVmArgs(&out->heap, &out->stack, &out->codeCache, verbose, nojit, gcDetails, logGc, &out->metaspace,
             &out->compileThreshold, printCompilation);

  // The limit compares the model exactly, unlike the built-in rules.
  readModel(out->model, sizeof out->model);
  if (std::strcmp(out->model, kMorva) != 0) {
    if (out->heap > kHeapCeilingMb) out->heap = kHeapCeilingMb;
    // Saturates: a vm.args heap of INT_MIN must not wrap round to a huge one.
    if (std::strcmp(out->model, kQuav) != 0) out->heap = out->heap < INT_MIN + 2 ? INT_MIN : out->heap - 2;
  }
}

}  // namespace lum
