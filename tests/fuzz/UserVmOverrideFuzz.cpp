// The single-integer file: the number at the start of its first 512 bytes, read like
// atoi and clamped to int. Input: the file's bytes.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "lum/VmSizing.h"

namespace {

using namespace lum::fuzz;

constexpr size_t kReadLimit = 512;
constexpr int kStart = 0x5A5A5A5A;
constexpr char kPath[] = "override";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  enterPrivateDirectory(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  writeFile(kPath, bytes, size);

  int value = kStart;
  readUserVmOverride(&value, kPath);
  FUZZ_CHECK(value == clampedAtoi(asCText(bytes, size < kReadLimit ? size : kReadLimit)));

  // A path that cannot be examined leaves the value alone.
  removeFile(kPath);
  int untouched = kStart;
  readUserVmOverride(&untouched, kPath);
  FUZZ_CHECK(untouched == kStart);
  return 0;
}
