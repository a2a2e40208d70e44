#ifndef LUM_KERNEL_BOUNDEDRUN_H
#define LUM_KERNEL_BOUNDEDRUN_H

namespace lum {

// Starts the program at path with argv (posix_spawn, this process's environment) and
// waits for it, no longer than limitMillis: its exit status; -1 when it cannot be
// started, when a signal ended it, or when it was still running at the limit, in which
// case it has been killed and reaped. Nothing of it is left behind in any case.
int runBounded(const char* path, char* const argv[], int limitMillis);

}  // namespace lum

#endif
