#ifndef LUM_CORE_SINGLETONSLOT_H
#define LUM_CORE_SINGLETONSLOT_H

// The creation and unloading of a process-wide instance: made once even when threads
// race for the first call, read without a lock afterwards, and made anew after an unload.

#include <pthread.h>
#include <stddef.h>

#include "util/Atomic.h"

namespace lum {

// make returns the new instance, or null when it cannot be made.
template <typename T>
T* getOrCreate(T* volatile& instance, pthread_mutex_t& lock, T* (*make)()) {
  T* existing = atomic::loadAcquire(&instance);
  if (existing) return existing;
  pthread_mutex_lock(&lock);
  T* created = atomic::loadAcquire(&instance);
  if (!created) {
    // A creation that throws is a failed one: the lock must be given back, and the next
    // call tries again.
    try {
      created = make();
    } catch (...) {
      created = NULL;
    }
    atomic::storeRelease(&instance, created);
  }
  pthread_mutex_unlock(&lock);
  return created;
}

// Only when no other thread can still use the instance.
template <typename T>
void unloadInstance(T* volatile& instance, pthread_mutex_t& lock) {
  pthread_mutex_lock(&lock);
  delete atomic::exchange(&instance, static_cast<T*>(NULL));
  pthread_mutex_unlock(&lock);
}

}  // namespace lum

#endif
