#ifndef LUM_UTIL_UTF8_H
#define LUM_UTIL_UTF8_H

// Standard UTF-8 to and from UTF-16, for texts that cross between the system and Java.
// The VM's own UTF-8 calls speak modified UTF-8 (U+0000 as C0 80, a character outside
// the Basic Multilingual Plane as two encoded surrogates), which no file name, variable
// or device file of the system uses; these do not.

#include <stdint.h>

#include <cstddef>

namespace lum {
namespace utf8 {

const uint16_t kReplacement = 0xFFFD;

// The most UTF-16 units that decode() writes for size bytes: never more than one a byte.
inline std::size_t decodedCapacity(std::size_t size) { return size; }

// Decodes size bytes into out (room for decodedCapacity(size) units) and returns the
// units written. A character outside the BMP becomes its surrogate pair; each maximal
// subpart of an ill-formed sequence (the longest start of a well-formed sequence, or
// else one byte) becomes one U+FFFD, and decoding goes on after it. A NUL byte is
// U+0000 like any other character.
std::size_t decode(const char* in, std::size_t size, uint16_t* out);

// The most bytes that encode() writes for count units: three a unit (a surrogate pair
// takes four for its two, an unpaired surrogate three, as U+FFFD).
inline std::size_t encodedCapacity(std::size_t count) { return 3 * count; }

// Encodes count UTF-16 units into out (room for encodedCapacity(count) bytes) and
// returns the bytes written, without a terminating NUL. A surrogate pair becomes the
// 4-byte sequence of its character, an unpaired surrogate U+FFFD.
std::size_t encode(const uint16_t* in, std::size_t count, char* out);

}  // namespace utf8
}  // namespace lum

#endif
