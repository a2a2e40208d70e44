#include "Md5OpenSslContext.h"

// The MD5_* calls are deprecated in OpenSSL 3, but they are the only ones that expose
// the bit count.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include "TestText.h"

namespace lum::test {

struct OpensslMd5::Context {
  MD5_CTX ctx;
};

OpensslMd5::OpensslMd5(uint32_t low, uint32_t high) : context_(new Context) {
  MD5_Init(&context_->ctx);
  context_->ctx.Nl = low;
  context_->ctx.Nh = high;
}

OpensslMd5::~OpensslMd5() = default;

void OpensslMd5::update(const unsigned char* data, size_t n) { MD5_Update(&context_->ctx, data, n); }

std::string OpensslMd5::finalHex() {
  unsigned char digest[MD5_DIGEST_LENGTH];
  MD5_Final(digest, &context_->ctx);
  return hex(digest, sizeof digest);
}

}  // namespace lum::test
