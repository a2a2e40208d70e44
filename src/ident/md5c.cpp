// MD5 message digest after RFC 1321. Words are decoded from and encoded to octets one
// at a time, least significant first, so the digest is the same on either byte order.

#include "lum/md5.h"

#include <cstring>

namespace {

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t decodeWord(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void encodeWord(uint32_t w, unsigned char* p) {
  p[0] = static_cast<unsigned char>(w);
  p[1] = static_cast<unsigned char>(w >> 8);
  p[2] = static_cast<unsigned char>(w >> 16);
  p[3] = static_cast<unsigned char>(w >> 24);
}

// The auxiliary functions F, H and I, each written so that b, the word the previous step
// has only just produced, enters last (H: c ^ d is ready before b is).
#define MD5_AUX_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_AUX_H(x, y, z) ((x) ^ ((y) ^ (z)))
#define MD5_AUX_I(x, y, z) ((y) ^ ((x) | ~(z)))

// The step's chain runs through b: everything that does not need b is added first.
#define MD5_STEP(f, a, b, c, d, k, s, t) \
  a += x[k] + (t);                       \
  a += f(b, c, d);                       \
  a = rotl(a, s) + b

// G(b, c, d) = (b & d) | (c & ~d). The two terms share no bit, so | is +, and the term
// without b joins the early sum: one operation after b instead of three.
#define MD5_STEP_G(a, b, c, d, k, s, t) \
  a += x[k] + (t) + ((c) & ~(d));      \
  a += (b) & (d);                       \
  a = rotl(a, s) + b

// count consecutive 64-octet blocks into state: each block is decoded once, then its 64
// steps run without loops or tables. The chaining values stay in registers from block to
// block rather than going through memory between them.
void transform(uint32_t state[4], const unsigned char* blocks, size_t count) {
  uint32_t sa = state[0], sb = state[1], sc = state[2], sd = state[3];
  for (; count > 0; --count, blocks += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = decodeWord(blocks + 4 * i);

    uint32_t a = sa, b = sb, c = sc, d = sd;

    MD5_STEP(MD5_AUX_F, a, b, c, d, 0, 7, 0xd76aa478);
    MD5_STEP(MD5_AUX_F, d, a, b, c, 1, 12, 0xe8c7b756);
    MD5_STEP(MD5_AUX_F, c, d, a, b, 2, 17, 0x242070db);
    MD5_STEP(MD5_AUX_F, b, c, d, a, 3, 22, 0xc1bdceee);
    MD5_STEP(MD5_AUX_F, a, b, c, d, 4, 7, 0xf57c0faf);
    MD5_STEP(MD5_AUX_F, d, a, b, c, 5, 12, 0x4787c62a);
    MD5_STEP(MD5_AUX_F, c, d, a, b, 6, 17, 0xa8304613);
    MD5_STEP(MD5_AUX_F, b, c, d, a, 7, 22, 0xfd469501);
    MD5_STEP(MD5_AUX_F, a, b, c, d, 8, 7, 0x698098d8);
    MD5_STEP(MD5_AUX_F, d, a, b, c, 9, 12, 0x8b44f7af);
    MD5_STEP(MD5_AUX_F, c, d, a, b, 10, 17, 0xffff5bb1);
    MD5_STEP(MD5_AUX_F, b, c, d, a, 11, 22, 0x895cd7be);
    MD5_STEP(MD5_AUX_F, a, b, c, d, 12, 7, 0x6b901122);
    MD5_STEP(MD5_AUX_F, d, a, b, c, 13, 12, 0xfd987193);
    MD5_STEP(MD5_AUX_F, c, d, a, b, 14, 17, 0xa679438e);
    MD5_STEP(MD5_AUX_F, b, c, d, a, 15, 22, 0x49b40821);

    MD5_STEP_G(a, b, c, d, 1, 5, 0xf61e2562);
    MD5_STEP_G(d, a, b, c, 6, 9, 0xc040b340);
    MD5_STEP_G(c, d, a, b, 11, 14, 0x265e5a51);
    MD5_STEP_G(b, c, d, a, 0, 20, 0xe9b6c7aa);
    MD5_STEP_G(a, b, c, d, 5, 5, 0xd62f105d);
    MD5_STEP_G(d, a, b, c, 10, 9, 0x02441453);
    MD5_STEP_G(c, d, a, b, 15, 14, 0xd8a1e681);
    MD5_STEP_G(b, c, d, a, 4, 20, 0xe7d3fbc8);
    MD5_STEP_G(a, b, c, d, 9, 5, 0x21e1cde6);
    MD5_STEP_G(d, a, b, c, 14, 9, 0xc33707d6);
    MD5_STEP_G(c, d, a, b, 3, 14, 0xf4d50d87);
    MD5_STEP_G(b, c, d, a, 8, 20, 0x455a14ed);
    MD5_STEP_G(a, b, c, d, 13, 5, 0xa9e3e905);
    MD5_STEP_G(d, a, b, c, 2, 9, 0xfcefa3f8);
    MD5_STEP_G(c, d, a, b, 7, 14, 0x676f02d9);
    MD5_STEP_G(b, c, d, a, 12, 20, 0x8d2a4c8a);

    MD5_STEP(MD5_AUX_H, a, b, c, d, 5, 4, 0xfffa3942);
    MD5_STEP(MD5_AUX_H, d, a, b, c, 8, 11, 0x8771f681);
    MD5_STEP(MD5_AUX_H, c, d, a, b, 11, 16, 0x6d9d6122);
    MD5_STEP(MD5_AUX_H, b, c, d, a, 14, 23, 0xfde5380c);
    MD5_STEP(MD5_AUX_H, a, b, c, d, 1, 4, 0xa4beea44);
    MD5_STEP(MD5_AUX_H, d, a, b, c, 4, 11, 0x4bdecfa9);
    MD5_STEP(MD5_AUX_H, c, d, a, b, 7, 16, 0xf6bb4b60);
    MD5_STEP(MD5_AUX_H, b, c, d, a, 10, 23, 0xbebfbc70);
    MD5_STEP(MD5_AUX_H, a, b, c, d, 13, 4, 0x289b7ec6);
    MD5_STEP(MD5_AUX_H, d, a, b, c, 0, 11, 0xeaa127fa);
    MD5_STEP(MD5_AUX_H, c, d, a, b, 3, 16, 0xd4ef3085);
    MD5_STEP(MD5_AUX_H, b, c, d, a, 6, 23, 0x04881d05);
    MD5_STEP(MD5_AUX_H, a, b, c, d, 9, 4, 0xd9d4d039);
    MD5_STEP(MD5_AUX_H, d, a, b, c, 12, 11, 0xe6db99e5);
    MD5_STEP(MD5_AUX_H, c, d, a, b, 15, 16, 0x1fa27cf8);
    MD5_STEP(MD5_AUX_H, b, c, d, a, 2, 23, 0xc4ac5665);

    MD5_STEP(MD5_AUX_I, a, b, c, d, 0, 6, 0xf4292244);
    MD5_STEP(MD5_AUX_I, d, a, b, c, 7, 10, 0x432aff97);
    MD5_STEP(MD5_AUX_I, c, d, a, b, 14, 15, 0xab9423a7);
    MD5_STEP(MD5_AUX_I, b, c, d, a, 5, 21, 0xfc93a039);
    MD5_STEP(MD5_AUX_I, a, b, c, d, 12, 6, 0x655b59c3);
    MD5_STEP(MD5_AUX_I, d, a, b, c, 3, 10, 0x8f0ccc92);
    MD5_STEP(MD5_AUX_I, c, d, a, b, 10, 15, 0xffeff47d);
    MD5_STEP(MD5_AUX_I, b, c, d, a, 1, 21, 0x85845dd1);
    MD5_STEP(MD5_AUX_I, a, b, c, d, 8, 6, 0x6fa87e4f);
    MD5_STEP(MD5_AUX_I, d, a, b, c, 15, 10, 0xfe2ce6e0);
    MD5_STEP(MD5_AUX_I, c, d, a, b, 6, 15, 0xa3014314);
    MD5_STEP(MD5_AUX_I, b, c, d, a, 13, 21, 0x4e0811a1);
    MD5_STEP(MD5_AUX_I, a, b, c, d, 4, 6, 0xf7537e82);
    MD5_STEP(MD5_AUX_I, d, a, b, c, 11, 10, 0xbd3af235);
    MD5_STEP(MD5_AUX_I, c, d, a, b, 2, 15, 0x2ad7d2bb);
    MD5_STEP(MD5_AUX_I, b, c, d, a, 9, 21, 0xeb86d391);

    sa += a;
    sb += b;
    sc += c;
    sd += d;
  }
  state[0] = sa;
  state[1] = sb;
  state[2] = sc;
  state[3] = sd;
}

#undef MD5_STEP
#undef MD5_AUX_F
#undef MD5_STEP_G
#undef MD5_AUX_H
#undef MD5_AUX_I

}  // namespace

extern "C" {

void MD5Init(MD5_CTX* context) {
  if (!context) return;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  context->count[0] = 0;
  context->count[1] = 0;
}

void MD5Update(MD5_CTX* context, const unsigned char* input, unsigned int inputLen) {
  if (!context || !input || inputLen == 0) return;
  unsigned int index = (context->count[0] >> 3) & 63;

  uint32_t addedBits = static_cast<uint32_t>(inputLen) << 3;
  context->count[0] += addedBits;
  if (context->count[0] < addedBits) ++context->count[1];
  context->count[1] += static_cast<uint32_t>(inputLen) >> 29;

  unsigned int partLen = 64 - index;
  unsigned int i = 0;
  if (inputLen >= partLen) {
    std::memcpy(context->buffer + index, input, partLen);
    transform(context->state, context->buffer, 1);
    size_t blocks = (inputLen - partLen) / 64;
    if (blocks) transform(context->state, input + partLen, blocks);
    i = partLen + static_cast<unsigned int>(blocks * 64);
    index = 0;
  }
  if (i < inputLen) std::memcpy(context->buffer + index, input + i, inputLen - i);
}

void MD5Final(unsigned char digest[16], MD5_CTX* context) {
  if (!context) return;
  // The octets that updating with the padding (0x80, then zeros up to 56 modulo 64) and
  // with the 8 length octets would add, written straight into the buffer: a short message
  // costs one transform and nothing more.
  unsigned int index = (context->count[0] >> 3) & 63;
  context->buffer[index++] = 0x80;
  if (index > 56) {
    std::memset(context->buffer + index, 0, 64 - index);
    transform(context->state, context->buffer, 1);
    index = 0;
  }
  std::memset(context->buffer + index, 0, 56 - index);
  encodeWord(context->count[0], context->buffer + 56);
  encodeWord(context->count[1], context->buffer + 60);
  transform(context->state, context->buffer, 1);

  if (digest) {
    for (int i = 0; i < 4; ++i) encodeWord(context->state[i], digest + 4 * i);
  }
  std::memset(context, 0, sizeof *context);
}

}  // extern "C"
