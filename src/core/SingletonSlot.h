#ifndef LUM_CORE_SINGLETONSLOT_H
#define LUM_CORE_SINGLETONSLOT_H

// The creation and unloading of a process-wide instance: made once even when threads
// race for the first call, read without a lock afterwards, and made anew after an unload.

#include <pthread.h>

#include <atomic>

namespace lum {

template <typename T, typename Make>
T* getOrCreate(std::atomic<T*>& instance, pthread_mutex_t& lock, Make make) {
  T* existing = instance.load(std::memory_order_acquire);
  if (existing) return existing;
  pthread_mutex_lock(&lock);
  T* created = instance.load(std::memory_order_relaxed);
  if (!created) {
    // A creation that throws is a failed one: the lock must be given back, and the next
    // call tries again.
    try {
      created = make();
    } catch (...) {
      created = nullptr;
    }
    instance.store(created, std::memory_order_release);
  }
  pthread_mutex_unlock(&lock);
  return created;
}

// Only when no other thread can still use the instance.
template <typename T>
void unloadInstance(std::atomic<T*>& instance, pthread_mutex_t& lock) {
  pthread_mutex_lock(&lock);
  delete instance.exchange(nullptr, std::memory_order_acq_rel);
  pthread_mutex_unlock(&lock);
}

}  // namespace lum

#endif
