#ifndef LUM_JNI_JNIBOUNDARY_H
#define LUM_JNI_JNIBOUNDARY_H

// The crossing from a native method into the platform service: nothing thrown in C++
// reaches the VM, and a missing service becomes a Java error rather than a made-up value.

#include <jni.h>

#include <cstddef>

#include "lum/Lum.h"

namespace lum::jni {

// Raises className with message unless an exception is already pending, in which case
// the VM allows no further call and the pending one is what the caller should see.
inline void raise(JNIEnv* env, const char* className, const char* message) noexcept {
  if (env->ExceptionCheck()) return;
  jclass type = env->FindClass(className);
  // A failed lookup leaves its own error pending, which is as good a report.
  if (type) env->ThrowNew(type, message);
}

// Runs body(service) on the platform-service instance, fetched anew on every call. The
// instance is only missing when its creation failed for want of memory.
template <typename Result, typename Body>
Result callService(JNIEnv* env, Result failure, Body&& body) noexcept {
  try {
    if (Lum* service = Lum::getInstance()) return body(*service);
    raise(env, "java/lang/OutOfMemoryError", "[lum] platform service unavailable");
  } catch (...) {
    raise(env, "java/lang/Error", "[lum] platform service failed");
  }
  return failure;
}

// The service writes at most the capacity; the last byte stays NUL whatever it wrote, so
// the text handed to the VM is always terminated.
template <std::size_t N>
const char* terminated(char (&buffer)[N]) {
  buffer[N - 1] = '\0';
  return buffer;
}

}  // namespace lum::jni

#endif
