// The simulated QNX Neutrino: the system page, the cycle counter, the kernel trace and
// the network driver's configuration query, answered on Linux from the device tree or
// from the test (qnxsim/QnxSim.h). Built into the simulated library in place of the
// target's C library and kernel, so nothing here may allocate where the target would not:
// the tree's page is built in storage of its own, with the directory read by getdents64.
// The one exception is the driver of an empty device node, which answers with the address
// the Linux kernel file takes from the machine, by that file's own enumeration.

#include <devctl.h>
#include <errno.h>
#include <fcntl.h>
#include <hw/nicinfo.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/dcmd_io-net.h>
#include <sys/neutrino.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/syspage.h>
#include <sys/trace.h>
#include <time.h>
#include <unistd.h>

#include "kernel/EthernetLinux.h"
#include "qnxsim/QnxSim.h"
#include "util/DevicePaths.h"

namespace {

// The simulation runs only here, never under the target's compiler: the __atomic forms,
// which the thread checker understands (the library's __sync ones it does not).
template <typename T>
T loadAcquire(T* p) {
  return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
template <typename T>
void storeRelease(T* p, T value) {
  __atomic_store_n(p, value, __ATOMIC_RELEASE);
}

const uint64_t kTreeCyclesPerSec = 1000000000u;
const size_t kMaxRegions = 128;
const size_t kStringsCapacity = 2048;
const size_t kPageCapacity = 64 * 1024 - 8;

// Page storage: aligned for the 64-bit fields of the sections.
struct PageStorage {
  uint64_t words[kPageCapacity / 8];
};

PageStorage treeStorage;
syspage_entry* currentPage = NULL;
pthread_mutex_t pageMutex = PTHREAD_MUTEX_INITIALIZER;
void* installedPages = NULL;  // the chain of the tests' pages

size_t alignUp(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

// Lays the sections out behind the header in storage of capacity bytes: the page, or
// null when it does not fit 16-bit offsets and sizes.
syspage_entry* layOut(void* storage, size_t capacity, const void* asinfo, size_t asinfoSize,
                      const char* strings, size_t stringsSize, uint64_t cyclesPerSec) {
  const size_t asinfoOff = alignUp(sizeof(syspage_entry));
  const size_t stringsOff = alignUp(asinfoOff + asinfoSize);
  const size_t qtimeOff = alignUp(stringsOff + stringsSize);
  const size_t total = qtimeOff + sizeof(qtime_entry);
  if (total > capacity || total > 0xffff) return NULL;
  char* base = static_cast<char*>(storage);
  memset(base, 0, total);
  syspage_entry* page = reinterpret_cast<syspage_entry*>(base);
  page->size = sizeof(syspage_entry);
  page->total_size = static_cast<uint16_t>(total);
  page->type = 1;  // the PowerPC's page
  page->num_cpu = 1;
  page->asinfo.entry_off = static_cast<uint16_t>(asinfoOff);
  page->asinfo.entry_size = static_cast<uint16_t>(asinfoSize);
  page->strings.entry_off = static_cast<uint16_t>(stringsOff);
  page->strings.entry_size = static_cast<uint16_t>(stringsSize);
  page->qtime.entry_off = static_cast<uint16_t>(qtimeOff);
  page->qtime.entry_size = sizeof(qtime_entry);
  if (asinfoSize) memcpy(base + asinfoOff, asinfo, asinfoSize);
  if (stringsSize) memcpy(base + stringsOff, strings, stringsSize);
  reinterpret_cast<qtime_entry*>(base + qtimeOff)->cycles_per_sec = cyclesPerSec;
  return page;
}

// The head of a memory-map attribute up to its line end; regular files only, as the
// Linux kernel file reads them (a pipe in the map's place is no region).
bool readField(const char* path, char* out, size_t capacity) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    do n = read(fd, out, capacity - 1);
    while (n < 0 && errno == EINTR);
  }
  close(fd);
  if (n <= 0) return false;
  out[n] = '\0';
  out[strcspn(out, "\n")] = '\0';
  return true;
}

struct TreeRegions {
  asinfo_entry entries[kMaxRegions];
  size_t count;
  char strings[kStringsCapacity];
  size_t stringsSize;

  // The offset of name in the strings section, added when new; false when full.
  bool nameOffset(const char* name, uint16_t* offset) {
    for (size_t at = 0; at < stringsSize; at += strlen(strings + at) + 1) {
      if (strcmp(strings + at, name) == 0) {
        *offset = static_cast<uint16_t>(at);
        return true;
      }
    }
    const size_t length = strlen(name) + 1;
    if (stringsSize + length > sizeof strings) return false;
    memcpy(strings + stringsSize, name, length);
    *offset = static_cast<uint16_t>(stringsSize);
    stringsSize += length;
    return true;
  }

