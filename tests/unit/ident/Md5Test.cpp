/*
 * Checks the MD5 functions against fixed digests and against each other's results. The table tests
 * hash each message through md5Hex, in a single update; the piecewise test takes such a one-call
 * digest as its reference and then drives a context by hand. Each digest needs its own MD5Init,
 * then the updates in message order, then MD5Final.
 */
#include "lum/md5.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Md5TestSupport.h"

namespace {

using lum::test::md5Hex;
using lum::test::patternedMessage;

TEST(Md5Test, Rfc1321TestSuite) {
  struct Case {
    // Becomes a std::string on its way into md5Hex, so a null octet would end the message early;
    // "" is an update of 0 octets.
    const char* message;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(md5Hex(c.message), c.digest);
  }
}

// Around the padding boundary: up to 55 octets the 0x80 octet and the length fit in the
// last block, from 56 on they spill into one more. Digests from an independent tool.
TEST(Md5Test, MessagesAroundThePaddingBoundary) {
  struct Case {
    // 119 and 120 are 64 + 55 and 64 + 56: the same boundary again, once a whole block has been
    // taken in.
    size_t length;
    const char* digest;
  } cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"}, {56, "3b0c8ac703f828b04c6c197006d17218"},
      {57, "652b906d60af96844ebd21b674f35e93"}, {63, "b06521f39153d618550606be297466d5"},
      {64, "014842d480b571495a4a0363793f7367"}, {119, "8a7bd0732ed6a28ce75f6dabc90e1613"},
      {120, "5f61c0ccad4cac44c75ff505e1f1e537"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(md5Hex(std::string(c.length, 'a')), c.digest);
  }
}

TEST(Md5Test, PiecewiseFeedingGivesTheOneCallDigest) {
  const std::vector<unsigned char> message = patternedMessage(1000);
  const std::string whole = md5Hex(message);
  // Sizes around the 64-octet block leave different remainders buffered between calls: with 63,
  // fifteen pieces cover 945 octets and the last has 55.
  for (size_t piece : {1u, 63u, 64u, 65u}) {
    SCOPED_TRACE(piece);
    MD5_CTX ctx;
    MD5Init(&ctx);
    for (size_t at = 0; at < message.size(); at += piece) {
      size_t n = std::min(piece, message.size() - at);
      MD5Update(&ctx, message.data() + at, static_cast<unsigned int>(n));
    }
    unsigned char digest[16];
    MD5Final(digest, &ctx);
    EXPECT_EQ(lum::test::hex(digest, 16), whole);
  }
}

TEST(Md5Test, FinalClearsTheContext) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, reinterpret_cast<const unsigned char*>("abc"), 3);
  unsigned char digest[16];
  MD5Final(digest, &ctx);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&ctx);
  // Compares the object's raw bytes, so a single field left unwiped fails; the digest is checked
  // too, since clearing must not cost the result.
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + sizeof ctx),
            std::vector<unsigned char>(sizeof ctx, 0));
  EXPECT_EQ(lum::test::hex(digest, 16), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
