#ifndef LUM_UTIL_UTCTIME_H
#define LUM_UTIL_UTCTIME_H

// The broken-down UTC time of a count of seconds since the epoch, by arithmetic alone.
// gmtime_r takes the C library's time-zone lock: a child forked while another thread held
// it would wait for it for ever.

#include <stdint.h>

#include <ctime>

namespace lum {

// Fills *out with the fields gmtime_r gives (every other field zero); false, *out
// untouched, when the year does not fit tm_year, where gmtime_r fails too.
bool utcTimeOf(int64_t seconds, std::tm* out);

}  // namespace lum

#endif
