// Our MD5 against OpenSSL's, an independent implementation, over random messages.

#include <openssl/evp.h>

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Md5OpenSslContext.h"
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

// A message past 2^32 bits: both contexts start with the count just below the carry into
// its high word (as after 512 MiB less a few blocks) and take the same octets in the same
// pieces; the length octets of the padding then need the carry.
TEST(Md5OpenSslTest, BitCountCarriesIntoTheHighWord) {
  struct Case {
    uint32_t low, high;  // bits already counted; a whole number of blocks
    std::vector<unsigned> pieces;
  } cases[] = {
      {0xFFFFFE00u, 0, {1000}},
      {0xFFFFFE00u, 0, {63, 1, 64, 65, 1, 500}},
      {0xFFFFFFFFu - 511, 7, {64, 64}},  // into a high word already set
      {0xFFFFFC00u, 0, {2000, 3}},
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.high << ":" << c.low);
    lum::test::OpensslMd5 theirs(c.low, c.high);
    MD5_CTX ours;
    MD5Init(&ours);
    ours.count[0] = c.low;
    ours.count[1] = c.high;
    for (unsigned n : c.pieces) {
      std::vector<unsigned char> piece(n);
      for (unsigned char& o : piece) o = static_cast<unsigned char>(rng());
      MD5Update(&ours, piece.data(), n);
      theirs.update(piece.data(), n);
    }
    unsigned char ourDigest[16];
    MD5Final(ourDigest, &ours);
    EXPECT_EQ(lum::test::hex(ourDigest, 16), theirs.finalHex());
  }
}

}  // namespace
