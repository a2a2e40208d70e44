// A stand-in for the Java VM library: it exports the invocation entry points, records
// what the launcher hands it, and plays a main class whose behaviour the test chooses.
// Like HotSpot, it initialises a class of the program when FindClass or GetStaticMethodID
// answers for it, or Class.forName is asked to, and not for loading or reflection.
//
// Environment (all optional):
//   FAKEVM_RECORD         file to append the record to (default "fakevm.record")
//   FAKEVM_CREATE_RESULT  result of JNI_CreateJavaVM (default 0)
//   FAKEVM_CLASS          "missing" (FindClass gives null, nothing pending; forName
//                         throws, as it always does), "missing-throws"
//   FAKEVM_MAIN           where main(String[]) is: unset (declared public static, after
//                         decoys that differ in name, parameters or result), "private"
//                         (private static), "inherited" (declared by the superclass
//                         app/Base), "instance" (declared, not static), "shadowed" (an
//                         instance one declared, a static one inherited: not found),
//                         "missing" (no main, nothing pending), "missing-throws" (the
//                         lookup and reflection throw); or how main behaves: "throws",
//                         "exit:N" (calls the exit hook with N)
//   FAKEVM_CLINIT         what initialising the main class does: "throws"
//                         (ExceptionInInitializerError), "exit:N", "thread" (starts a thread
//                         that never ends, so DestroyJavaVM never returns)
//   FAKEVM_METHODS        how many further methods the main class declares (default 0)
//   FAKEVM_DETACH_RESULT  result of DetachCurrentThread (default 0)
//
// The record has one line per fact: "version=", "ignoreUnrecognized=", "nOptions=",
// "option[i]=text", "extraInfo[i]=exitHook|null|other", "createThread=first|other"
// (the process's first thread or another), "stack=N" (the creating thread's stack in
// bytes), "findClass=", "method=" (a static method looked up on a class of the program),
// "forName=NAME initialize=0|1", "declaredMethods=CLASS", "initialise=CLASS", "args=N",
// "arg[i]=text" (as UTF-8), "call=main", "describe", "detach", "destroy",
// "localRefs=LIVE/MOST" (at destruction) and "<call>Thread=creator|other" for main,
// detach and destroy.

#include <jni.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

// The allocation-failure sweep's preloaded allocator, when there is one: the VM's own
// allocations are not the library's, so they are neither counted nor failed.
extern "C" void lum_failalloc_hold(int on) __attribute__((weak));

