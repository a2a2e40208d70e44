// Natives of javax.sova.sys.Clock. The second argument is the class or the object,
// whichever the Java declaration makes it; neither is used.

#include <jni.h>

#include "jni/JniBoundary.h"

extern "C" {

JNIEXPORT jint JNICALL Java_javax_sova_sys_Clock_setTime0(JNIEnv* env, jobject, jlong millis) {
  return lum::jni::callService(env, jint{-1}, [&](Lum& lum) { return static_cast<jint>(lum.setTime(millis)); });
}

JNIEXPORT jlong JNICALL Java_javax_sova_sys_Clock_nanoTicks0(JNIEnv* env, jobject) {
  return lum::jni::callService(env, jlong{0}, [](Lum& lum) { return static_cast<jlong>(lum.getNanos()); });
}

}  // extern "C"
