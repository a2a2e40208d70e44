#include "util/Utf8.h"

namespace lum {
namespace utf8 {
namespace {

// What a lead byte allows: how many continuation bytes follow, and the range of the
// first of them. The narrowed ranges after E0, ED, F0 and F4 are what exclude overlong
// forms, encoded surrogates and values above U+10FFFF already at the second byte, so an
// ill-formed sequence is cut as early as the well-formed ones tell it apart.
struct Lead {
  unsigned char continuations;  // 0: not a lead byte
  unsigned char low;
  unsigned char high;
};

Lead makeLead(unsigned char continuations, unsigned char low, unsigned char high) {
  Lead l = {continuations, low, high};
  return l;
}

Lead leadOf(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return makeLead(1, 0x80, 0xBF);
  if (b == 0xE0) return makeLead(2, 0xA0, 0xBF);
  if (b == 0xED) return makeLead(2, 0x80, 0x9F);
  if (b >= 0xE1 && b <= 0xEF) return makeLead(2, 0x80, 0xBF);
  if (b == 0xF0) return makeLead(3, 0x90, 0xBF);
  if (b >= 0xF1 && b <= 0xF3) return makeLead(3, 0x80, 0xBF);
  if (b == 0xF4) return makeLead(3, 0x80, 0x8F);
  return makeLead(0, 0, 0);
}

bool isHighSurrogate(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::size_t decode(const char* in, std::size_t size, uint16_t* out) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(in);
  std::size_t o = 0;
  std::size_t i = 0;
  while (i < size) {
    unsigned char b = bytes[i];
    if (b < 0x80) {
      out[o++] = b;
      ++i;
      continue;
    }
    const Lead lead = leadOf(b);
    if (lead.continuations == 0) {
      out[o++] = kReplacement;
      ++i;
      continue;
    }
    uint32_t cp = b & (0x3F >> lead.continuations);
    std::size_t j = i + 1;
    unsigned char low = lead.low;
    unsigned char high = lead.high;
    bool complete = true;
    for (unsigned k = 0; k < lead.continuations; ++k) {
      if (j >= size || bytes[j] < low || bytes[j] > high) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (bytes[j] & 0x3F);
      ++j;
      low = 0x80;
      high = 0xBF;
    }
    // Cut short: the bytes taken so far are the maximal subpart; what stopped it starts
    // the next character.
    if (!complete) {
      out[o++] = kReplacement;
    } else if (cp >= 0x10000) {
      cp -= 0x10000;
      out[o++] = static_cast<uint16_t>(0xD800 | (cp >> 10));
      out[o++] = static_cast<uint16_t>(0xDC00 | (cp & 0x3FF));
    } else {
      out[o++] = static_cast<uint16_t>(cp);
    }
    i = j;
  }
  return o;
}

std::size_t encode(const uint16_t* in, std::size_t count, char* out) {
  unsigned char* bytes = reinterpret_cast<unsigned char*>(out);
  std::size_t o = 0;
  for (std::size_t i = 0; i < count; ++i) {
    uint32_t cp = in[i];
    if (isHighSurrogate(in[i]) && i + 1 < count && isLowSurrogate(in[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00u);
      ++i;
    } else if (isHighSurrogate(in[i]) || isLowSurrogate(in[i])) {
      cp = kReplacement;
    }
    if (cp < 0x80) {
      bytes[o++] = static_cast<unsigned char>(cp);
    } else if (cp < 0x800) {
      bytes[o++] = static_cast<unsigned char>(0xC0 | (cp >> 6));
      bytes[o++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      bytes[o++] = static_cast<unsigned char>(0xE0 | (cp >> 12));
      bytes[o++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      bytes[o++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else {
      bytes[o++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
      bytes[o++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      bytes[o++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      bytes[o++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    }
  }
  return o;
}

}  // namespace utf8
}  // namespace lum
