// Natives of com.belmoca.lum.util.PlatformUtil. The second argument is the class or the
// object, whichever the Java declaration makes it; neither is used.

#include <jni.h>
#include <stddef.h>

#include "jni/JniBoundary.h"
#include "jni/JniText.h"

namespace {

const char kNoHostId[] = "[sys] Unable to obtain host id.";

// The host id cannot be had: Java sees RuntimeException; the returned string is never
// looked at. The string is made first: once the exception is thrown, only the
// exception-safe JNI calls are allowed.
jstring failHostId(JNIEnv* env) {
  jstring empty = env->NewStringUTF("");
  if (env->ExceptionCheck()) return NULL;
  jclass type = env->FindClass("java/lang/RuntimeException");
  if (!type) return empty;
  env->ThrowNew(type, kNoHostId);
  return empty;
}

struct Ticks {
  jlong operator()(Lum& lum) const { return static_cast<jlong>(lum.getTickCount()); }
};

struct LockFile {
  const char* path;
  jint operator()(Lum& lum) const { return static_cast<jint>(lum.lockFile(path)); }
};

struct UnlockFile {
  const char* path;
  jint descriptor;
  jint operator()(Lum& lum) const { return static_cast<jint>(lum.unlockFile(path, descriptor)); }
};

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_belmoca_lum_util_PlatformUtil_ticks0(JNIEnv* env, jobject) {
  return lum::jni::callService(env, static_cast<jlong>(0), Ticks());
}

JNIEXPORT jint JNICALL Java_com_belmoca_lum_util_PlatformUtil_lockFile0(JNIEnv* env, jobject, jstring path) {
  lum::jni::SystemText text(env, path);
  if (!text.get()) return -1;
  const LockFile call = {text.get()};
  return lum::jni::callService(env, static_cast<jint>(-1), call);
}

JNIEXPORT jint JNICALL Java_com_belmoca_lum_util_PlatformUtil_unlockFile0(JNIEnv* env, jobject, jstring path,
                                                                          jint descriptor) {
  lum::jni::SystemText text(env, path);
  if (!text.get()) return -1;
  const UnlockFile call = {text.get(), descriptor};
  return lum::jni::callService(env, static_cast<jint>(-1), call);
}

JNIEXPORT jstring JNICALL Java_com_belmoca_lum_util_PlatformUtil_getHostId0(JNIEnv* env, jobject) {
  char id[1024] = {0};
  const lum::jni::ReadText call = {&Lum::getHostId, id, sizeof id};
  int result = lum::jni::callService(env, -1, call);
  if (env->ExceptionCheck()) return NULL;  // no service
  if (result != 0) return failHostId(env);
  return lum::jni::newStringFromUtf8(env, lum::jni::terminated(id));
}

}  // extern "C"
