// The core-service singleton. The concrete class is this build's implementation.

#include "lum/LumCore.h"

#include <pthread.h>

#include <new>

std::atomic<LumCore*> LumCore::instance{nullptr};

namespace {

// Statically initialised and never destroyed, so it stays usable while exit() runs.
pthread_mutex_t lifecycleMutex = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

LumCore::~LumCore() = default;

LumCore* LumCore::getInstance() {
  LumCore* existing = instance.load(std::memory_order_acquire);
  if (existing) return existing;

  pthread_mutex_lock(&lifecycleMutex);
  LumCore* created = instance.load(std::memory_order_relaxed);
  if (!created) {
    // No exception crosses the interface: a failed creation is a null result.
    created = new (std::nothrow) LumCoreQnx;
    instance.store(created, std::memory_order_release);
  }
  pthread_mutex_unlock(&lifecycleMutex);
  return created;
}

void LumCore::unload() {
  pthread_mutex_lock(&lifecycleMutex);
  LumCore* existing = instance.exchange(nullptr, std::memory_order_acq_rel);
  delete existing;
  pthread_mutex_unlock(&lifecycleMutex);
}
