#include "kernel/Kernel.h"

#include <atomic>

namespace lum {

// Defined by the one system file of this build.
Kernel* newSystemKernel();

namespace kernel {
namespace {

std::atomic<Kernel*> installed{nullptr};

Kernel& systemKernel() {
  // Created once, never destroyed: VM threads may still call in while exit() runs.
  static Kernel* const system = newSystemKernel();
  return *system;
}

}  // namespace

Kernel& get() {
  Kernel* k = installed.load(std::memory_order_acquire);
  return k ? *k : systemKernel();
}

Kernel* install(Kernel* k) { return installed.exchange(k, std::memory_order_acq_rel); }

}  // namespace kernel
}  // namespace lum
