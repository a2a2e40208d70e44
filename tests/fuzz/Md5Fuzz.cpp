// MD5: the message in one update and in pieces of varying sizes (empty ones, ones that
// straddle the 64-byte blocks) gives the same digest, written into a fenced buffer; the
// context is cleared afterwards. Input: the message; the piece sizes follow from a hash
// of it, so that every input replays the same way.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "lum/md5.h"

namespace {

using namespace lum::fuzz;

uint64_t fnv1a(const uint8_t* data, size_t size) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ULL;
  return h;
}

// xorshift64: small, deterministic piece sizes.
size_t nextPiece(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  switch (state % 8) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 63 + (state >> 8) % 3;  // around a block
    default: return (state >> 8) % 150;
  }
}

void digestOf(const unsigned char* message, size_t size, bool inPieces, uint64_t seed, GuardedBuffer& digest) {
  MD5_CTX context;
  MD5Init(&context);
  if (!inPieces) {
    MD5Update(&context, message, static_cast<unsigned int>(size));
  } else {
    uint64_t state = seed | 1;
    size_t at = 0;
    while (at < size) {
      size_t piece = nextPiece(state);
      if (piece > size - at) piece = size - at;
      // Each piece from its own exact-size copy, so a read past a piece shows.
      unsigned char* copy = static_cast<unsigned char*>(std::malloc(piece ? piece : 1));
      FUZZ_CHECK(copy != nullptr);
      if (piece) std::memcpy(copy, message + at, piece);
      MD5Update(&context, copy, static_cast<unsigned int>(piece));
      std::free(copy);
      at += piece;
    }
  }
  MD5Final(reinterpret_cast<unsigned char*>(digest.data()), &context);
  FUZZ_CHECK(digest.canariesIntact());
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&context);
  for (size_t i = 0; i < sizeof context; ++i) FUZZ_CHECK(bytes[i] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned char* message = reinterpret_cast<unsigned char*>(heapText(reinterpret_cast<const char*>(data), size));
  GuardedBuffer whole(16), pieces(16);
  digestOf(message, size, false, 0, whole);
  digestOf(message, size, true, fnv1a(data, size), pieces);
  FUZZ_CHECK(std::memcmp(whole.data(), pieces.data(), 16) == 0);
  std::free(message);
  return 0;
}
