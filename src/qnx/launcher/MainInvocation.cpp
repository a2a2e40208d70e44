// Running main(String[]) on the VM's main thread, then detaching and destroying the VM.

#include <cstdio>

#include "jni/JniText.h"
#include "qnx/launcher/DryRun.h"
#include "qnx/launcher/LaunchTables.h"
#include "qnx/launcher/LumLauncherQnx.h"

using namespace lum::launch;

namespace {

// Describes (and clears) a pending exception; true when there was one.
bool describePending() {
  if (!env->ExceptionOccurred()) return false;
  env->ExceptionDescribe();
  return true;
}

}  // namespace

int LumLauncherQnx::invokeLUM(const char* mainClass, LumCallback /*callback*/) {
  if (debug) std::printf("lum>   Find main class...%s\n", mainClass);
  // A dry run runs nothing of the program, not even its static initialisers, which
  // FindClass and GetStaticMethodID would run.
  jclass cls = dryRun ? loadWithoutInitialising(env, mainClass) : env->FindClass(mainClass);
  if (!cls) {
    if (!describePending()) std::printf("Error: Can't find main class \"%s\"\n", mainClass);
    return -1;
  }

  if (debug) std::printf("lum>   Find main method...\n");
  jmethodID mainMethod = NULL;
  if (dryRun) {
    if (findStaticMain(env, cls) == kMainFound) return reportDryRun(mainClass);
  } else {
    mainMethod = env->GetStaticMethodID(cls, "main", "([Ljava/lang/String;)V");
  }
  if (!mainMethod) {
    if (!describePending()) std::printf("Error: Can't find main method in class \"%s\"\n", mainClass);
    return -1;
  }

  jclass stringClass = env->FindClass("java/lang/String");
  jstring empty = stringClass ? env->NewStringUTF("") : NULL;
  jobjectArray array = empty ? env->NewObjectArray(javaArgCount, stringClass, empty) : NULL;
  if (!array) {
    if (!describePending()) std::printf("Error: Can't create the arguments of main\n");
    return -1;
  }

  if (debug) {
    std::printf("lum>   Build java arguments...\n");
    if (javaArgCount > 0) std::printf("lum>     java arguments:\n");
  }
  for (int i = 0; i < javaArgCount; ++i) {
    if (debug) std::printf("lum>     javaArgument[%d] = \"%s\"\n", i, javaArgs[i]);
    // The command line's bytes, not the VM's modified UTF-8.
    jstring arg = lum::jni::newStringFromUtf8(env, javaArgs[i]);
    if (!arg) {
      describePending();
      return -1;
    }
    env->SetObjectArrayElement(array, i, arg);
    if (describePending()) return -1;
    // The array holds it now; one local reference per argument would exhaust the frame.
    env->DeleteLocalRef(arg);
  }

  if (debug) std::printf("lum>   Launching main method...\n");
  std::fflush(stdout);
  env->CallStaticVoidMethod(cls, mainMethod, array);
  return describePending() ? -1 : 0;
}

// Once only: a detach the VM refused is not asked again. It refuses when the thread cannot
// leave (Java frames still on its stack), and nothing here can change that.
int LumLauncherQnx::detachVmThread() {
  if (debug) std::printf("lum>   Detach thread...\n");
  if (vm->DetachCurrentThread() != 0) {
    std::printf("Error:  Could not detach main thread\n");
    return -1;
  }
  return 0;
}

int LumLauncherQnx::cleanup() {
  if (detachVmThread() < 0) return -1;
  if (debug) std::printf("lum>   Destroy VM...\n");
  vm->DestroyJavaVM();
  if (debug) std::printf("lum>   VM Destroyed...\n");
  return 0;
}
