#ifndef LUM_JNI_JNIBOUNDARY_H
#define LUM_JNI_JNIBOUNDARY_H

// The crossing from a native method into the platform service: nothing thrown in C++
// reaches the VM, and a missing service becomes a Java error rather than a made-up value.

#include <jni.h>

#include <cstddef>

#include "lum/Lum.h"

namespace lum {
namespace jni {

// Raises className with message unless an exception is already pending, in which case
// the VM allows no further call and the pending one is what the caller should see.
inline void raise(JNIEnv* env, const char* className, const char* message) {
  if (env->ExceptionCheck()) return;
  jclass type = env->FindClass(className);
  // A failed lookup leaves its own error pending, which is as good a report.
  if (type) env->ThrowNew(type, message);
}

// Runs call(service) on the platform-service instance, fetched anew on every call, and
// returns its result; failure when there is no service or the call threw. call is a
// function object with `Result operator()(Lum&) const`. The instance is only missing
// when its creation failed for want of memory.
template <typename Result, typename Call>
Result callService(JNIEnv* env, Result failure, const Call& call) {
  try {
    if (Lum* service = Lum::getInstance()) return call(*service);
    raise(env, "java/lang/OutOfMemoryError", "[lum] platform service unavailable");
  } catch (...) {
    raise(env, "java/lang/Error", "[lum] platform service failed");
  }
  return failure;
}

// One of the service's reads of a text into a caller's buffer, as a call for callService.
struct ReadText {
  int (Lum::*read)(char* buffer, unsigned int capacity);
  char* buffer;
  unsigned int capacity;
  int operator()(Lum& lum) const { return (lum.*read)(buffer, capacity); }
};

// The service writes at most the capacity; the last byte stays NUL whatever it wrote, so
// the text handed to the VM is always terminated.
template <std::size_t N>
const char* terminated(char (&buffer)[N]) {
  buffer[N - 1] = '\0';
  return buffer;
}

}  // namespace jni
}  // namespace lum

#endif
