// Natives of com.belmoca.lum.util.PlatformUtil. The second argument is the class or the
// object, whichever the Java declaration makes it; neither is used.

#include <jni.h>

#include "jni/JniBoundary.h"
#include "jni/JniText.h"

namespace {

constexpr char kNoHostId[] = "[sys] Unable to obtain host id.";

// The host id cannot be had: Java sees RuntimeException; the returned string is never
// looked at. The string is made first: once the exception is thrown, only the
// exception-safe JNI calls are allowed.
jstring failHostId(JNIEnv* env) {
  jstring empty = env->NewStringUTF("");
  if (env->ExceptionCheck()) return nullptr;
  jclass type = env->FindClass("java/lang/RuntimeException");
  if (!type) return empty;
  env->ThrowNew(type, kNoHostId);
  return empty;
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_belmoca_lum_util_PlatformUtil_ticks0(JNIEnv* env, jobject) {
  return lum::jni::callService(env, jlong{0}, [](Lum& lum) { return static_cast<jlong>(lum.getTickCount()); });
}

JNIEXPORT jint JNICALL Java_com_belmoca_lum_util_PlatformUtil_lockFile0(JNIEnv* env, jobject, jstring path) {
  lum::jni::SystemText text(env, path);
  if (!text) return -1;
  return lum::jni::callService(env, jint{-1}, [&](Lum& lum) { return static_cast<jint>(lum.lockFile(text.get())); });
}

JNIEXPORT jint JNICALL Java_com_belmoca_lum_util_PlatformUtil_unlockFile0(JNIEnv* env, jobject, jstring path,
                                                                          jint descriptor) {
  lum::jni::SystemText text(env, path);
  if (!text) return -1;
  return lum::jni::callService(env, jint{-1},
                               [&](Lum& lum) { return static_cast<jint>(lum.unlockFile(text.get(), descriptor)); });
}

JNIEXPORT jstring JNICALL Java_com_belmoca_lum_util_PlatformUtil_getHostId0(JNIEnv* env, jobject) {
  char id[1024] = {};
  int result = lum::jni::callService(env, -1, [&](Lum& lum) { return lum.getHostId(id, sizeof id); });
  if (env->ExceptionCheck()) return nullptr;  // no service
  if (result != 0) return failHostId(env);
  return lum::jni::newStringFromUtf8(env, lum::jni::terminated(id));
}

}  // extern "C"
