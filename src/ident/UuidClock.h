#ifndef LUM_IDENT_UUIDCLOCK_H
#define LUM_IDENT_UUIDCLOCK_H

// The time of day the UUID timestamps are read from, replaceable so that tests can hold
// the clock still, step it or set it back. Internal to the library. The generator's waits
// are timed by the monotonic clock, never by this one, so a replaced clock cannot make a
// call wait longer than a real one would.

#include <sys/time.h>

namespace lum {
namespace uuid {

// Fills tv with the time of day; 0, or -1 on failure (gettimeofday's contract).
typedef int (*TimeSource)(struct timeval* tv);

// Installs source (null restores gettimeofday) and returns the one it replaces.
TimeSource setTimeSource(TimeSource source);

// Reads the installed source.
int timeOfDay(struct timeval* tv);

}  // namespace uuid
}  // namespace lum

#endif
