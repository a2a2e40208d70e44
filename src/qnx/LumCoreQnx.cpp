#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/Implementations.h"
#include "lum/LumCore.h"
#include "util/DevicePaths.h"

LumCore* lum::makeCoreService() { return new (std::nothrow) LumCoreQnx; }

LumCoreQnx::~LumCoreQnx() {}

void LumCoreQnx::getSovaHome(char* buffer, unsigned int capacity) {
  if (!buffer) return;
  // strncpy semantics are the interface: NUL padding up to the capacity, and a capacity
  // shorter than the home gets the cut text unterminated.
  std::strncpy(buffer, lum::device::kHome, capacity);
}

void LumCoreQnx::printLastError() {
  const int error = errno;
  if (error == 0) return;
  std::fprintf(stderr, "ERROR: [%d] %s\n", error, std::strerror(error));
  // The caller may still want it; the write may have replaced it.
  errno = error;
}
