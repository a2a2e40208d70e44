// Native of javax.sova.util.SUuid: fills a new object with a time-based UUID.

#include <jni.h>

#include <atomic>

#include "jni/JniBoundary.h"

namespace {

// The field IDs, looked up by the first call. Threads racing through the first call
// store the same IDs; init is published only after both, so a reader that sees it set
// sees the IDs too.
std::atomic<int> init{0};
std::atomic<jfieldID> mostSigField{nullptr};
std::atomic<jfieldID> leastSigField{nullptr};

// False with NoSuchFieldError (or OutOfMemoryError) pending.
bool lookUpFields(JNIEnv* env, jobject self) {
  // A local reference, valid for this call only: only the field IDs are kept.
  jclass cls = env->GetObjectClass(self);
  jfieldID most = env->GetFieldID(cls, "mostSig", "J");
  if (!most) return false;
  jfieldID least = env->GetFieldID(cls, "leastSig", "J");
  if (!least) return false;
  mostSigField.store(most, std::memory_order_relaxed);
  leastSigField.store(least, std::memory_order_relaxed);
  init.store(1, std::memory_order_release);
  return true;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_javax_sova_util_SUuid_init0(JNIEnv* env, jobject self) {
  if (init.load(std::memory_order_acquire) == 0 && !lookUpFields(env, self)) return;
  long long mostSig = 0;
  long long leastSig = 0;
  lum::jni::callService(env, 0, [&](Lum& lum) {
    lum.generateUuid(&mostSig, &leastSig);
    return 0;
  });
  if (env->ExceptionCheck()) return;  // no service
  env->SetLongField(self, mostSigField.load(std::memory_order_relaxed), mostSig);
  env->SetLongField(self, leastSigField.load(std::memory_order_relaxed), leastSig);
}

}  // extern "C"