namespace {

struct VmOwnAllocations {
  VmOwnAllocations() {
    if (lum_failalloc_hold) lum_failalloc_hold(1);
  }
  ~VmOwnAllocations() {
    if (lum_failalloc_hold) lum_failalloc_hold(0);
  }
};

FILE* record() {
  static FILE* out = [] {
    const char* path = std::getenv("FAKEVM_RECORD");
    FILE* f = std::fopen(path ? path : "fakevm.record", "a");
    if (f) setvbuf(f, nullptr, _IOLBF, 0);
    return f;
  }();
  return out;
}

void note(const char* format, ...) {
  FILE* f = record();
  if (!f) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
  std::fputc('\n', f);
}

const char* setting(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool pending = false;
int localRefs = 0;
int maxLocalRefs = 0;
void (*exitHook)(jint) = nullptr;
pthread_t creator;
// A thread of the program's that never ends: destruction waits for it, as a VM's does for
// its last non-daemon thread.
bool endlessThread = false;

// Which thread a call comes on, against the one that created the VM.
void noteThread(const char* call) {
  note("%sThread=%s", call, pthread_equal(pthread_self(), creator) ? "creator" : "other");
}

size_t stackSize() {
  pthread_attr_t attributes;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
  }
  return size;
}

using Units = std::u16string;

// UTF-16 to UTF-8 for the record; '?' for an unpaired surrogate.
std::string utf8(const Units& units) {
  std::string out;
  const size_t length = units.size();
  for (size_t i = 0; i < length; ++i) {
    unsigned cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00u);
    else if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = '?';
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// The VM's modified UTF-8 (NewStringUTF's) to UTF-16.
Units fromModifiedUtf8(const char* text) {
  Units out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
    unsigned c = *p++;
    if (c >= 0xE0 && p[0] && p[1]) {
      c = ((c & 0x0F) << 12) | ((p[0] & 0x3Fu) << 6) | (p[1] & 0x3Fu);
      p += 2;
    } else if (c >= 0xC0 && p[0]) {
      c = ((c & 0x1F) << 6) | (p[0] & 0x3Fu);
      p += 1;
    }
    out += static_cast<char16_t>(c);
  }
  return out;
}

// The VM's heap: object n is objects[n - 1], and no object is ever collected.
enum class Kind { Class, String, Array, Method, Loader, Throwable };
struct Object {
  explicit Object(Kind k) : kind(k) {}
  Kind kind;
  std::string name;              // a class's internal name, a method's name
  Units text;                    // a string's
  std::vector<size_t> elements;  // an array's; a method's parameter types
  size_t super = 0;              // a class's superclass; a method's result type
  int modifiers = 0;             // a method's
  std::vector<size_t> methods;   // a class's, as declared
  bool program = false;          // a class of the program, initialised on demand
  bool initialised = false;
};
std::deque<Object> objects;
std::map<std::string, size_t> classes;
size_t loader = 0;
size_t throwable = 0;

const int kPublic = 0x0001;
const int kPrivate = 0x0002;
const int kStatic = 0x0008;

size_t make(Object o) {
  objects.push_back(std::move(o));
  return objects.size();
}

Object* object(jobject ref, Kind kind) {
  size_t n = reinterpret_cast<size_t>(ref);
  return n >= 1 && n <= objects.size() && objects[n - 1].kind == kind ? &objects[n - 1] : nullptr;
}

size_t handle(jobject ref) { return reinterpret_cast<size_t>(ref); }

// A new local reference to object n (none for 0).
jobject newRef(size_t n) {
  if (!n) return nullptr;
  if (++localRefs > maxLocalRefs) maxLocalRefs = localRefs;
  return reinterpret_cast<jobject>(n);
}

void raise(const char* exception) {
  note("throw=%s", exception);
  pending = true;
}

size_t addClass(const std::string& name, size_t super) {
  Object c(Kind::Class);
  c.name = name;
  c.super = super;
  return classes[name] = make(std::move(c));
}

// The classes of the platform, initialised before the program's.
void bootClasses() {
  size_t base = addClass("java/lang/Object", 0);
  for (const char* name : {"java/lang/String", "java/lang/Class", "java/lang/ClassLoader", "java/lang/reflect/Method",
                           "java/lang/Void", "[Ljava/lang/String;"})
    addClass(name, base);
  addClass("void", 0);
  addClass("int", 0);
  loader = make(Object(Kind::Loader));
  throwable = make(Object(Kind::Throwable));
}

bool isPlatformName(const std::string& name) {
  return name.rfind("java/", 0) == 0 || name.rfind("[", 0) == 0 || name == "void" || name == "int";
}

size_t method(const char* name, std::vector<size_t> parameters, const char* result, int modifiers) {
  Object m(Kind::Method);
  m.name = name;
  m.elements = std::move(parameters);
  m.super = classes.at(result);
  m.modifiers = modifiers;
  return make(std::move(m));
}

// A class of the program: app/Base, or the main class under any other name, made on first
// use with the methods FAKEVM_MAIN and FAKEVM_METHODS give it.
size_t programClass(const std::string& name) {
  auto known = classes.find(name);
  if (known != classes.end()) return known->second;
  const std::string mode = setting("FAKEVM_MAIN");
  const bool base = name == "app/Base";
  const bool mainInBase = mode == "inherited" || mode == "shadowed";
  Object c(Kind::Class);
  c.name = name;
  c.program = true;
  c.super = !base && mainInBase ? programClass("app/Base") : classes.at("java/lang/Object");
  const size_t strings = classes.at("[Ljava/lang/String;");
  const size_t string = classes.at("java/lang/String");
  if (base) {
    if (mainInBase) c.methods.push_back(method("main", {strings}, "void", kPublic | kStatic));
  } else {
    // What a lookup of main by name alone, by parameters alone or without the result
    // would take for it.
    c.methods = {method("mains", {strings}, "void", kPublic | kStatic), method("main", {string}, "void", kPublic | kStatic),
                 method("main", {strings, string}, "void", kPublic | kStatic),
                 method("main", {strings}, "int", kPublic | kStatic)};
    for (int i = 0, n = std::atoi(setting("FAKEVM_METHODS")); i < n; ++i)
      c.methods.push_back(method(("m" + std::to_string(i)).c_str(), {}, "void", kPublic));
    int modifiers = -1;
    if (mode == "private")
      modifiers = kPrivate | kStatic;
    else if (mode == "instance" || mode == "shadowed")
      modifiers = kPublic;
    else if (!mainInBase && mode != "missing" && mode != "missing-throws")
      modifiers = kPublic | kStatic;
    if (modifiers >= 0) c.methods.push_back(method("main", {strings}, "void", modifiers));
  }
  return classes[name] = make(std::move(c));
}

// Runs a class's static initialiser, its superclass's first; false with an exception
// pending when it threw.
bool initialise(size_t n) {
  Object& c = objects[n - 1];
  if (!c.program || c.initialised) return true;
  c.initialised = true;
  if (!initialise(c.super)) return false;
  note("initialise=%s", c.name.c_str());
  if (c.name == "app/Base") return true;
  const std::string clinit = setting("FAKEVM_CLINIT");
  if (clinit == "throws") {
    raise("java/lang/ExceptionInInitializerError");
    return false;
  }
  if (clinit.rfind("exit:", 0) == 0 && exitHook) exitHook(std::atoi(clinit.c_str() + 5));
  if (clinit == "thread") endlessThread = true;
  return true;
}

// As the VM's lookup for GetStaticMethodID: the first main(String[]) returning void up
// the superclass chain decides, found only when it is static.
bool hasStaticMain(size_t cls) {
  for (size_t k = cls; k; k = objects[k - 1].super)
    for (size_t m : objects[k - 1].methods) {
      const Object& o = objects[m - 1];
      if (o.name == "main" && o.elements == std::vector<size_t>{classes.at("[Ljava/lang/String;")} &&
          o.super == classes.at("void"))
        return (o.modifiers & kStatic) != 0;
    }
  return false;
}

enum MethodId : size_t {
  kMain = 1,
  kGetSystemClassLoader,
  kForName,
  kReplace,
  kDeclaredMethods,
  kGetName,
  kParameterTypes,
  kReturnType,
  kModifiers,
};

struct KnownMethod {
  const char* cls;
  const char* name;
  const char* signature;
  bool isStatic;
  MethodId id;
};
const KnownMethod kKnownMethods[] = {
    {"java/lang/ClassLoader", "getSystemClassLoader", "()Ljava/lang/ClassLoader;", true, kGetSystemClassLoader},
    {"java/lang/Class", "forName", "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;", true, kForName},
    {"java/lang/String", "replace", "(CC)Ljava/lang/String;", false, kReplace},
    {"java/lang/Class", "getDeclaredMethods", "()[Ljava/lang/reflect/Method;", false, kDeclaredMethods},
    {"java/lang/reflect/Method", "getName", "()Ljava/lang/String;", false, kGetName},
    {"java/lang/reflect/Method", "getParameterTypes", "()[Ljava/lang/Class;", false, kParameterTypes},
    {"java/lang/reflect/Method", "getReturnType", "()Ljava/lang/Class;", false, kReturnType},
    {"java/lang/reflect/Method", "getModifiers", "()I", false, kModifiers},
};

jmethodID knownMethod(const Object& cls, const char* name, const char* signature, bool isStatic) {
  for (const KnownMethod& k : kKnownMethods)
    if (cls.name == k.cls && std::strcmp(name, k.name) == 0 && std::strcmp(signature, k.signature) == 0 &&
        k.isStatic == isStatic)
      return reinterpret_cast<jmethodID>(static_cast<size_t>(k.id));
  raise("java/lang/NoSuchMethodError");
  return nullptr;
}

size_t methodId(jmethodID id) { return reinterpret_cast<size_t>(id); }

jclass JNICALL FindClass(JNIEnv*, const char* name) {
  VmOwnAllocations own;
  note("findClass=%s", name);
  auto known = classes.find(name);
  if (known != classes.end() && !objects[known->second - 1].program) return static_cast<jclass>(newRef(known->second));
  std::string mode = setting("FAKEVM_CLASS");
  if (mode == "missing") return nullptr;
  // Names in the internal form only, as the VM's.
  if (mode == "missing-throws" || isPlatformName(name) || std::strchr(name, '.')) {
    raise("java/lang/NoClassDefFoundError");
    return nullptr;
  }
  size_t cls = programClass(name);
  return initialise(cls) ? static_cast<jclass>(newRef(cls)) : nullptr;
}

jthrowable JNICALL ExceptionOccurred(JNIEnv*) {
  return pending ? static_cast<jthrowable>(reinterpret_cast<jobject>(throwable)) : nullptr;
}
jboolean JNICALL ExceptionCheck(JNIEnv*) { return pending ? JNI_TRUE : JNI_FALSE; }
void JNICALL ExceptionDescribe(JNIEnv*) {
  VmOwnAllocations own;
  note("describe");
  pending = false;
}
void JNICALL ExceptionClear(JNIEnv*) { pending = false; }

jmethodID JNICALL GetStaticMethodID(JNIEnv*, jclass clazz, const char* name, const char* sig) {
  VmOwnAllocations own;
  Object* cls = object(clazz, Kind::Class);
  if (!cls) {
    raise("java/lang/NullPointerException");
    return nullptr;
  }
  if (!cls->program) return knownMethod(*cls, name, sig, true);
  note("method=%s%s", name, sig);
  // Answering for a class initialises it, whatever the answer.
  if (!initialise(handle(clazz))) return nullptr;
  if (std::strcmp(name, "main") == 0 && std::strcmp(sig, "([Ljava/lang/String;)V") == 0 && hasStaticMain(handle(clazz)))
    return reinterpret_cast<jmethodID>(static_cast<size_t>(kMain));
  // The one refusal without an exception, for the launcher's line of its own.
  if (setting("FAKEVM_MAIN") == std::string("missing")) return nullptr;
  raise("java/lang/NoSuchMethodError");
  return nullptr;
}

jmethodID JNICALL GetMethodID(JNIEnv*, jclass clazz, const char* name, const char* sig) {
  VmOwnAllocations own;
  Object* cls = object(clazz, Kind::Class);
  if (!cls) {
    raise("java/lang/NullPointerException");
    return nullptr;
  }
  if (cls->program && !initialise(handle(clazz))) return nullptr;
  return knownMethod(*cls, name, sig, false);
}

jfieldID JNICALL GetStaticFieldID(JNIEnv*, jclass clazz, const char* name, const char* sig) {
  VmOwnAllocations own;
  Object* cls = object(clazz, Kind::Class);
  if (cls && cls->name == "java/lang/Void" && std::strcmp(name, "TYPE") == 0 &&
      std::strcmp(sig, "Ljava/lang/Class;") == 0)
    return reinterpret_cast<jfieldID>(1);
  if (cls && cls->program && !initialise(handle(clazz))) return nullptr;
  raise("java/lang/NoSuchFieldError");
  return nullptr;
}

jobject JNICALL GetStaticObjectField(JNIEnv*, jclass, jfieldID field) {
  return reinterpret_cast<size_t>(field) == 1 ? newRef(classes.at("void")) : nullptr;
}

jclass JNICALL GetSuperclass(JNIEnv*, jclass clazz) {
  Object* cls = object(clazz, Kind::Class);
  return cls ? static_cast<jclass>(newRef(cls->super)) : nullptr;
}

jboolean JNICALL IsSameObject(JNIEnv*, jobject a, jobject b) { return a == b ? JNI_TRUE : JNI_FALSE; }

jobject JNICALL CallStaticObjectMethodA(JNIEnv*, jclass, jmethodID id, const jvalue* args) {
  VmOwnAllocations own;
  if (methodId(id) == kGetSystemClassLoader) return newRef(loader);
  if (methodId(id) != kForName) {
    raise("java/lang/NoSuchMethodError");
    return nullptr;
  }
  Object* name = object(args[0].l, Kind::String);
  if (!name) {
    raise("java/lang/NullPointerException");
    return nullptr;
  }
  std::string binary = utf8(name->text);
  note("forName=%s initialize=%d", binary.c_str(), args[1].z);
  std::string internal = binary;
  for (char& c : internal)
    if (c == '.') c = '/';
  std::string mode = setting("FAKEVM_CLASS");
  // Binary names only; a missing class is always an exception here.
  if (binary.find('/') != std::string::npos || mode == "missing" || mode == "missing-throws" ||
      (isPlatformName(internal) && !classes.count(internal))) {
    raise("java/lang/ClassNotFoundException");
    return nullptr;
  }
  size_t cls = isPlatformName(internal) ? classes.at(internal) : programClass(internal);
  if (args[1].z && !initialise(cls)) return nullptr;
  return newRef(cls);
}

jobject JNICALL CallObjectMethodA(JNIEnv*, jobject target, jmethodID id, const jvalue* args) {
  VmOwnAllocations own;
  switch (methodId(id)) {
    case kReplace:
      if (Object* s = object(target, Kind::String)) {
        Object copy(Kind::String);
        copy.text = s->text;
        for (char16_t& u : copy.text)
          if (u == args[0].c) u = args[1].c;
        return newRef(make(std::move(copy)));
      }
      break;
    case kDeclaredMethods:
      if (Object* cls = object(target, Kind::Class)) {
        note("declaredMethods=%s", cls->name.c_str());
        // A signature naming a class that cannot be loaded.
        if (cls->program && cls->name != "app/Base" && setting("FAKEVM_MAIN") == std::string("missing-throws")) {
          raise("java/lang/NoClassDefFoundError");
          return nullptr;
        }
        Object array(Kind::Array);
        array.elements = cls->methods;
        return newRef(make(std::move(array)));
      }
      break;
    case kGetName:
      if (Object* m = object(target, Kind::Method)) {
        Object name(Kind::String);
        name.text = fromModifiedUtf8(m->name.c_str());
        return newRef(make(std::move(name)));
      }
      break;
    case kParameterTypes:
      if (Object* m = object(target, Kind::Method)) {
        Object array(Kind::Array);
        array.elements = m->elements;
        return newRef(make(std::move(array)));
      }
      break;
    case kReturnType:
      if (Object* m = object(target, Kind::Method)) return newRef(m->super);
      break;
  }
  raise("java/lang/NoSuchMethodError");
  return nullptr;
}

jint JNICALL CallIntMethodA(JNIEnv*, jobject target, jmethodID id, const jvalue*) {
  if (Object* m = object(target, Kind::Method); m && methodId(id) == kModifiers) return m->modifiers;
  raise("java/lang/NoSuchMethodError");
  return 0;
}

jsize JNICALL GetArrayLength(JNIEnv*, jarray a) {
  Object* array = object(a, Kind::Array);
  return array ? static_cast<jsize>(array->elements.size()) : 0;
}

jobject JNICALL GetObjectArrayElement(JNIEnv*, jobjectArray a, jsize i) {
  Object* array = object(a, Kind::Array);
  if (!array || i < 0 || static_cast<size_t>(i) >= array->elements.size()) {
    raise("java/lang/ArrayIndexOutOfBoundsException");
    return nullptr;
  }
  return newRef(array->elements[static_cast<size_t>(i)]);
}

jsize JNICALL GetStringLength(JNIEnv*, jstring s) {
  Object* string = object(s, Kind::String);
  return string ? static_cast<jsize>(string->text.size()) : 0;
}

void JNICALL GetStringRegion(JNIEnv*, jstring s, jsize start, jsize length, jchar* buffer) {
  Object* string = object(s, Kind::String);
  if (!string || start < 0 || length < 0 || static_cast<size_t>(start) + static_cast<size_t>(length) > string->text.size()) {
    raise("java/lang/StringIndexOutOfBoundsException");
    return;
  }
  std::copy_n(string->text.begin() + start, length, buffer);
}

jstring JNICALL NewStringUTF(JNIEnv*, const char* text) {
  VmOwnAllocations own;
  Object s(Kind::String);
  s.text = fromModifiedUtf8(text);
  return static_cast<jstring>(newRef(make(std::move(s))));
}

jstring JNICALL NewString(JNIEnv*, const jchar* units, jsize length) {
  VmOwnAllocations own;
  Object s(Kind::String);
  s.text.assign(units, units + length);
  return static_cast<jstring>(newRef(make(std::move(s))));
}

jobjectArray JNICALL NewObjectArray(JNIEnv*, jsize length, jclass, jobject initial) {
  VmOwnAllocations own;
  Object array(Kind::Array);
  array.elements.assign(static_cast<size_t>(length), handle(initial));
  return static_cast<jobjectArray>(newRef(make(std::move(array))));
}

void JNICALL SetObjectArrayElement(JNIEnv*, jobjectArray a, jsize i, jobject value) {
  object(a, Kind::Array)->elements.at(static_cast<size_t>(i)) = handle(value);
}

void JNICALL DeleteLocalRef(JNIEnv*, jobject ref) {
  if (ref) --localRefs;
}

void JNICALL CallStaticVoidMethodV(JNIEnv*, jclass, jmethodID, va_list args) {
  VmOwnAllocations own;
  Object* array = object(va_arg(args, jobjectArray), Kind::Array);
  note("call=main");
  noteThread("main");
  note("args=%zu", array->elements.size());
  for (size_t i = 0; i < array->elements.size(); ++i)
    note("arg[%zu]=%s", i, utf8(objects.at(array->elements[i] - 1).text).c_str());
  note("maxLocalRefs=%d", maxLocalRefs);
  std::string mode = setting("FAKEVM_MAIN");
  if (mode == "throws") pending = true;
  if (mode.rfind("exit:", 0) == 0 && exitHook) exitHook(std::atoi(mode.c_str() + 5));
}

jint JNICALL DetachCurrentThread(JavaVM*) {
  VmOwnAllocations own;
  note("detach");
  noteThread("detach");
  return std::atoi(setting("FAKEVM_DETACH_RESULT"));
}

jint JNICALL DestroyJavaVM(JavaVM*) {
  VmOwnAllocations own;
  note("destroy");
  noteThread("destroy");
  note("localRefs=%d/%d", localRefs, maxLocalRefs);
  while (endlessThread) pause();
  return 0;
}

JNINativeInterface_ envFunctions;
JNIInvokeInterface_ vmFunctions;
JNIEnv_ theEnv;
JavaVM_ theVm;

}  // namespace

