#ifndef LUM_UTIL_ATOMIC_H
#define LUM_UTIL_ATOMIC_H

// The few atomic operations the library needs, on pointers, int and bool, named once so
// that no caller spells a builtin. GCC 4.4 (the target's compiler) has only the __sync
// builtins, full barriers; newer compilers get the __atomic forms of the same orderings,
// which the thread checker understands. LUM_ATOMIC_SYNC_ONLY forces the __sync forms
// everywhere, as the target compiles them.

namespace lum {
namespace atomic {

#if defined(__ATOMIC_ACQUIRE) && !defined(LUM_ATOMIC_SYNC_ONLY)

template <typename T>
inline T loadAcquire(const volatile T* p) {
  return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

template <typename T>
inline void storeRelease(volatile T* p, T value) {
  __atomic_store_n(p, value, __ATOMIC_RELEASE);
}

template <typename T>
inline T exchange(volatile T* p, T value) {
  return __atomic_exchange_n(p, value, __ATOMIC_ACQ_REL);
}

#else

template <typename T>
inline T loadAcquire(const volatile T* p) {
  T value = *p;
  __sync_synchronize();
  return value;
}

template <typename T>
inline void storeRelease(volatile T* p, T value) {
  __sync_synchronize();
  *p = value;
}

// __sync_lock_test_and_set is only an acquire barrier, and on some targets stores only 1:
// a compare-and-swap loop is a full barrier for every value.
template <typename T>
inline T exchange(volatile T* p, T value) {
  T seen = *p;
  for (;;) {
    T was = __sync_val_compare_and_swap(p, seen, value);
    if (was == seen) return was;
    seen = was;
  }
}

#endif

// Replaces *p by desired where it holds expected; returns what *p held. Full barrier.
template <typename T>
inline T compareAndSwap(volatile T* p, T expected, T desired) {
  return __sync_val_compare_and_swap(p, expected, desired);
}

// Adds delta to *p; returns the value before. Full barrier.
template <typename T>
inline T fetchAdd(volatile T* p, T delta) {
  return __sync_fetch_and_add(p, delta);
}

}  // namespace atomic
}  // namespace lum

#endif
