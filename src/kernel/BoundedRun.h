#ifndef LUM_KERNEL_BOUNDEDRUN_H
#define LUM_KERNEL_BOUNDEDRUN_H

#include <pthread.h>

namespace lum {

// Starts the program at path with argv (posix_spawn, this process's environment) and
// waits for it, no longer than limitMillis: its exit status; -1 when it cannot be
// started, when a signal ended it, when it can no longer be waited for, or when it was
// still running at the limit. It starts with only descriptors 0 to 2 of this process, in
// a process group of its own; at the limit the whole group is killed and the program
// reaped, so nothing it started is left behind. Where no thread can be made to watch
// the limit, the wait has none.
int runBounded(const char* path, char* const argv[], int limitMillis);

// Runs the device's clock utility, which copies the system time into the hardware clock,
// with its one option, and waits for it 10 seconds at most: runBounded's result.
int runClockUtility();

// The call that starts the thread watching the limit (pthread_create's contract),
// replaceable so that a test can refuse it. Null restores pthread_create; returns the
// call it replaces.
typedef int (*ThreadStart)(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*),
                           void* argument);
ThreadStart setBoundedRunThreadStart(ThreadStart start);

}  // namespace lum

#endif
