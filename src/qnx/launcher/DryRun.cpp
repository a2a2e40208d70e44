// The dry-run switch, the lookup of main that initialises nothing, and the line that
// replaces main's call.
//
// FindClass and GetStaticMethodID both initialise the class they answer for, so the
// lookup goes through Class.forName(name, false, loader) and reflection instead. Every
// local reference is released where it is made: a class of thousands of methods must not
// fill the launching thread's frame before main.

#include "qnx/launcher/DryRun.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/Compiler.h"

namespace lum {
namespace launch {

namespace {

const char kDryRunVariable[] = "lum_dry_run";
// java.lang.reflect.Modifier.STATIC
const jint kStaticModifier = 0x0008;

class LocalRef {
 public:
  LocalRef(JNIEnv* env, jobject ref) : env_(env), ref_(ref) {}
  ~LocalRef() {
    if (ref_) env_->DeleteLocalRef(ref_);
  }
  jobject get() const { return ref_; }
  jclass asClass() const { return static_cast<jclass>(ref_); }
  jobjectArray asArray() const { return static_cast<jobjectArray>(ref_); }
  jstring asString() const { return static_cast<jstring>(ref_); }
  // Releases the reference held and holds this one.
  void reset(jobject ref) {
    if (ref_) env_->DeleteLocalRef(ref_);
    ref_ = ref;
  }
  // Hands the reference to the caller, who releases it.
  jobject release() {
    jobject ref = ref_;
    ref_ = NULL;
    return ref;
  }

