// Native of javax.sova.util.SUuid: fills a new object with a time-based UUID.

#include <jni.h>
#include <stddef.h>

#include "jni/JniBoundary.h"
#include "util/Atomic.h"

namespace {

// The field IDs, looked up by the first call. Threads racing through the first call
// store the same IDs; fieldsKnown is published only after both, so a reader that sees it
// set sees the IDs too.
volatile bool fieldsKnown = false;
jfieldID volatile mostSigField = NULL;
jfieldID volatile leastSigField = NULL;

// False with NoSuchFieldError (or OutOfMemoryError) pending.
bool lookUpFields(JNIEnv* env, jobject self) {
  // A local reference, valid for this call only: only the field IDs are kept.
  jclass cls = env->GetObjectClass(self);
  jfieldID most = env->GetFieldID(cls, "mostSig", "J");
  if (!most) return false;
  jfieldID least = env->GetFieldID(cls, "leastSig", "J");
  if (!least) return false;
  lum::atomic::storeRelease(&mostSigField, most);
  lum::atomic::storeRelease(&leastSigField, least);
  lum::atomic::storeRelease(&fieldsKnown, true);
  return true;
}

struct GenerateUuid {
  long long* mostSig;
  long long* leastSig;
  int operator()(Lum& lum) const {
    lum.generateUuid(mostSig, leastSig);
    return 0;
  }
};

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_javax_sova_util_SUuid_init0(JNIEnv* env, jobject self) {
  if (!lum::atomic::loadAcquire(&fieldsKnown) && !lookUpFields(env, self)) return;
  long long mostSig = 0;
  long long leastSig = 0;
  const GenerateUuid call = {&mostSig, &leastSig};
  lum::jni::callService(env, 0, call);
  if (env->ExceptionCheck()) return;  // no service
  env->SetLongField(self, lum::atomic::loadAcquire(&mostSigField), mostSig);
  env->SetLongField(self, lum::atomic::loadAcquire(&leastSigField), leastSig);
}

}  // extern "C"
