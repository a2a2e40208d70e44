// The system-independent half of the directory listing: entries, iteration and the time
// text. Reading the directory and examining files live in DirectoryListingPosix.cpp.

#include "lum/DirectoryListing.h"

#include <climits>
#include <cstring>
#include <new>

namespace LumLib {

namespace {

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Writes value as "%0*d" would in width - 1 places, then suffix: exactly width characters
// at out (NUL after it). A value that needs more places would shift every later field off
// its fixed position, so it is refused instead. By hand rather than by snprintf: this runs
// five times for every entry of every listing, and snprintf was a good part of its cost.
bool putField(char* out, int width, int value, char suffix) {
  const bool negative = value < 0;
  unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  // As with printf, a sign takes one of the places.
  const int digits = width - 1 - (negative ? 1 : 0);
  char* p = out + width - 1;
  for (int i = 0; i < digits; ++i, magnitude /= 10) *--p = static_cast<char>('0' + magnitude % 10);
  if (magnitude != 0) return false;
  if (negative) *--p = '-';
  out[width - 1] = suffix;
  out[width] = '\0';
  return true;
}

// The zone's length where it has at most 3 characters, else 4: never reads past the 4th.
size_t shortLength(const char* zone) {
  size_t n = 0;
  while (n < 4 && zone[n] != '\0') ++n;
  return n;
}

}  // namespace

const int DirectoryListingEntry::kTextSize;
const int DirectoryListingEntry::kTimeTextSize;

DirectoryListingEntry::DirectoryListingEntry()
    : name(new (std::nothrow) char[kTextSize]),
      path(new (std::nothrow) char[kTextSize]),
      size(0),
      timeText(NULL),
      modTime(-1),
      isDir(0) {
  // Empty texts rather than garbage, so a half-built entry is still safe to print.
  if (name) name[0] = '\0';
  if (path) path[0] = '\0';
}

DirectoryListingEntry::~DirectoryListingEntry() {
  delete[] name;
  name = NULL;
  delete[] path;
  path = NULL;
  delete[] timeText;
  timeText = NULL;
}

DirectoryListing* DirectoryListing::make(const char* dir) {
  // Null only when memory is exhausted; nothing in the construction throws.
  return new (std::nothrow) DirectoryListing(dir);
}

int DirectoryListing::hasNext() { return more; }

int DirectoryListing::next(DirectoryListingEntry** out) {
  DirectoryListingEntry* handed = NULL;
  if (more) {
    handed = current;
    current = NULL;
  }
  if (out) *out = handed;
  else delete handed;  // nobody to take it
  advance();
  return setInfo();
}

void DirectoryListing::advance() {
  more = 0;
  nextName = NULL;
  if (nameIndex < nameCount) {
    nextName = names[nameIndex++];
    more = 1;
  }
}

int DirectoryListing::formatTime(const std::tm* tm, char* zone, char* out, int outSize) {
  if (!tm || !out || outSize < 30) return -1;
  if (tm->tm_wday < 0 || tm->tm_wday > 6) return -1;

  std::memcpy(out, kWeekdays[tm->tm_wday], 3);
  out[3] = ',';
  out[4] = ' ';
  out[5] = '\0';
  if (!putField(out + 5, 3, tm->tm_mday, ' ')) {
    out[5] = '\0';
    return -1;
  }

  if (tm->tm_mon < 0 || tm->tm_mon > 11) return -1;
  std::memcpy(out + 8, kMonths[tm->tm_mon], 3);
  out[11] = ' ';
  out[12] = '\0';
  // Year, then each time field on its own, so that a too-wide value is caught where it is.
  // A year whose 1900 offset would overflow int is far too wide already.
  if (tm->tm_year > INT_MAX - 1900 || !putField(out + 12, 5, tm->tm_year + 1900, ' ') ||
      !putField(out + 17, 3, tm->tm_hour, ':') ||
      !putField(out + 20, 3, tm->tm_min, ':') ||
      !putField(out + 23, 3, tm->tm_sec, ' ')) {
    out[12] = '\0';
    return -1;
  }

  const char* z = "GMT";
  if (zone) z = shortLength(zone) <= 3 ? zone : "???";
  size_t zoneLength = std::strlen(z);
  std::memcpy(out + 26, z, zoneLength);
  out[26 + zoneLength] = '\0';
  return 0;
}

}  // namespace LumLib
