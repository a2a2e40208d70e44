// The platform-service singleton. The concrete class is this build's implementation.

#include "lum/Lum.h"

#include <pthread.h>
#include <stddef.h>

#include "core/Implementations.h"
#include "core/SingletonSlot.h"
#include "lum/LumCore.h"

Lum* volatile Lum::instance = NULL;

namespace {

// Statically initialised and never destroyed, so it stays usable while exit() runs.
pthread_mutex_t lifecycleMutex = PTHREAD_MUTEX_INITIALIZER;

// The new object takes its core from LumCore; without one it could not forward.
Lum* makeWithCore() {
  if (!LumCore::getInstance()) return NULL;
  return lum::makePlatformService();
}

}  // namespace

Lum::~Lum() {}

Lum* Lum::getInstance() { return lum::getOrCreate(instance, lifecycleMutex, makeWithCore); }

void Lum::unload() { lum::unloadInstance(instance, lifecycleMutex); }
