#include "util/UtcTime.h"

#include <climits>
#include <cstring>

namespace lum {

namespace {

const int64_t kSecondsPerDay = 86400;
// The proleptic Gregorian calendar repeats every 400 years, of 146,097 days.
const int64_t kDaysPerEra = 146097;
// From 0000-03-01 to 1970-01-01. Counting years from March puts each leap day last.
const int64_t kMarchZeroToEpoch = 719468;

bool isLeap(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Floor division and its remainder: days before the epoch count down from -1, and their
// seconds up from midnight.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }
int64_t floorMod(int64_t a, int64_t b) { return a % b < 0 ? a % b + b : a % b; }

}  // namespace

bool utcTimeOf(int64_t seconds, std::tm* out) {
  // No product of days and seconds: at the lower extreme of int64_t it would overflow.
  // From days on, every value stays below 2^48.
  const int64_t days = floorDiv(seconds, kSecondsPerDay);
  const int64_t secondOfDay = floorMod(seconds, kSecondsPerDay);

  const int64_t shifted = days + kMarchZeroToEpoch;
  const int64_t era = floorDiv(shifted, kDaysPerEra);
  const int64_t dayOfEra = shifted - era * kDaysPerEra;  // 0 to 146096
  // Less a day for each leap day before it in the era: 1460 days in 4 years with one
  // leap day, 36524 in a century without its last, 146096 the era's last day.
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);  // from March 1
  // Months from March: the lengths 31 30 31 30 31 | 31 30 31 30 31 | 31 28/29 repeat in
  // 153-day blocks of five.
  const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const int64_t month = monthFromMarch < 10 ? monthFromMarch + 2 : monthFromMarch - 10;  // 0 is January
  const int64_t year = era * 400 + yearOfEra + (month < 2 ? 1 : 0);
  if (year - 1900 < INT_MIN || year - 1900 > INT_MAX) return false;

  std::memset(out, 0, sizeof *out);
  out->tm_sec = static_cast<int>(secondOfDay % 60);
  out->tm_min = static_cast<int>(secondOfDay / 60 % 60);
  out->tm_hour = static_cast<int>(secondOfDay / 3600);
  out->tm_mday = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  out->tm_mon = static_cast<int>(month);
  out->tm_year = static_cast<int>(year - 1900);
  // 1970-01-01 was a Thursday.
  out->tm_wday = static_cast<int>(days - floorDiv(days + 4, 7) * 7 + 4);
  // January and February end the March-based year.
  out->tm_yday = static_cast<int>(month < 2 ? dayOfYear - 306 : dayOfYear + 59 + (isLeap(year) ? 1 : 0));
  return true;
}

}  // namespace lum
