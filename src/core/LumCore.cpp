// The core-service singleton. The concrete class is this build's implementation.

#include "lum/LumCore.h"

#include <pthread.h>
#include <stddef.h>

#include "core/Implementations.h"
#include "core/SingletonSlot.h"

LumCore* volatile LumCore::instance = NULL;

namespace {

// Statically initialised and never destroyed, so it stays usable while exit() runs.
pthread_mutex_t lifecycleMutex = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

LumCore::~LumCore() {}

LumCore* LumCore::getInstance() { return lum::getOrCreate(instance, lifecycleMutex, lum::makeCoreService); }

void LumCore::unload() { lum::unloadInstance(instance, lifecycleMutex); }
