// The listing's lock-free UTC conversion against the C library's gmtime_r.

#include "util/UtcTime.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string fieldsOf(const std::tm& t) {
  return std::to_string(t.tm_year + 1900LL) + "-" + std::to_string(t.tm_mon + 1) + "-" + std::to_string(t.tm_mday) +
         " " + std::to_string(t.tm_hour) + ":" + std::to_string(t.tm_min) + ":" + std::to_string(t.tm_sec) +
         " wday " + std::to_string(t.tm_wday) + " yday " + std::to_string(t.tm_yday) + " dst " +
         std::to_string(t.tm_isdst);
}

// Both give the same fields, or both refuse. Returns whether they agreed.
bool agreesWithGmtime(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm expected;
  std::memset(&expected, 0, sizeof expected);
  const bool known = gmtime_r(&t, &expected) != nullptr;
  std::tm actual;
  std::memset(&actual, 0x5A, sizeof actual);
  const bool converted = lum::utcTimeOf(seconds, &actual);
  EXPECT_EQ(converted, known) << "at " << seconds;
  if (converted != known) return false;
  if (!known) return true;
  EXPECT_EQ(fieldsOf(actual), fieldsOf(expected)) << "at " << seconds;
  return fieldsOf(actual) == fieldsOf(expected);
}

// The instant of a UTC calendar time, by the C library.
int64_t instantOf(long long year, int month, int day, int hour, int minute, int second) {
  std::tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_year = static_cast<int>(year - 1900);
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<int64_t>(timegm(&t));
}

TEST(UtcTimeTest, AgreesWithGmtimeWhereCalendarsTrip) {
  static_assert(sizeof(time_t) == 8, "the table needs times beyond 32 bits");
  struct Case {
    long long year;
    int month, day, hour, minute, second;
  } cases[] = {
      {1970, 1, 1, 0, 0, 0},     {1969, 12, 31, 23, 59, 59}, {1970, 1, 1, 23, 59, 59},
      {1994, 11, 6, 8, 49, 37},  {2000, 2, 28, 23, 59, 59},  {2000, 2, 29, 0, 0, 0},
      {2000, 2, 29, 23, 59, 59}, {2000, 3, 1, 0, 0, 0},      {2000, 12, 31, 23, 59, 59},
      {1900, 2, 28, 12, 0, 0},   {1900, 3, 1, 0, 0, 0},      {2100, 2, 28, 23, 59, 59},
      {2100, 3, 1, 0, 0, 0},     {2400, 2, 29, 6, 0, 0},     {2038, 1, 19, 3, 14, 7},
      {2038, 1, 19, 3, 14, 8},   {1901, 12, 13, 20, 45, 52}, {2106, 2, 7, 6, 28, 15},
      {1600, 2, 29, 0, 0, 0},    {1600, 3, 1, 0, 0, 0},      {1, 1, 1, 0, 0, 0},
      {0, 2, 29, 0, 0, 0},       {0, 3, 1, 0, 0, 0},         {-1, 12, 31, 23, 59, 59},
      {-400, 3, 1, 0, 0, 0},     {-4713, 11, 24, 12, 0, 0},  {9999, 12, 31, 23, 59, 59},
      {10000, 1, 1, 0, 0, 0},    {100000000, 7, 4, 15, 30, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
    const int64_t at = instantOf(c.year, c.month, c.day, c.hour, c.minute, c.second);
    agreesWithGmtime(at);
    std::tm actual;
    ASSERT_TRUE(lum::utcTimeOf(at, &actual));
    EXPECT_EQ(actual.tm_year + 1900LL, c.year);
    EXPECT_EQ(actual.tm_mday, c.day);
  }
  const int64_t raw[] = {
      0, -1, 1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
      std::numeric_limits<uint32_t>::max(),  // the last time of the target's unsigned 32-bit time_t
      std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
      std::numeric_limits<int64_t>::min() + 86399, std::numeric_limits<int64_t>::max() - 86399,
  };
  for (int64_t at : raw) agreesWithGmtime(at);
}

// Where gmtime_r stops (the year no longer fits tm_year), the conversion stops too.
TEST(UtcTimeTest, RefusesExactlyWhereTheYearLeavesInt) {
  for (int direction : {1, -1}) {
    SCOPED_TRACE(direction);
    // Largest magnitude the C library still converts, by bisection.
    int64_t fits = 0;
    int64_t fails = direction > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    std::tm t;
    while (fails != fits + direction) {
      const int64_t middle = fits + (fails - fits) / 2;
      const time_t at = static_cast<time_t>(middle);
      (gmtime_r(&at, &t) ? fits : fails) = middle;
    }
    ASSERT_NE(fits, 0);
    EXPECT_TRUE(agreesWithGmtime(fits));
    EXPECT_TRUE(agreesWithGmtime(fails));
    EXPECT_TRUE(lum::utcTimeOf(fits, &t));
    EXPECT_FALSE(lum::utcTimeOf(fails, &t));
  }
}

// Every field over many instants: a second-granular walk through days, months and years
// on both sides of the epoch.
TEST(UtcTimeTest, AgreesWithGmtimeOverASweep) {
  int disagreements = 0;
  const int64_t start = -(int64_t{1} << 38);
  const int64_t stride = 7777777;  // about 90 days, and no whole number of days or hours
  for (int64_t at = start; at < -start && disagreements < 5; at += stride) {
    if (!agreesWithGmtime(at)) ++disagreements;
  }
  // Every day of two centuries around the epoch, at a second that moves through the day.
  for (int64_t day = -36525; day < 36525 * 2 && disagreements < 5; ++day) {
    if (!agreesWithGmtime(day * 86400 + (day * 997) % 86400)) ++disagreements;
  }
  EXPECT_EQ(disagreements, 0);
}

}  // namespace
