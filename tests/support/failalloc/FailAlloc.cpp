// Preloaded into a test process: fails one chosen allocation, so that a test can sweep a
// failure over every allocation a call makes.
//
// Environment:
//   LUM_FAILALLOC_AT      N: the Nth allocation after arming fails (malloc, calloc,
//                         realloc; operator new comes through malloc). Unset: none fails.
//   LUM_FAILALLOC_REPORT  a file that gets "failed N" when the failure is dealt out.
//
// Arming: on entry to launchLum (this object stands in front of the library's), or by a
// call of lum_failalloc_arm(). Code that is not under test (the fake VM) brackets its own
// work with lum_failalloc_hold(1) and lum_failalloc_hold(0): its allocations are neither
// counted nor failed.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
}

namespace {

std::atomic<bool> armed{false};
std::atomic<long> counted{0};
__attribute__((tls_model("initial-exec"))) thread_local int held = 0;

long target() {
  static const long at = [] {
    const char* text = std::getenv("LUM_FAILALLOC_AT");
    return text ? std::atol(text) : 0L;
  }();
  return at;
}

// Written without allocating: the allocator is what is being failed.
void report(long n) {
  const char* path = std::getenv("LUM_FAILALLOC_REPORT");
  if (!path) return;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char text[32] = "failed ";
  char digits[20];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  int at = 7;
  while (length > 0) text[at++] = digits[--length];
  text[at++] = '\n';
  (void)!::write(fd, text, static_cast<size_t>(at));
  ::close(fd);
}

// True when this allocation is the one to fail.
bool failsNow() {
  if (!armed.load(std::memory_order_relaxed) || held > 0) return false;
  const long at = target();
  if (at <= 0) return false;
  const long n = counted.fetch_add(1, std::memory_order_relaxed) + 1;
  if (n != at) return false;
  report(n);
  errno = ENOMEM;
  return true;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void lum_failalloc_arm() { armed.store(true); }

__attribute__((visibility("default"))) void lum_failalloc_hold(int on) { held += on ? 1 : -1; }

__attribute__((visibility("default"))) void* malloc(size_t size) {
  return failsNow() ? nullptr : __libc_malloc(size);
}

__attribute__((visibility("default"))) void* calloc(size_t count, size_t size) {
  return failsNow() ? nullptr : __libc_calloc(count, size);
}

__attribute__((visibility("default"))) void* realloc(void* p, size_t size) {
  return failsNow() ? nullptr : __libc_realloc(p, size);
}

__attribute__((visibility("default"))) int launchLum(const char* mainClass, int argc, char** argv) {
  using Entry = int (*)(const char*, int, char**);
  static Entry entry = reinterpret_cast<Entry>(dlsym(RTLD_NEXT, "launchLum"));
  if (!entry) return 99;
  lum_failalloc_arm();
  return entry(mainClass, argc, argv);
}

}  // extern "C"
