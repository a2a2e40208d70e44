#ifndef LUM_IDENT_UUIDHALVES_H
#define LUM_IDENT_UUIDHALVES_H

#include <stdint.h>

namespace lum {

// The two 64-bit values handed to Java, composed from the packed octets by value, so
// independent of the byte order: mostSig from octets 6, 7, 4, 5, 0, 1, 2, 3 and leastSig
// from octets 15 down to 8, each most significant first.
void uuidHalves(const uint8_t packed[16], long long* mostSig, long long* leastSig);

}  // namespace lum

#endif
