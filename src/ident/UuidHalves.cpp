#include "ident/UuidHalves.h"

namespace lum {
namespace {

uint64_t bigEndian(const uint8_t* p, const int (&order)[8]) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[order[i]];
  return v;
}

// Two's complement view of the unsigned value (Java's long), without relying on the
// conversion of out-of-range values.
long long asSigned(uint64_t v) {
  const uint64_t kLargest = 0x7FFFFFFFFFFFFFFFULL;
  return v <= kLargest ? static_cast<long long>(v) : -static_cast<long long>(~v) - 1;
}

}  // namespace

void uuidHalves(const uint8_t packed[16], long long* mostSig, long long* leastSig) {
  if (!packed) return;
  static const int kMost[8] = {6, 7, 4, 5, 0, 1, 2, 3};
  static const int kLeast[8] = {15, 14, 13, 12, 11, 10, 9, 8};
  if (mostSig) *mostSig = asSigned(bigEndian(packed, kMost));
  if (leastSig) *leastSig = asSigned(bigEndian(packed, kLeast));
}

}  // namespace lum
