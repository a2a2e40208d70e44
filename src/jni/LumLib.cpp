// Natives of com.belmoca.sys.LumLib. The second argument is the class or the object,
// whichever the Java declaration makes it; neither is used.

#include <jni.h>

#include <cstdlib>
#include <cstring>

#include "jni/JniBoundary.h"
#include "jni/JniText.h"

namespace {

// InetAddress.getByName(text), looked up afresh on every call. Null with the exception
// pending when a string, the lookups or getByName itself fail. The text is the
// service's own formatting of an address: ASCII, which modified UTF-8 reads alike.
jobject inetAddress(JNIEnv* env, const char* text) {
  jstring name = env->NewStringUTF(text);
  if (env->ExceptionCheck()) return nullptr;
  jclass type = env->FindClass("java/net/InetAddress");
  if (!type) return nullptr;
  jmethodID getByName = env->GetStaticMethodID(type, "getByName", "(Ljava/lang/String;)Ljava/net/InetAddress;");
  if (!getByName) return nullptr;
  return env->CallStaticObjectMethod(type, getByName, name);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_belmoca_sys_LumLib_traceEvent0(JNIEnv* env, jobject, jint event) {
  return lum::jni::callService(env, jint{-1}, [&](Lum& lum) { return static_cast<jint>(lum.traceEvent(event)); });
}

JNIEXPORT jint JNICALL Java_com_belmoca_sys_LumLib_dumpThreads0(JNIEnv* env, jobject) {
  return lum::jni::callService(env, jint{-1}, [](Lum& lum) { return static_cast<jint>(lum.dumpThreads()); });
}

JNIEXPORT jstring JNICALL Java_com_belmoca_sys_LumLib_getenv0(JNIEnv* env, jobject, jstring name) {
  lum::jni::SystemText text(env, name);
  if (!text) return nullptr;
  // No variable's name holds '='; getenv would match "A=B" against A's value "B=...".
  if (std::strchr(text.get(), '=')) return nullptr;
  const char* value = std::getenv(text.get());
  return value ? lum::jni::newStringFromUtf8(env, value) : nullptr;
}

JNIEXPORT jstring JNICALL Java_com_belmoca_sys_LumLib_getHostModel0(JNIEnv* env, jobject) {
  char model[1024] = {};
  int result = lum::jni::callService(env, -1, [&](Lum& lum) { return lum.getHostModel(model, sizeof model); });
  if (result != 0) return nullptr;
  return lum::jni::newStringFromUtf8(env, lum::jni::terminated(model));
}

JNIEXPORT jobject JNICALL Java_com_belmoca_sys_LumLib_getLocalHost0(JNIEnv* env, jobject) {
  char address[32] = {};
  int result = lum::jni::callService(env, -1, [&](Lum& lum) { return lum.getLocalHost(address, sizeof address); });
  if (result != 0) return nullptr;
  return inetAddress(env, lum::jni::terminated(address));
}

JNIEXPORT jobject JNICALL Java_com_belmoca_sys_LumLib_getLocalHost60(JNIEnv* env, jobject) {
  char address[64] = {};
  int result = lum::jni::callService(env, -1, [&](Lum& lum) { return lum.getLocalHost6(address, sizeof address); });
  if (result != 0) return nullptr;
  return inetAddress(env, lum::jni::terminated(address));
}

}  // extern "C"
