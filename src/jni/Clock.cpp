// Natives of javax.sova.sys.Clock. The second argument is the class or the object,
// whichever the Java declaration makes it; neither is used.

#include <jni.h>

#include "jni/JniBoundary.h"

namespace {

struct SetTime {
  jlong millis;
  jint operator()(Lum& lum) const { return static_cast<jint>(lum.setTime(millis)); }
};

struct Nanos {
  jlong operator()(Lum& lum) const { return static_cast<jlong>(lum.getNanos()); }
};

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_javax_sova_sys_Clock_setTime0(JNIEnv* env, jobject, jlong millis) {
  const SetTime call = {millis};
  return lum::jni::callService(env, static_cast<jint>(-1), call);
}

JNIEXPORT jlong JNICALL Java_javax_sova_sys_Clock_nanoTicks0(JNIEnv* env, jobject) {
  return lum::jni::callService(env, static_cast<jlong>(0), Nanos());
}

}  // extern "C"
