#ifndef LUM_TESTS_FUZZ_FUZZSUPPORT_H
#define LUM_TESTS_FUZZ_FUZZSUPPORT_H

// What every fuzz target shares: a failed property aborts (libFuzzer then keeps the
// input), output buffers are fenced with canaries, and device files are written in a
// private directory that the process works in.

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/DevicePaths.h"

// The targets write vm.args, lum.properties and sys/info below the working directory;
// against the real device paths they would write the machine's own files.
static_assert(lum::device::kRoot[0] == '.' && lum::device::kRoot[1] == '\0',
              "fuzz targets need the device root \".\"");

#define FUZZ_CHECK(condition)                                                              \
  do {                                                                                     \
    if (!(condition)) lum::fuzz::fail(__FILE__, __LINE__, #condition);                     \
  } while (0)

namespace lum::fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
  std::abort();
}

// A heap buffer of capacity bytes with canary bytes on both sides. The inside starts as
// fill bytes, so a test can tell untouched bytes from written ones.
class GuardedBuffer {
 public:
  static constexpr size_t kCanary = 32;
  static constexpr unsigned char kCanaryByte = 0xC5;

  explicit GuardedBuffer(size_t capacity, unsigned char fill = 0xA7)
      : capacity_(capacity), fill_(fill), block_(static_cast<unsigned char*>(std::malloc(capacity + 2 * kCanary))) {
    FUZZ_CHECK(block_ != nullptr);
    std::memset(block_, kCanaryByte, kCanary);
    std::memset(block_ + kCanary, fill, capacity);
    std::memset(block_ + kCanary + capacity, kCanaryByte, kCanary);
  }
  ~GuardedBuffer() {
    FUZZ_CHECK(canariesIntact());
    std::free(block_);
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  char* data() { return reinterpret_cast<char*>(block_ + kCanary); }
  size_t capacity() const { return capacity_; }

  bool canariesIntact() const {
    for (size_t i = 0; i < kCanary; ++i)
      if (block_[i] != kCanaryByte || block_[kCanary + capacity_ + i] != kCanaryByte) return false;
    return true;
  }
  // No byte from index from on was written.
  bool untouchedFrom(size_t from) const {
    for (size_t i = from; i < capacity_; ++i)
      if (block_[kCanary + i] != fill_) return false;
    return true;
  }
  // A terminated text inside the capacity, equal to expected.
  bool holdsText(const std::string& expected) const {
    const char* text = reinterpret_cast<const char*>(block_ + kCanary);
    size_t length = strnlen(text, capacity_);
    return length < capacity_ && std::string(text, length) == expected;
  }

 private:
  size_t capacity_;
  unsigned char fill_;
  unsigned char* block_;
};

// An exact-size heap copy of bytes with a NUL after them, so that ASan sees a read
// past the end.
inline char* heapText(const char* bytes, size_t size) {
  char* text = static_cast<char*>(std::malloc(size + 1));
  FUZZ_CHECK(text != nullptr);
  if (size) std::memcpy(text, bytes, size);
  text[size] = '\0';
  return text;
}

inline int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// Kept as a plain array: no destructor may run while exit handlers still use it.
inline char privateDirectory[PATH_MAX];

inline void removePrivateDirectory() {
  if (privateDirectory[0] && ::chdir("/") == 0) (void)::nftw(privateDirectory, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// libFuzzer's arguments that name files, relative to where it was started.
inline bool namesFile(const std::string& arg) {
  if (arg.empty()) return false;
  if (arg[0] != '-') return true;  // a corpus directory or an input to replay
  for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-merge_control_file="})
    if (arg.compare(0, std::strlen(flag), flag) == 0) return true;
  return false;
}

// Once per process, from LLVMFuzzerInitialize (which libFuzzer calls before it reads its
// flags): a fresh directory below TMPDIR (or /tmp) becomes the working directory, removed
// again at exit. Relative paths among the arguments are made absolute first, and crash
// inputs go to the starting directory unless an artifact prefix is given.
inline void enterPrivateDirectory(int* argc, char*** argv) {
  if (privateDirectory[0]) return;
  char start[PATH_MAX];
  FUZZ_CHECK(::getcwd(start, sizeof start) != nullptr);
  // Kept for the whole run: libFuzzer holds on to the vector.
  char** args = static_cast<char**>(std::calloc(static_cast<size_t>(*argc) + 2, sizeof(char*)));
  FUZZ_CHECK(args != nullptr);
  bool hasPrefix = false;
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    size_t value = arg[0] == '-' ? arg.find('=') + 1 : 0;
    if (i > 0 && namesFile(arg) && arg.compare(value, 1, "/") != 0) arg.insert(value, std::string(start) + "/");
    hasPrefix = hasPrefix || arg.compare(0, 17, "-artifact_prefix=") == 0;
    args[i] = heapText(arg.data(), arg.size());
  }
  int count = *argc;
  if (!hasPrefix) {
    const std::string prefix = "-artifact_prefix=" + std::string(start) + "/";
    args[count++] = heapText(prefix.data(), prefix.size());
  }
  *argc = count;
  *argv = args;

  const char* base = std::getenv("TMPDIR");
  int n = std::snprintf(privateDirectory, sizeof privateDirectory, "%s/lum-fuzz-XXXXXX", base && *base ? base : "/tmp");
  FUZZ_CHECK(n > 0 && static_cast<size_t>(n) < sizeof privateDirectory);
  FUZZ_CHECK(::mkdtemp(privateDirectory) != nullptr);
  FUZZ_CHECK(::chdir(privateDirectory) == 0);
  std::atexit(removePrivateDirectory);
}

// Creates every missing directory on the way to path (relative, '/'-separated).
inline void makeParents(const std::string& path) {
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string dir = path.substr(0, slash);
    if (dir.empty() || dir == ".") continue;
    FUZZ_CHECK(::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST);
  }
}

inline void removeFile(const std::string& path) { FUZZ_CHECK(::unlink(path.c_str()) == 0 || errno == ENOENT); }

// Replaces the file at path with exactly these bytes. A new file rather than a truncated
// one: ext4 flushes a file rewritten after truncation on close, which costs most runs.
inline void writeFile(const std::string& path, const void* bytes, size_t size) {
  makeParents(path);
  removeFile(path);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  FUZZ_CHECK(fd >= 0);
  const char* p = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    FUZZ_CHECK(n > 0);
    p += n;
    size -= static_cast<size_t>(n);
  }
  FUZZ_CHECK(::close(fd) == 0);
}

// The C locale's white space, which atoi, strtol and scanf skip.
inline bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// atoi's reading of text, with values beyond int clamped to INT_MAX or INT_MIN: leading
// white space, an optional sign, decimal digits up to the first other character.
inline int clampedAtoi(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && isCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long magnitude = 0;  // saturates just beyond int's range
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > static_cast<long long>(INT_MAX) + 1) magnitude = static_cast<long long>(INT_MAX) + 1;
  }
  long long value = negative ? -magnitude : magnitude;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// The text of bytes as a C library call sees it: up to the first NUL.
inline std::string asCText(const char* bytes, size_t size) { return std::string(bytes, strnlen(bytes, size)); }

}  // namespace lum::fuzz

#endif
