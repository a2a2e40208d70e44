#ifndef LUM_TESTS_IDENT_MD5OPENSSLCONTEXT_H
#define LUM_TESTS_IDENT_MD5OPENSSLCONTEXT_H

// OpenSSL's MD5 through its own context, which a test can start at any bit count. Its
// header names its context MD5_CTX as ours does, so it stays in a file of its own.

#include <cstdint>
#include <memory>
#include <string>

namespace lum::test {

class OpensslMd5 {
 public:
  // As after MD5_Init, with the bit count set to high:low (a whole number of blocks).
  OpensslMd5(uint32_t low, uint32_t high);
  ~OpensslMd5();
  OpensslMd5(const OpensslMd5&) = delete;
  OpensslMd5& operator=(const OpensslMd5&) = delete;

  void update(const unsigned char* data, size_t n);
  std::string finalHex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace lum::test

#endif