  void add(uint64_t start, uint64_t end, const char* name) {
    if (count == kMaxRegions) return;
    asinfo_entry& e = entries[count];
    memset(&e, 0, sizeof e);
    e.start = start;
    e.end = end;
    e.owner = 0xffff;
    e.priority = 100;
    if (nameOffset(name, &e.name)) ++count;
  }

  void region(const char* folder) {
    char path[1088], start[64], end[64], type[64];
    static const char* const kFields[] = {"start", "end", "type"};
    char* const values[] = {start, end, type};
    for (int i = 0; i < 3; ++i) {
      const int n = snprintf(path, sizeof path, "%s/%s/%s", lum::device::kMemoryMapDir, folder, kFields[i]);
      if (n < 0 || static_cast<size_t>(n) >= sizeof path || !readField(path, values[i], 64)) return;
    }
    add(strtoull(start, NULL, 16), strtoull(end, NULL, 16), strcmp(type, "System RAM") == 0 ? "ram" : type);
  }
};

TreeRegions tree;

struct LinuxDirent64 {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

void readMemoryMap() {
  const int fd = open(lum::device::kMemoryMapDir, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  union {
    char bytes[4096];
    uint64_t align;
  } buffer;
  for (;;) {
    const long n = syscall(SYS_getdents64, fd, buffer.bytes, sizeof buffer.bytes);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const LinuxDirent64* d = reinterpret_cast<const LinuxDirent64*>(buffer.bytes + at);
      if (d->name[0] != '.') tree.region(d->name);
      at += d->reclen;
    }
  }
  close(fd);
}

syspage_entry* buildTreePage() {
  tree.count = 0;
  tree.stringsSize = 0;
  readMemoryMap();
  if (tree.count == 0) {
    // As the Linux kernel file: without a memory map, the machine's RAM.
    struct sysinfo info;
    if (sysinfo(&info) == 0) {
      const uint64_t total = static_cast<uint64_t>(info.totalram) * info.mem_unit;
      if (total > 0) tree.add(0, total - 1, "ram");
    }
  }
  return layOut(&treeStorage, sizeof treeStorage, tree.entries, tree.count * sizeof(asinfo_entry), tree.strings,
                tree.stringsSize, kTreeCyclesPerSec);
}

// A fork while another thread builds the page must not leave the child a held lock.
void lockPage() { pthread_mutex_lock(&pageMutex); }
void unlockPage() { pthread_mutex_unlock(&pageMutex); }
pthread_once_t forkGuard = PTHREAD_ONCE_INIT;
void guardForks() { pthread_atfork(lockPage, unlockPage, unlockPage); }

syspage_entry* page() {
  syspage_entry* p = loadAcquire(&currentPage);
  if (p) return p;
  pthread_once(&forkGuard, guardForks);
  pthread_mutex_lock(&pageMutex);
  p = currentPage;
  if (!p) {
    p = buildTreePage();
    storeRelease(&currentPage, p);
  }
  pthread_mutex_unlock(&pageMutex);
  return p;
}

bool counterDriven = false;
uint64_t drivenValue = 0;
pthread_mutex_t counterMutex = PTHREAD_MUTEX_INITIALIZER;
qnxsim::TraceAnswer traceAnswer = NULL;
qnxsim::DevctlAnswer devctlAnswer = NULL;

// The free-running counter: the monotonic clock at the page's rate, without overflow for
// any rate a 64-bit count can hold.
uint64_t freeRunning() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t rate = SYSPAGE_ENTRY(qtime)->cycles_per_sec;
  const uint64_t ns = static_cast<uint64_t>(now.tv_nsec);
  return static_cast<uint64_t>(now.tv_sec) * rate + ns * (rate / 1000000000u) +
         ns * (rate % 1000000000u) / 1000000000u;
}

// A simple user event written to the tree's marker, as the Linux kernel file does.
int traceToTree(int event) {
  const int fd = open(lum::device::kTraceMarker, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  char line[32];
  const int n = snprintf(line, sizeof line, "lum event %d\n", event);
  ssize_t written;
  do written = write(fd, line, static_cast<size_t>(n));
  while (written < 0 && errno == EINTR);
  const int saved = errno;
  close(fd);
  if (written == n) return 0;
  errno = written < 0 ? saved : EAGAIN;
  return -1;
}

bool parseAddress(const char* text, uint8_t out[6]) {
  unsigned octets[6];
  char tail = '\0';
  const int got = sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x%c", &octets[0], &octets[1], &octets[2], &octets[3],
                         &octets[4], &octets[5], &tail);
  if (got < 6 || (got == 7 && tail != '\n')) return false;
  for (int i = 0; i < 6; ++i) out[i] = static_cast<uint8_t>(octets[i]);
  return true;
}

int devctlFromTree(int fd, int dcmd, void* data, size_t nbytes) {
  if (dcmd != static_cast<int>(DCMD_IO_NET_GET_CONFIG)) return ENOTTY;
  if (!data || nbytes < sizeof(nic_config_t)) return EINVAL;
  char text[64];
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  if (n < 0) return errno == EBADF ? EBADF : ENOTSUP;
  text[n] = '\0';
  nic_config_t config;
  memset(&config, 0, sizeof config);
  if (n == 0) {
    // The device is there and its driver tells the machine's own address; a machine
    // without Ethernet leaves the driver nothing to tell.
    if (lum::linuxEthernetAddress(config.permanent_address) != lum::Kernel::kEthernetOk) return ENOTSUP;
  } else if (!parseAddress(text, config.permanent_address)) {
    return ENOTSUP;
  }
  memcpy(config.current_address, config.permanent_address, 6);
  config.mac_length = 6;
  memcpy(data, &config, sizeof config);
  return 0;
}

}  // namespace

