// A C++ consumer of the installed package: the launcher class (so <jni.h> must be found)
// and MD5. Prints the first two octets of the empty message's digest, d41d.
#include <lum/LumLauncher.h>
#include <lum/md5.h>

#include <cstdio>

int main() {
  MD5_CTX c;
  unsigned char d[16];
  MD5Init(&c);
  MD5Final(d, &c);
  std::printf("%02x%02x\n", d[0], d[1]);
  return LumLauncher::getInstance() == nullptr;
}
