#ifndef LUM_IDENT_UUIDCLOCK_H
#define LUM_IDENT_UUIDCLOCK_H

// The time of day the UUID timestamps are read from, replaceable so that tests can hold
// the clock still, step it or set it back. Internal to the library.

#include <sys/time.h>

namespace lum::uuid {

// Fills tv with the time of day; 0, or -1 on failure (gettimeofday's contract).
using TimeSource = int (*)(struct timeval* tv);

// Installs source (null restores gettimeofday) and returns the one it replaces.
TimeSource setTimeSource(TimeSource source);

// Reads the installed source.
int timeOfDay(struct timeval* tv);

}  // namespace lum::uuid

#endif
