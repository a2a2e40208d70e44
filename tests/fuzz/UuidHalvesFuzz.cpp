// UUID packing and the two 64-bit halves handed to Java: the packed octets in their
// documented places, the halves against a recomputation from the fields by value, and
// the version and variant bits where the halves' readers expect them. Input: the fields'
// bytes (time_low, time_mid, time_hi_and_version most significant first, then
// clock_seq_hi_and_reserved, clock_seq_low and the six node octets; missing ones are 0).

#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "ident/UuidHalves.h"
#include "lum/uuid.h"

namespace {

using namespace lum::fuzz;

uint64_t asUnsigned(long long v) {
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

void checkHalves(const uuid_t& u) {
  GuardedBuffer packed(16);
  uint8_t* out = reinterpret_cast<uint8_t*>(packed.data());
  uuid_pack(&u, out);
  FUZZ_CHECK(packed.canariesIntact());
  const uint8_t expected[16] = {
      static_cast<uint8_t>(u.time_low >> 24), static_cast<uint8_t>(u.time_low >> 16),
      static_cast<uint8_t>(u.time_low >> 8),  static_cast<uint8_t>(u.time_low),
      static_cast<uint8_t>(u.time_mid >> 8),  static_cast<uint8_t>(u.time_mid),
      static_cast<uint8_t>(u.time_hi_and_version >> 8), static_cast<uint8_t>(u.time_hi_and_version),
      u.clock_seq_low, u.clock_seq_hi_and_reserved,
      u.node[0], u.node[1], u.node[2], u.node[3], u.node[4], u.node[5]};
  FUZZ_CHECK(std::memcmp(out, expected, 16) == 0);

  long long most = 0x0BADBADBADBADBADLL, least = 0x0BADBADBADBADBADLL;
  lum::uuidHalves(out, &most, &least);
  const uint64_t wantMost = static_cast<uint64_t>(u.time_hi_and_version) << 48 |
                            static_cast<uint64_t>(u.time_mid) << 32 | u.time_low;
  uint64_t wantLeast = 0;
  for (int i = 5; i >= 0; --i) wantLeast = wantLeast << 8 | u.node[i];
  wantLeast = wantLeast << 16 | static_cast<uint64_t>(u.clock_seq_hi_and_reserved) << 8 | u.clock_seq_low;
  FUZZ_CHECK(asUnsigned(most) == wantMost);
  FUZZ_CHECK(asUnsigned(least) == wantLeast);
  // Version in the top nibble of the most significant half; the clock sequence with its
  // variant bits as the low 16 bits of the other.
  FUZZ_CHECK(asUnsigned(most) >> 60 == static_cast<uint64_t>(u.time_hi_and_version >> 12));
  FUZZ_CHECK((asUnsigned(least) >> 14 & 3) == static_cast<uint64_t>(u.clock_seq_hi_and_reserved >> 6));
  FUZZ_CHECK((asUnsigned(least) & 0xFFFF) ==
             (static_cast<uint64_t>(u.clock_seq_hi_and_reserved) << 8 | u.clock_seq_low));

  // Each half alone is the same value.
  long long onlyMost = 0, onlyLeast = 0;
  lum::uuidHalves(out, &onlyMost, nullptr);
  lum::uuidHalves(out, nullptr, &onlyLeast);
  FUZZ_CHECK(onlyMost == most && onlyLeast == least);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t b[16] = {0};
  std::memcpy(b, data, size < sizeof b ? size : sizeof b);
  uuid_t u;
  u.time_low = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | b[2] << 8 | b[3];
  u.time_mid = static_cast<uint16_t>(b[4] << 8 | b[5]);
  u.time_hi_and_version = static_cast<uint16_t>(b[6] << 8 | b[7]);
  u.clock_seq_hi_and_reserved = b[8];
  u.clock_seq_low = b[9];
  std::memcpy(u.node, b + 10, 6);
  checkHalves(u);

  // As the generator makes them: version 1 and variant 10 read back as such.
  u.time_hi_and_version = static_cast<uint16_t>((u.time_hi_and_version & 0x0FFF) | 0x1000);
  u.clock_seq_hi_and_reserved = static_cast<uint8_t>((u.clock_seq_hi_and_reserved & 0x3F) | 0x80);
  checkHalves(u);
  long long most = 0, least = 0;
  uint8_t packed[16];
  uuid_pack(&u, packed);
  lum::uuidHalves(packed, &most, &least);
  FUZZ_CHECK(asUnsigned(most) >> 60 == 1);
  FUZZ_CHECK((asUnsigned(least) >> 14 & 3) == 2);
  return 0;
}
