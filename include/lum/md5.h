#ifndef LUM_MD5_H
#define LUM_MD5_H

#include <stdint.h>

#include "lum/export.h"

// The context of RFC 1321's reference interface.
typedef struct {
  uint32_t state[4];     // A, B, C, D
  uint32_t count[2];     // message bits modulo 2^64, low word first
  unsigned char buffer[64];
} MD5_CTX;

#ifdef __cplusplus
extern "C" {
#endif

LUM_API void MD5Init(MD5_CTX* context);
LUM_API void MD5Update(MD5_CTX* context, const unsigned char* input, unsigned int inputLen);
// Writes the 16-octet digest and clears the context.
LUM_API void MD5Final(unsigned char digest[16], MD5_CTX* context);

#ifdef __cplusplus
}
#endif

#endif