extern "C" {

syspage_entry* __qnxsim_syspage(void) { return page(); }

uint64_t ClockCycles(void) {
  if (loadAcquire(&counterDriven)) {
    // Under a lock: a 64-bit value is no single access on a 32-bit target.
    pthread_mutex_lock(&counterMutex);
    const uint64_t value = drivenValue;
    pthread_mutex_unlock(&counterMutex);
    return value;
  }
  return freeRunning();
}

int TraceEvent(int code, ...) {
  // The words after the code, as many as its word count names (up to three here).
  int words[3] = {0, 0, 0};
  const int count = ((code >> 28) & 7) - 1;
  va_list args;
  va_start(args, code);
  for (int i = 0; i < count && i < 3; ++i) words[i] = va_arg(args, int);
  va_end(args);
  qnxsim::TraceAnswer answer = loadAcquire(&traceAnswer);
  if (answer) return answer(code, words[0], words[1], words[2]);
  if (code != _NTO_TRACE_INSERTSUSEREVENT) {
    errno = EINVAL;
    return -1;
  }
  return traceToTree(words[0] & _NTO_TRACE_USERLAST);
}

int devctl(int fd, int dcmd, void* data, size_t nbytes, int* info) {
  const int saved = errno;
  qnxsim::DevctlAnswer answer = loadAcquire(&devctlAnswer);
  const int result = answer ? answer(fd, dcmd, data, nbytes, info) : devctlFromTree(fd, dcmd, data, nbytes);
  if (!answer && info) *info = 0;
  errno = saved;
  return result;
}

}  // extern "C"

namespace qnxsim {

bool installSyspage(const SyspageParts& parts) {
  const size_t capacity = alignUp(sizeof(syspage_entry)) + alignUp(parts.asinfoSize) + alignUp(parts.stringsSize) +
                          sizeof(qtime_entry);
  // Never freed, since a reader may still hold the page it was given, and kept on a chain
  // (its first word names the one installed before it) so that none counts as lost.
  void* storage = NULL;
  if (posix_memalign(&storage, 8, 8 + capacity) != 0) return false;
  syspage_entry* p = layOut(static_cast<char*>(storage) + 8, capacity, parts.asinfo, parts.asinfoSize, parts.strings,
                            parts.stringsSize, parts.cyclesPerSec);
  if (!p) {
    free(storage);
    return false;
  }
  pthread_mutex_lock(&pageMutex);
  *static_cast<void**>(storage) = installedPages;
  installedPages = storage;
  storeRelease(&currentPage, p);
  pthread_mutex_unlock(&pageMutex);
  return true;
}

void useTreeSyspage() {
  pthread_mutex_lock(&pageMutex);
  storeRelease(&currentPage, static_cast<syspage_entry*>(NULL));
  pthread_mutex_unlock(&pageMutex);
}

void driveCounter(uint64_t value) {
  pthread_mutex_lock(&counterMutex);
  drivenValue = value;
  pthread_mutex_unlock(&counterMutex);
  storeRelease(&counterDriven, true);
}

void freeRunningCounter() { storeRelease(&counterDriven, false); }

void answerTrace(TraceAnswer answer) { storeRelease(&traceAnswer, answer); }

void answerDevctl(DevctlAnswer answer) { storeRelease(&devctlAnswer, answer); }

}  // namespace qnxsim
