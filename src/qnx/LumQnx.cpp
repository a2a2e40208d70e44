#include "lum/LumQnx.h"

#include <new>

#include "core/Implementations.h"

// No exception crosses the interface: a failed creation is a null result.
Lum* lum::makePlatformService() { return new (std::nothrow) LumQnx; }

LumQnx::LumQnx()
    : core(LumCore::getInstance()),
      lastCycles(0),
      elapsedCycles(~static_cast<uint64_t>(0)),
      cyclesPerMilli(0),
      cyclesPerMicro(0),
      milliReciprocal(0),
      microReciprocal(0) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&clockMutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

LumQnx::~LumQnx() {
  // A clock read still running on another thread finishes before the mutex goes.
  pthread_mutex_lock(&clockMutex);
  pthread_mutex_unlock(&clockMutex);
  pthread_mutex_destroy(&clockMutex);
}

void LumQnx::getSovaHome(char* buffer, unsigned int capacity) { core->getSovaHome(buffer, capacity); }

void LumQnx::printLastError() { core->printLastError(); }
