// Our MD5 against OpenSSL's, an independent implementation, over random messages.

#include <openssl/evp.h>

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Md5TestSupport.h"

namespace {

std::string opensslMd5Hex(const std::vector<unsigned char>& message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(message.data(), message.size(), digest, &size, EVP_md5(), nullptr) != 1) return "";
  return lum::test::hex(digest, size);
}

TEST(Md5OpenSslTest, RandomMessagesFedInRandomPieces) {
  std::mt19937 rng(20240501);
  for (int round = 0; round < 300; ++round) {
    size_t length = round < 200 ? static_cast<size_t>(round) : rng() % 100000;
    std::vector<unsigned char> message(length);
    for (unsigned char& c : message) c = static_cast<unsigned char>(rng());

    MD5_CTX ctx;
    MD5Init(&ctx);
    for (size_t at = 0; at < length;) {
      size_t n = std::min<size_t>(1 + rng() % 200, length - at);
      MD5Update(&ctx, message.data() + at, static_cast<unsigned int>(n));
      at += n;
    }
    unsigned char digest[16];
    MD5Final(digest, &ctx);

    SCOPED_TRACE(length);
    ASSERT_EQ(lum::test::hex(digest, 16), opensslMd5Hex(message));
    ASSERT_EQ(lum::test::md5Hex(message), opensslMd5Hex(message));
  }
}

}  // namespace
