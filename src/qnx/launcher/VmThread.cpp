/*
 * Gives the VM a thread of its own, with a stack sized by the launch options. The last -Xss text
 * in the option table is parsed, raised to a floor and rounded to whole pages, and the caller
 * passes that size on to the thread start. The starting thread then blocks until the body ends and
 * returns its result.
 */
#include "qnx/launcher/VmThread.h"

#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "util/Port.h"

#if LUM_HAVE_FORCED_UNWIND
#include <cxxabi.h>
#endif

namespace lum {
namespace launch {
namespace {

// sysconf gives -1 both for an error and for a value without limit; either way the fallback
// stands.
std::size_t systemValue(int name, std::size_t fallback) {
  long value = sysconf(name);
  return value > 0 ? static_cast<std::size_t>(value) : fallback;
}

std::size_t systemMinimum() {
#ifdef _SC_THREAD_STACK_MIN
  return systemValue(_SC_THREAD_STACK_MIN, PTHREAD_STACK_MIN);
#else
  return PTHREAD_STACK_MIN;
#endif
}

struct Job {
  int (*body)(void*);
  void* context;
  int result;
};

void* runJob(void* p) {
  Job* job = static_cast<Job*>(p);
  // An exception that left a thread's function would end the process.
  try {
    job->result = job->body(job->context);
#if LUM_HAVE_FORCED_UNWIND
  } catch (abi::__forced_unwind&) {
    throw;  // a cancelled thread must unwind on
#endif
  } catch (...) {
    job->result = -1;
  }
  return NULL;
}

}  // namespace

bool parseStackSize(const char* text, unsigned long long* bytes) {
  if (*text < '0' || *text > '9') return false;
  unsigned long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    unsigned digit = static_cast<unsigned>(*text - '0');
    // Tested before multiplying, so value * 10 + digit cannot wrap.
    if (value > (ULLONG_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // A bare number counts bytes; "512k" gives 512 << 10 = 524288.
  unsigned shift = 0;
  switch (*text) {
    case '\0':
      break;
    case 'k':
    case 'K':
      shift = 10;
      break;
    case 'm':
    case 'M':
      shift = 20;
      break;
    case 'g':
    case 'G':
      shift = 30;
      break;
    default:
      return false;
  }
  // Without a suffix, text already points at the terminator and text[1] would lie past the string,
  // hence the shift test first.
  if (shift != 0 && text[1] != '\0') return false;
  if (value > (ULLONG_MAX >> shift)) return false;
  *bytes = value << shift;
  return true;
}

std::size_t vmThreadStackSize(const JavaVMOption* options, int count) {
  const char* last = NULL;
  // No early exit: a later -Xss replaces an earlier one.
  for (int i = 0; i < count; ++i) {
    const char* text = options[i].optionString;
    if (text && std::strncmp(text, "-Xss", 4) == 0) last = text + 4;
  }
  unsigned long long requested = 0;
  // Past what the VM accepts: it refuses the option itself, with its own message.
  if (!last || !parseStackSize(last, &requested) || requested == 0 || requested > SIZE_MAX) return kDefaultVmStack;

  std::size_t size = static_cast<std::size_t>(requested);
  std::size_t floor = systemMinimum() > kVmStackFloor ? systemMinimum() : kVmStackFloor;
  if (size < floor) size = floor;
  std::size_t page = systemValue(_SC_PAGESIZE, 4096);
  if (size > SIZE_MAX - (page - 1)) return kDefaultVmStack;
  // Rounds up: with 4096-byte pages, 300000 becomes 74 pages, 303104.
  return (size + page - 1) / page * page;
}

int runOnVmThread(std::size_t stackSize, int (*body)(void*), void* context) {
  // The -1 remains if the thread is cancelled before body returns.
  Job job = {body, context, -1};
  pthread_attr_t attributes;
  bool started = false;
  pthread_t thread;
  if (pthread_attr_init(&attributes) == 0) {
    if (pthread_attr_setstacksize(&attributes, stackSize) != 0)
      (void)pthread_attr_setstacksize(&attributes, kDefaultVmStack);
    started = pthread_create(&thread, &attributes, runJob, &job) == 0;
    pthread_attr_destroy(&attributes);
  }
  // Out of memory or threads: go on here, as the JDK's launcher does.
  if (!started) return body(context);
  // job lives in this stack frame, so the thread must end before the function returns.
  pthread_join(thread, NULL);
  return job.result;
}

}  // namespace launch
}  // namespace lum
