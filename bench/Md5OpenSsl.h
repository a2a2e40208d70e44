#ifndef LUM_BENCH_MD5OPENSSL_H
#define LUM_BENCH_MD5OPENSSL_H

// OpenSSL's MD5 behind a name of our own: its header and ours both define MD5_CTX, so
// each lives in a file of its own.

#include <cstddef>

void opensslMd5(const unsigned char* data, size_t length, unsigned char digest[16]);

#endif
