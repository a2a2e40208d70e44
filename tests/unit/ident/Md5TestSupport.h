#ifndef LUM_TESTS_IDENT_MD5TESTSUPPORT_H
#define LUM_TESTS_IDENT_MD5TESTSUPPORT_H

#include <cstdio>
#include <string>
#include <vector>

#include "TestText.h"
#include "lum/md5.h"

namespace lum::test {

// The digest of message in one MD5Update call, as lower-case hex.
inline std::string md5Hex(const unsigned char* data, size_t n) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, data, static_cast<unsigned int>(n));
  unsigned char digest[16];
  MD5Final(digest, &ctx);
  return hex(digest, sizeof digest);
}
inline std::string md5Hex(const std::string& s) {
  return md5Hex(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}
inline std::string md5Hex(const std::vector<unsigned char>& v) { return md5Hex(v.data(), v.size()); }

// Octets that differ from block to block, so that a misplaced block changes the digest.
inline std::vector<unsigned char> patternedMessage(size_t n) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 131 + (i >> 6) * 7) & 0xFF);
  return v;
}

}  // namespace lum::test

#endif