 private:
  JNIEnv* env_;
  jobject ref_;
  LUM_DISALLOW_COPY(LocalRef);
};

// What a call into Java or an array read gives, or null with the exception it raised
// pending: the VM's checks hold that each such call is followed by a look for one.
jobject checked(JNIEnv* env, jobject result) {
  if (!env->ExceptionCheck()) return result;
  if (result) env->DeleteLocalRef(result);
  return NULL;
}

bool isMainName(JNIEnv* env, jstring name) {
  static const jchar kMain[] = {'m', 'a', 'i', 'n'};
  const jsize length = sizeof kMain / sizeof kMain[0];
  if (env->GetStringLength(name) != length) return false;
  jchar units[length];
  env->GetStringRegion(name, 0, length, units);
  return !env->ExceptionCheck() && std::memcmp(units, kMain, sizeof units) == 0;
}

// What reflection needs, looked up once for the whole walk.
struct Reflection {
  jmethodID declaredMethods;
  jmethodID name;
  jmethodID parameterTypes;
  jmethodID returnType;
  jmethodID modifiers;
  jobject stringArray;  // String[].class
  jobject voidType;     // void.class
};

enum Declared { kDeclaresStaticMain, kDeclaresOtherMain, kDeclaresNoMain, kDeclaredFailed };

// Whether cls itself declares main(String[]) returning void, and how.
Declared declaredMain(JNIEnv* env, const Reflection& r, jclass cls) {
  LocalRef methods(env, checked(env, env->CallObjectMethodA(cls, r.declaredMethods, NULL)));
  if (!methods.get()) return kDeclaredFailed;
  const jsize count = env->GetArrayLength(methods.asArray());
  for (jsize i = 0; i < count; ++i) {
    LocalRef method(env, checked(env, env->GetObjectArrayElement(methods.asArray(), i)));
    if (!method.get()) return kDeclaredFailed;
    LocalRef name(env, checked(env, env->CallObjectMethodA(method.get(), r.name, NULL)));
    if (!name.get()) return kDeclaredFailed;
    if (!isMainName(env, name.asString())) {
      if (env->ExceptionCheck()) return kDeclaredFailed;
      continue;
    }
    LocalRef parameters(env, checked(env, env->CallObjectMethodA(method.get(), r.parameterTypes, NULL)));
    if (!parameters.get()) return kDeclaredFailed;
    if (env->GetArrayLength(parameters.asArray()) != 1) continue;
    LocalRef parameter(env, checked(env, env->GetObjectArrayElement(parameters.asArray(), 0)));
    if (!parameter.get()) return kDeclaredFailed;
    if (!env->IsSameObject(parameter.get(), r.stringArray)) continue;
    LocalRef returned(env, checked(env, env->CallObjectMethodA(method.get(), r.returnType, NULL)));
    if (!returned.get()) return kDeclaredFailed;
    if (!env->IsSameObject(returned.get(), r.voidType)) continue;
    const jint modifiers = env->CallIntMethodA(method.get(), r.modifiers, NULL);
    if (env->ExceptionCheck()) return kDeclaredFailed;
    // A class declares one method of a name and descriptor at most.
    return (modifiers & kStaticModifier) ? kDeclaresStaticMain : kDeclaresOtherMain;
  }
  return kDeclaresNoMain;
}

}  // namespace

bool takeDryRunSwitch() {
  if (std::getenv(kDryRunVariable) == NULL) return false;
  // Read on the host's thread before the VM and its threads exist, so nothing reads the
  // environment while it changes.
  unsetenv(kDryRunVariable);
  return true;
}

jclass loadWithoutInitialising(JNIEnv* env, const char* mainClass) {
  // FindClass takes the internal form, in which no class name holds a '.'; forName takes
  // the binary name, in which '.' is the separator, and would find what FindClass refuses.
  if (std::strchr(mainClass, '.')) return NULL;
  LocalRef classClass(env, env->FindClass("java/lang/Class"));
  LocalRef loaderClass(env, env->FindClass("java/lang/ClassLoader"));
  LocalRef stringClass(env, env->FindClass("java/lang/String"));
  if (!classClass.get() || !loaderClass.get() || !stringClass.get()) return NULL;
  jmethodID systemLoader =
      env->GetStaticMethodID(loaderClass.asClass(), "getSystemClassLoader", "()Ljava/lang/ClassLoader;");
  if (!systemLoader) return NULL;
  jmethodID forName = env->GetStaticMethodID(classClass.asClass(), "forName",
                                             "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;");
  if (!forName) return NULL;
  jmethodID replace = env->GetMethodID(stringClass.asClass(), "replace", "(CC)Ljava/lang/String;");
  if (!replace) return NULL;

  // The loader FindClass uses on a thread that no Java method called into.
  LocalRef loader(env, checked(env, env->CallStaticObjectMethodA(loaderClass.asClass(), systemLoader, NULL)));
  if (!loader.get()) return NULL;
  LocalRef internalName(env, env->NewStringUTF(mainClass));
  if (!internalName.get()) return NULL;
  jvalue separators[2];
  separators[0].c = '/';
  separators[1].c = '.';
  LocalRef binaryName(env, checked(env, env->CallObjectMethodA(internalName.get(), replace, separators)));
  if (!binaryName.get()) return NULL;
  jvalue args[3];
  args[0].l = binaryName.get();
  args[1].z = JNI_FALSE;
  args[2].l = loader.get();
  LocalRef cls(env, checked(env, env->CallStaticObjectMethodA(classClass.asClass(), forName, args)));
  if (!cls.get()) return NULL;
  return static_cast<jclass>(cls.release());
}

MainLookup findStaticMain(JNIEnv* env, jclass cls) {
  LocalRef classClass(env, env->FindClass("java/lang/Class"));
  LocalRef methodClass(env, env->FindClass("java/lang/reflect/Method"));
  LocalRef voidClass(env, env->FindClass("java/lang/Void"));
  LocalRef stringArray(env, env->FindClass("[Ljava/lang/String;"));
  if (!classClass.get() || !methodClass.get() || !voidClass.get() || !stringArray.get()) return kMainLookupFailed;
  Reflection r;
  r.declaredMethods = env->GetMethodID(classClass.asClass(), "getDeclaredMethods", "()[Ljava/lang/reflect/Method;");
  r.name = env->GetMethodID(methodClass.asClass(), "getName", "()Ljava/lang/String;");
  r.parameterTypes = env->GetMethodID(methodClass.asClass(), "getParameterTypes", "()[Ljava/lang/Class;");
  r.returnType = env->GetMethodID(methodClass.asClass(), "getReturnType", "()Ljava/lang/Class;");
  r.modifiers = env->GetMethodID(methodClass.asClass(), "getModifiers", "()I");
  jfieldID voidField = env->GetStaticFieldID(voidClass.asClass(), "TYPE", "Ljava/lang/Class;");
  if (!r.declaredMethods || !r.name || !r.parameterTypes || !r.returnType || !r.modifiers || !voidField)
    return kMainLookupFailed;
  LocalRef voidType(env, env->GetStaticObjectField(voidClass.asClass(), voidField));
  if (!voidType.get()) return kMainLookupFailed;
  r.stringArray = stringArray.get();
  r.voidType = voidType.get();

  // As the VM's own lookup: up the superclass chain, where the first declaration of
  // main(String[]) decides. An interface's chain ends at once: its statics are not
  // inherited, and GetSuperclass gives null for it.
  LocalRef superclass(env, NULL);  // cls itself stays the caller's
  for (jclass k = cls; k;) {
    switch (declaredMain(env, r, k)) {
      case kDeclaresStaticMain:
        return kMainFound;
      case kDeclaresOtherMain:
        return kNoStaticMain;
      case kDeclaredFailed:
        return kMainLookupFailed;
      case kDeclaresNoMain:
        break;
    }
    k = env->GetSuperclass(k);
    superclass.reset(k);
  }
  return kNoStaticMain;
}

int reportDryRun(const char* mainClass) {
  std::fputs("lum: dry run: ", stdout);
  for (const char* c = mainClass; *c; ++c) std::putchar(*c == '/' ? '.' : *c);
  std::fputs(".main(String[]) found; not run\n", stdout);
  // Ahead of whatever the VM writes while it shuts down.
  std::fflush(stdout);
  return 0;
}

}  // namespace launch
}  // namespace lum
