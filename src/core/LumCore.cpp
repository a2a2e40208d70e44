// The core-service singleton. The concrete class is this build's implementation.

#include "lum/LumCore.h"

#include <new>

#include "core/SingletonSlot.h"

std::atomic<LumCore*> LumCore::instance{nullptr};

namespace {

// Statically initialised and never destroyed, so it stays usable while exit() runs.
pthread_mutex_t lifecycleMutex = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

LumCore::~LumCore() = default;

LumCore* LumCore::getInstance() {
  // No exception crosses the interface: a failed creation is a null result.
  return lum::getOrCreate(instance, lifecycleMutex, [] { return static_cast<LumCore*>(new (std::nothrow) LumCoreQnx); });
}

void LumCore::unload() { lum::unloadInstance(instance, lifecycleMutex); }
