// OpenSSL 3 deprecates the low-level MD5 calls; they are the peer of our three-call
// interface (EVP would add a context allocation and a method lookup to every digest).
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/md5.h>

#include "Md5OpenSsl.h"

void opensslMd5(const unsigned char* data, size_t length, unsigned char digest[16]) {
  MD5_CTX context;
  MD5_Init(&context);
  MD5_Update(&context, data, length);
  MD5_Final(digest, &context);
}
