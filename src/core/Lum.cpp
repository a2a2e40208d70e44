// The platform-service singleton. The concrete class is this build's implementation.

#include "lum/Lum.h"

#include "core/Implementations.h"
#include "core/SingletonSlot.h"
#include "lum/LumCore.h"

std::atomic<Lum*> Lum::instance{nullptr};

namespace {

// Statically initialised and never destroyed, so it stays usable while exit() runs.
pthread_mutex_t lifecycleMutex = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

Lum::~Lum() = default;

Lum* Lum::getInstance() {
  return lum::getOrCreate(instance, lifecycleMutex, []() -> Lum* {
    // The new object takes its core from LumCore; without one it could not forward.
    if (!LumCore::getInstance()) return nullptr;
    return lum::makePlatformService();
  });
}

void Lum::unload() { lum::unloadInstance(instance, lifecycleMutex); }
