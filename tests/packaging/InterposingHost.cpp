// A host that defines two of the library's exported C functions itself, as a program that
// carries another MD5 or UUID implementation does, and exports them (the host's symbols
// come first in every lookup). The library must still reach its own: the digest of "abc"
// is RFC 1321's, the random node and the clock sequence come from the library's random
// source, and neither of the host's functions is ever called.
//   packaging_interposing_host     (exit status 0 when all holds; what failed on stderr)

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "lum/Lum.h"
#include "lum/md5.h"
#include "lum/uuid.h"

namespace {

int hostMd5Inits = 0;
int hostRandomCalls = 0;
constexpr uint8_t kHostPattern = 0xA5;

int failures = 0;

void check(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "FAIL: %s\n", what.c_str());
  ++failures;
}

std::string hex(const uint8_t* p, size_t n) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", p[i]);
    out += two;
  }
  return out;
}

}  // namespace

// Visible: the build hides every symbol by default.
#define HOST_EXPORT __attribute__((visibility("default")))

// Wrong on purpose: a digest started here is not RFC 1321's.
extern "C" HOST_EXPORT void MD5Init(MD5_CTX* context) {
  ++hostMd5Inits;
  std::memset(context, 0, sizeof *context);
}

extern "C" HOST_EXPORT void get_random_info(uint8_t* buf, int len) {
  ++hostRandomCalls;
  if (len > 0) std::memset(buf, kHostPattern, static_cast<size_t>(len));
}

int main() {
  // A fresh working directory: no node file to read, and the one made is ours.
  char dir[] = "/tmp/lum-interpose.XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) {
    std::perror("working directory");
    return 1;
  }

  Lum* lum = Lum::getInstance();
  check(lum != nullptr, "Lum::getInstance()");
  if (!lum) return 1;

  unsigned char abc[] = {'a', 'b', 'c'};
  unsigned char digest[16] = {0};
  lum->digestMD5(abc, 3, digest);
  check(hex(digest, 16) == "900150983cd24fb0d6963f7d28e17f72", "digestMD5(\"abc\") = " + hex(digest, 16));

  uuid_node_t node{};
  get_rand_ieee_node_identifier(&node);
  const uint8_t hostNode[6] = {kHostPattern, kHostPattern, kHostPattern, kHostPattern, kHostPattern, kHostPattern};
  check(std::memcmp(node.nodeID, hostNode, 6) != 0, "random node is the host's pattern " + hex(node.nodeID, 6));
  check((node.nodeID[0] & 0x01) != 0, "random node without its multicast bit: " + hex(node.nodeID, 6));
  uint8_t stored[8] = {0};
  size_t storedSize = 0;
  if (FILE* f = std::fopen("nodeid", "rb")) {
    storedSize = std::fread(stored, 1, sizeof stored, f);
    std::fclose(f);
  }
  check(storedSize == 6 && std::memcmp(stored, node.nodeID, 6) == 0,
        "nodeid holds " + hex(stored, storedSize) + ", not the node " + hex(node.nodeID, 6));

  // The first UUID of the process draws its clock sequence at random; its node is the
  // interface's address or the random node. The low half holds octet 8 lowest, then 9 to 15.
  long long most = 0, least = 0;
  lum->generateUuid(&most, &least);
  uint8_t uuidNode[6];
  for (int i = 0; i < 6; ++i) uuidNode[i] = static_cast<uint8_t>(static_cast<unsigned long long>(least) >> (16 + 8 * i));
  check(std::memcmp(uuidNode, hostNode, 6) != 0, "UUID node is the host's pattern");
  check((least & 0xC000) == 0x8000, "UUID variant bits in " + std::to_string(least & 0xFFFF));

  check(hostMd5Inits == 0, "the library called the host's MD5Init " + std::to_string(hostMd5Inits) + " times");
  check(hostRandomCalls == 0,
        "the library called the host's get_random_info " + std::to_string(hostRandomCalls) + " times");

  unlink("nodeid");
  rmdir(dir);
  if (failures == 0) std::printf("interposing host: the library used its own MD5Init and get_random_info\n");
  return failures == 0 ? 0 : 1;
}
