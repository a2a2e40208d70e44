// Natives of com.belmoca.sys.LumLib. The second argument is the class or the object,
// whichever the Java declaration makes it; neither is used.

#include <jni.h>
#include <stddef.h>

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
  if (env->ExceptionCheck()) return NULL;
  jclass type = env->FindClass("java/net/InetAddress");
  if (!type) return NULL;
  jmethodID getByName = env->GetStaticMethodID(type, "getByName", "(Ljava/lang/String;)Ljava/net/InetAddress;");
  if (!getByName) return NULL;
  return env->CallStaticObjectMethod(type, getByName, name);
}

struct Trace {
  jint event;
  jint operator()(Lum& lum) const { return static_cast<jint>(lum.traceEvent(event)); }
};

struct DumpThreads {
  jint operator()(Lum& lum) const { return static_cast<jint>(lum.dumpThreads()); }
};

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_belmoca_sys_LumLib_traceEvent0(JNIEnv* env, jobject, jint event) {
  const Trace call = {event};
  return lum::jni::callService(env, static_cast<jint>(-1), call);
}

JNIEXPORT jint JNICALL Java_com_belmoca_sys_LumLib_dumpThreads0(JNIEnv* env, jobject) {
  return lum::jni::callService(env, static_cast<jint>(-1), DumpThreads());
}

JNIEXPORT jstring JNICALL Java_com_belmoca_sys_LumLib_getenv0(JNIEnv* env, jobject, jstring name) {
  lum::jni::SystemText text(env, name);
  if (!text.get()) return NULL;
  // No variable's name holds '='; getenv would match "A=B" against A's value "B=...".
  if (std::strchr(text.get(), '=')) return NULL;
  const char* value = std::getenv(text.get());
  return value ? lum::jni::newStringFromUtf8(env, value) : NULL;
}

JNIEXPORT jstring JNICALL Java_com_belmoca_sys_LumLib_getHostModel0(JNIEnv* env, jobject) {
  char model[1024] = {0};
  const lum::jni::ReadText call = {&Lum::getHostModel, model, sizeof model};
  if (lum::jni::callService(env, -1, call) != 0) return NULL;
  return lum::jni::newStringFromUtf8(env, lum::jni::terminated(model));
}

JNIEXPORT jobject JNICALL Java_com_belmoca_sys_LumLib_getLocalHost0(JNIEnv* env, jobject) {
  char address[32] = {0};
  const lum::jni::ReadText call = {&Lum::getLocalHost, address, sizeof address};
  if (lum::jni::callService(env, -1, call) != 0) return NULL;
  return inetAddress(env, lum::jni::terminated(address));
}

JNIEXPORT jobject JNICALL Java_com_belmoca_sys_LumLib_getLocalHost60(JNIEnv* env, jobject) {
  char address[64] = {0};
  const lum::jni::ReadText call = {&Lum::getLocalHost6, address, sizeof address};
  if (lum::jni::callService(env, -1, call) != 0) return NULL;
  return inetAddress(env, lum::jni::terminated(address));
}

}  // extern "C"
