// A stand-in for the Java VM library: it exports the invocation entry points, records
// what the launcher hands it, and plays a main class whose behaviour the test chooses.
//
// Environment (all optional):
//   FAKEVM_RECORD         file to append the record to (default "fakevm.record")
//   FAKEVM_CREATE_RESULT  result of JNI_CreateJavaVM (default 0)
//   FAKEVM_CLASS          "missing" (no class, nothing pending), "missing-throws"
//   FAKEVM_MAIN           "missing", "missing-throws", "throws", "exit:N" (calls the
//                         exit hook with N), or unset (returns normally)
//   FAKEVM_DETACH_RESULT  result of DetachCurrentThread (default 0)
//
// The record has one line per fact: "version=", "ignoreUnrecognized=", "nOptions=",
// "option[i]=text", "extraInfo[i]=exitHook|null|other", "createThread=first|other"
// (the process's first thread or another), "stack=N" (the creating thread's stack in
// bytes), "findClass=", "args=N", "arg[i]=text" (as UTF-8), "call=main", "describe",
// "detach", "destroy", and "<call>Thread=creator|other" for main, detach and destroy.

#include <jni.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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
std::vector<std::string> strings;  // jstring n is index n-1; index 0 is the empty string
int localRefs = 0;
int maxLocalRefs = 0;
void (*exitHook)(jint) = nullptr;
pthread_t creator;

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

// UTF-16 to UTF-8 for the record; '?' for an unpaired surrogate.
std::string utf8(const jchar* units, jsize length) {
  std::string out;
  for (jsize i = 0; i < length; ++i) {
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

struct FakeArray {
  std::vector<int> elements;
};
// Every array lives until the process ends, as the VM's heap would keep it.
std::vector<std::unique_ptr<FakeArray>> arrays;

jobject handle(size_t n) { return reinterpret_cast<jobject>(n); }
size_t index(jobject o) { return reinterpret_cast<size_t>(o); }

void addRef() {
  if (++localRefs > maxLocalRefs) maxLocalRefs = localRefs;
}

jclass JNICALL FindClass(JNIEnv*, const char* name) {
  VmOwnAllocations own;
  note("findClass=%s", name);
  if (std::strcmp(name, "java/lang/String") == 0) return reinterpret_cast<jclass>(2);
  std::string mode = setting("FAKEVM_CLASS");
  if (mode == "missing") return nullptr;
  if (mode == "missing-throws") {
    pending = true;
    return nullptr;
  }
  return reinterpret_cast<jclass>(1);
}

jthrowable JNICALL ExceptionOccurred(JNIEnv*) { return pending ? reinterpret_cast<jthrowable>(9) : nullptr; }
jboolean JNICALL ExceptionCheck(JNIEnv*) { return pending ? JNI_TRUE : JNI_FALSE; }
void JNICALL ExceptionDescribe(JNIEnv*) {
  VmOwnAllocations own;
  note("describe");
  pending = false;
}

jmethodID JNICALL GetStaticMethodID(JNIEnv*, jclass, const char* name, const char* sig) {
  VmOwnAllocations own;
  note("method=%s%s", name, sig);
  std::string mode = setting("FAKEVM_MAIN");
  if (mode == "missing") return nullptr;
  if (mode == "missing-throws") {
    pending = true;
    return nullptr;
  }
  return reinterpret_cast<jmethodID>(1);
}

jstring JNICALL NewStringUTF(JNIEnv*, const char* text) {
  VmOwnAllocations own;
  strings.emplace_back(text);
  addRef();
  return static_cast<jstring>(handle(strings.size()));
}

jstring JNICALL NewString(JNIEnv*, const jchar* units, jsize length) {
  VmOwnAllocations own;
  strings.push_back(utf8(units, length));
  addRef();
  return static_cast<jstring>(handle(strings.size()));
}

jobjectArray JNICALL NewObjectArray(JNIEnv*, jsize length, jclass, jobject initial) {
  VmOwnAllocations own;
  auto* array = arrays.emplace_back(std::make_unique<FakeArray>()).get();
  array->elements.assign(static_cast<size_t>(length), static_cast<int>(index(initial)));
  addRef();
  return reinterpret_cast<jobjectArray>(array);
}

void JNICALL SetObjectArrayElement(JNIEnv*, jobjectArray a, jsize i, jobject value) {
  reinterpret_cast<FakeArray*>(a)->elements.at(static_cast<size_t>(i)) = static_cast<int>(index(value));
}

void JNICALL DeleteLocalRef(JNIEnv*, jobject) { --localRefs; }

void JNICALL CallStaticVoidMethodV(JNIEnv*, jclass, jmethodID, va_list args) {
  VmOwnAllocations own;
  auto* array = reinterpret_cast<FakeArray*>(va_arg(args, jobjectArray));
  note("call=main");
  noteThread("main");
  note("args=%zu", array->elements.size());
  for (size_t i = 0; i < array->elements.size(); ++i)
    note("arg[%zu]=%s", i, strings.at(static_cast<size_t>(array->elements[i]) - 1).c_str());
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
  envFunctions.ExceptionCheck = ExceptionCheck;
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
