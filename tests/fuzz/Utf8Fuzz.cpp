// The UTF-8 codec against a model that reasons over code point ranges rather than lead
// byte tables. Input: any bytes, read once as UTF-8 and once as UTF-16 units.
//   - decoding gives the model's units, within decodedCapacity;
//   - re-encoding what was decoded stays within encodedCapacity, decodes to the same
//     units, and gives the input back whenever the input was well-formed;
//   - encoding units and decoding the bytes gives the units back, with each unpaired
//     surrogate as U+FFFD.

#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "util/Utf8.h"

using namespace lum::fuzz;

namespace {

using Units = std::vector<std::uint16_t>;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Whether some well-formed sequence of length bytes starts with the first given bytes
// (lead and continuation bytes already checked): the code points those bytes can still
// reach form one interval, which must meet the scalar values that length may encode.
bool startsWellFormed(const unsigned char* bytes, int given, int length) {
  std::uint32_t low = 0, high = 0;
  for (int k = 0; k < length; ++k) {
    unsigned payload = k == 0 ? bytes[0] & (0x7F >> length) : k < given ? bytes[k] & 0x3F : 0;
    unsigned top = k < given ? payload : 0x3F;
    low = (low << 6) | payload;
    high = (high << 6) | top;
  }
  const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  auto meets = [&](std::uint32_t a, std::uint32_t b) { return low <= b && high >= a && a <= b; };
  return meets(smallest, 0xD7FF) || meets(smallest > 0xE000 ? smallest : 0xE000, 0x10FFFF);
}

void append(Units& out, std::uint32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<std::uint16_t>(cp));
  } else {
    out.push_back(static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
    out.push_back(static_cast<std::uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  }
}

Units modelDecode(const unsigned char* in, size_t size, bool* wellFormed) {
  Units out;
  *wellFormed = true;
  for (size_t i = 0; i < size;) {
    unsigned char b = in[i];
    int length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 1) {
      out.push_back(b);
      ++i;
      continue;
    }
    // The longest start of a well-formed sequence here; none at all takes one byte.
    int taken = 0;
    for (int given = 1; given <= length && i + static_cast<size_t>(given) <= size; ++given) {
      if (given > 1 && !isContinuation(in[i + static_cast<size_t>(given) - 1])) break;
      if (!startsWellFormed(in + i, given, length)) break;
      taken = given;
    }
    if (length > 0 && taken == length) {
      std::uint32_t cp = b & (0x7F >> length);
      for (int k = 1; k < length; ++k) cp = (cp << 6) | (in[i + static_cast<size_t>(k)] & 0x3F);
      append(out, cp);
      i += static_cast<size_t>(length);
    } else {
      out.push_back(lum::utf8::kReplacement);
      *wellFormed = false;
      i += static_cast<size_t>(taken > 0 ? taken : 1);
    }
  }
  return out;
}

Units decodeInto(const char* in, size_t size) {
  GuardedBuffer buffer(lum::utf8::decodedCapacity(size) * sizeof(std::uint16_t));
  auto* units = reinterpret_cast<std::uint16_t*>(buffer.data());
  size_t n = lum::utf8::decode(in, size, units);
  FUZZ_CHECK(n <= lum::utf8::decodedCapacity(size));
  return Units(units, units + n);
}

std::vector<char> encodeInto(const Units& units) {
  GuardedBuffer buffer(lum::utf8::encodedCapacity(units.size()));
  size_t n = lum::utf8::encode(units.data(), units.size(), buffer.data());
  FUZZ_CHECK(n <= lum::utf8::encodedCapacity(units.size()));
  return std::vector<char>(buffer.data(), buffer.data() + n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the input is seen.
  std::vector<char> bytes(data, data + size);
  const char* in = bytes.data();

  bool wellFormed = false;
  const Units model = modelDecode(reinterpret_cast<const unsigned char*>(in), size, &wellFormed);
  const Units decoded = decodeInto(in, size);
  FUZZ_CHECK(decoded == model);

  const std::vector<char> again = encodeInto(decoded);
  FUZZ_CHECK(decodeInto(again.data(), again.size()) == decoded);
  if (wellFormed) FUZZ_CHECK(again == bytes);

  Units units(size / 2);
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * sizeof(std::uint16_t));
  Units expected;
  for (size_t i = 0; i < units.size(); ++i) {
    std::uint16_t u = units[i];
    bool high = u >= 0xD800 && u <= 0xDBFF;
    bool low = u >= 0xDC00 && u <= 0xDFFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      expected.push_back(u);
      expected.push_back(units[++i]);
    } else {
      expected.push_back(high || low ? lum::utf8::kReplacement : u);
    }
  }
  const std::vector<char> encoded = encodeInto(units);
  FUZZ_CHECK(decodeInto(encoded.data(), encoded.size()) == expected);
  return 0;
}
