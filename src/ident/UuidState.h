#ifndef LUM_IDENT_UUIDSTATE_H
#define LUM_IDENT_UUIDSTATE_H

// Access to the generator's memory of the previous UUID, for tests that need a state no
// short run reaches (a clock sequence at the top of its range). Internal to the library.

#include <cstdint>

namespace lum::uuid {

// Makes the next uuid_create behave as if the previous UUID had this timestamp, node and
// 16-bit clock sequence.
void seedPrevious(uint64_t timestamp, const uint8_t node[6], uint16_t clockSequence);

// The whole 16-bit clock sequence of the previous UUID (the UUID shows only 14 bits).
uint16_t previousClockSequence();

}  // namespace lum::uuid

#endif