extern "C" __attribute__((visibility("default"))) jint JNICALL JNI_CreateJavaVM(JavaVM** vm, void** env, void* argsPtr) {
  VmOwnAllocations own;
  auto* args = static_cast<JavaVMInitArgs*>(argsPtr);
  creator = pthread_self();
  bootClasses();
  note("createThread=%s", syscall(SYS_gettid) == getpid() ? "first" : "other");
  note("stack=%zu", stackSize());
  note("version=0x%x", static_cast<unsigned>(args->version));
  note("ignoreUnrecognized=%d", args->ignoreUnrecognized);
  note("nOptions=%d", args->nOptions);
  for (int i = 0; i < args->nOptions; ++i) {
    const JavaVMOption& o = args->options[i];
    note("option[%d]=%s", i, o.optionString ? o.optionString : "(null)");
    if (std::strcmp(o.optionString, "exit") == 0) exitHook = reinterpret_cast<void (*)(jint)>(o.extraInfo);
  }
  // Whether the hook is the library's exit handler is for the test to tell, by symbol.
  void* expected = nullptr;
  if (void* self = dlopen(nullptr, RTLD_NOW)) expected = dlsym(self, "jniExitHandler");
  for (int i = 0; i < args->nOptions; ++i) {
    void* extra = args->options[i].extraInfo;
    if (extra) note("extraInfo[%d]=%s", i, extra == expected ? "exitHook" : "other");
  }

  std::memset(&envFunctions, 0, sizeof envFunctions);
  envFunctions.FindClass = FindClass;
  envFunctions.ExceptionOccurred = ExceptionOccurred;
  envFunctions.ExceptionDescribe = ExceptionDescribe;
  envFunctions.ExceptionClear = ExceptionClear;
  envFunctions.ExceptionCheck = ExceptionCheck;
  envFunctions.GetMethodID = GetMethodID;
  envFunctions.GetStaticFieldID = GetStaticFieldID;
  envFunctions.GetStaticObjectField = GetStaticObjectField;
  envFunctions.GetSuperclass = GetSuperclass;
  envFunctions.IsSameObject = IsSameObject;
  envFunctions.CallStaticObjectMethodA = CallStaticObjectMethodA;
  envFunctions.CallObjectMethodA = CallObjectMethodA;
  envFunctions.CallIntMethodA = CallIntMethodA;
  envFunctions.GetArrayLength = GetArrayLength;
  envFunctions.GetObjectArrayElement = GetObjectArrayElement;
  envFunctions.GetStringLength = GetStringLength;
  envFunctions.GetStringRegion = GetStringRegion;
  envFunctions.NewString = NewString;
  envFunctions.GetStaticMethodID = GetStaticMethodID;
  envFunctions.NewStringUTF = NewStringUTF;
  envFunctions.NewObjectArray = NewObjectArray;
  envFunctions.SetObjectArrayElement = SetObjectArrayElement;
  envFunctions.DeleteLocalRef = DeleteLocalRef;
  envFunctions.CallStaticVoidMethodV = CallStaticVoidMethodV;
  std::memset(&vmFunctions, 0, sizeof vmFunctions);
  vmFunctions.DetachCurrentThread = DetachCurrentThread;
  vmFunctions.DestroyJavaVM = DestroyJavaVM;
  theEnv.functions = &envFunctions;
  theVm.functions = &vmFunctions;

  jint result = std::atoi(setting("FAKEVM_CREATE_RESULT"));
  *vm = &theVm;
  *env = &theEnv;
  return result;
}

#ifndef FAKEVM_WITHOUT_DEFAULT_ARGS
extern "C" __attribute__((visibility("default"))) jint JNICALL JNI_GetDefaultJavaVMInitArgs(void*) {
  VmOwnAllocations own;
  note("getDefaultJavaVMInitArgs");
  return 0;
}
#endif
