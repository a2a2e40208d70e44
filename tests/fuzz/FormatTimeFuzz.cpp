// The RFC 1123 time text: what formatTime writes or refuses, against a model that
// formats each field on its own with wide arithmetic, into a fenced buffer of the given
// capacity. Input, as text: "<weekday> <day> <month> <year-1900> <hour> <minute>
// <second> <capacity>", then optionally one space and the zone name (the rest of the
// input); without it the zone is null.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "FuzzSupport.h"
#include "lum/DirectoryListing.h"

namespace {

using namespace lum::fuzz;

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr size_t kWritten = 30;  // formatTime's text never reaches past its first 30 bytes

std::string formatted(const char* format, long long value) {
  char text[64];
  int n = std::snprintf(text, sizeof text, format, value);
  return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

struct Outcome {
  int result;
  bool untouched;    // nothing written at all
  std::string text;  // else the terminated text
};

Outcome model(const std::tm& tm, const char* zone, int outSize) {
  if (outSize < 30 || tm.tm_wday < 0 || tm.tm_wday > 6) return {-1, true, ""};
  std::string text = std::string(kWeekdays[tm.tm_wday]) + ", ";
  const std::string day = formatted("%02lld ", tm.tm_mday);
  if (day.size() != 3) return {-1, false, text};
  text += day;
  if (tm.tm_mon < 0 || tm.tm_mon > 11) return {-1, false, text};
  text += std::string(kMonths[tm.tm_mon]) + " ";
  const std::string clock = formatted("%04lld ", static_cast<long long>(tm.tm_year) + 1900);
  const std::string hour = formatted("%02lld:", tm.tm_hour);
  const std::string minute = formatted("%02lld:", tm.tm_min);
  const std::string second = formatted("%02lld ", tm.tm_sec);
  if (clock.size() != 5 || hour.size() != 3 || minute.size() != 3 || second.size() != 3) return {-1, false, text};
  text += clock + hour + minute + second;
  if (!zone)
    text += "GMT";
  else
    text += std::strlen(zone) <= 3 ? zone : "???";
  return {0, false, text};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // A valid time and capacity for whatever the input leaves out.
  int fields[8] = {4, 1, 0, 70, 0, 0, 0, 32};
  size_t at = 0;
  int parsed = 0;
  while (parsed < 8) {
    while (at < input.size() && input[at] == ' ') ++at;
    if (at >= input.size()) break;
    size_t end = input.find(' ', at);
    if (end == std::string::npos) end = input.size();
    fields[parsed++] = clampedAtoi(input.substr(at, end - at));
    at = end;
  }
  char* zone = nullptr;
  if (parsed == 8 && at < input.size() && input[at] == ' ') zone = heapText(input.data() + at + 1, input.size() - at - 1);

  std::tm tm{};
  tm.tm_wday = fields[0];
  tm.tm_mday = fields[1];
  tm.tm_mon = fields[2];
  tm.tm_year = fields[3];
  tm.tm_hour = fields[4];
  tm.tm_min = fields[5];
  tm.tm_sec = fields[6];
  const int outSize = fields[7] < -4 ? -4 : fields[7] > 96 ? 96 : fields[7];
  GuardedBuffer out(outSize > 0 ? static_cast<size_t>(outSize) : 0);

  const Outcome expected = model(tm, zone, outSize);
  const int result = LumLib::DirectoryListing::formatTime(&tm, zone, out.data(), outSize);
  FUZZ_CHECK(result == expected.result);
  FUZZ_CHECK(out.canariesIntact());
  if (expected.untouched) {
    FUZZ_CHECK(out.untouchedFrom(0));
  } else {
    FUZZ_CHECK(out.holdsText(expected.text));
    FUZZ_CHECK(out.untouchedFrom(kWritten));
  }
  std::free(zone);
  return 0;
}
