#include "kernel/Kernel.h"

#include <stddef.h>

#include "util/Atomic.h"

namespace lum {

// Defined by the one system file of this build.
Kernel* newSystemKernel();

namespace kernel {
namespace {

Kernel* volatile installed = NULL;

Kernel& systemKernel() {
  // Created once, never destroyed: VM threads may still call in while exit() runs.
  static Kernel* const system = newSystemKernel();
  return *system;
}

}  // namespace

Kernel& get() {
  Kernel* k = atomic::loadAcquire(&installed);
  return k ? *k : systemKernel();
}

Kernel* install(Kernel* k) { return atomic::exchange(&installed, k); }

}  // namespace kernel
}  // namespace lum
