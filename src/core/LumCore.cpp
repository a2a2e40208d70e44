// The core-service singleton. The concrete class is this build's implementation.

#include "lum/LumCore.h"

#include "core/Implementations.h"
#include "core/SingletonSlot.h"

std::atomic<LumCore*> LumCore::instance{nullptr};

namespace {

// Statically initialised and never destroyed, so it stays usable while exit() runs.
pthread_mutex_t lifecycleMutex = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

LumCore::~LumCore() = default;

LumCore* LumCore::getInstance() {
  return lum::getOrCreate(instance, lifecycleMutex, [] { return lum::makeCoreService(); });
}

void LumCore::unload() { lum::unloadInstance(instance, lifecycleMutex); }
