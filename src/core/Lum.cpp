// The platform-service singleton. The concrete class is this build's implementation.

#include "lum/Lum.h"

#include <pthread.h>

#include "lum/LumCore.h"
#include "lum/LumQnx.h"

std::atomic<Lum*> Lum::instance{nullptr};

namespace {

// Statically initialised and never destroyed, so it stays usable while exit() runs.
pthread_mutex_t lifecycleMutex = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

Lum::~Lum() = default;

Lum* Lum::getInstance() {
  Lum* existing = instance.load(std::memory_order_acquire);
  if (existing) return existing;

  pthread_mutex_lock(&lifecycleMutex);
  Lum* created = instance.load(std::memory_order_relaxed);
  if (!created) {
    // The new object takes its core from LumCore; without one it could not forward.
    if (LumCore::getInstance()) {
      try {
        created = new LumQnx;
      } catch (...) {
        // No exception crosses the interface: a failed creation is a null result.
        created = nullptr;
      }
    }
    instance.store(created, std::memory_order_release);
  }
  pthread_mutex_unlock(&lifecycleMutex);
  return created;
}

void Lum::unload() {
  pthread_mutex_lock(&lifecycleMutex);
  Lum* existing = instance.exchange(nullptr, std::memory_order_acq_rel);
  delete existing;
  pthread_mutex_unlock(&lifecycleMutex);
}
