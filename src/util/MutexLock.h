#ifndef LUM_UTIL_MUTEXLOCK_H
#define LUM_UTIL_MUTEXLOCK_H

// Holds a POSIX mutex for the life of the scope. The library's locks are statically
// initialised pthread mutexes rather than std::mutex: they are never destroyed, so a VM
// thread still calling in while exit() runs finds them intact.

#include <pthread.h>

#include "util/Compiler.h"

namespace lum {

class MutexLock {
 public:
  explicit MutexLock(pthread_mutex_t& m) : m_(m) { pthread_mutex_lock(&m_); }
  ~MutexLock() { pthread_mutex_unlock(&m_); }

 private:
  pthread_mutex_t& m_;
  LUM_DISALLOW_COPY(MutexLock);
};

}  // namespace lum

#endif
