#include "lum/LumLauncher.h"

#include <stddef.h>

#include <cstdio>

#include "core/Implementations.h"
#include "util/Compiler.h"
#include "util/Port.h"

#if LUM_HAVE_FORCED_UNWIND
#include <cxxabi.h>
#endif

LumLauncher* LumLauncher::instance = NULL;

LumLauncher::~LumLauncher() {}

// Not guarded: the host calls the entry once, from one thread.
LumLauncher* LumLauncher::getInstance() {
  if (!instance) instance = lum::makeLauncher();
  return instance;
}

void LumLauncher::unload() {
  delete instance;
  instance = NULL;
}

LUM_NO_SANITIZE_NULL int LumLauncher::lum(const char* mainClass, int argc, char** argv) {
  // The steps let no exception out; should one still come, the host gets a refusal, not
  // an unwinding through its C frames.
  try {
    return lum(mainClass, argc, argv, NULL);
#if LUM_HAVE_FORCED_UNWIND
  } catch (abi::__forced_unwind&) {
    throw;  // a cancelled thread must unwind on
#endif
  } catch (...) {
    std::printf("Error: The launch failed unexpectedly\n");
    return -1;
  }
}

void LumLauncher::doCallback(JNIEnv* env, jclass cls, LumCallback callback) {
  jfieldID field = env->GetStaticFieldID(cls, "launchedClass", "Ljava/lang/Class;");
  if (!field) {
    std::printf("Error: cannot find launchedClass field\n");
    return;
  }
  jobject launched = env->GetStaticObjectField(cls, field);
  if (!launched) {
    std::printf("Error: cannot retrieve launched class reference\n");
    return;
  }
  callback(env, static_cast<jclass>(launched));
}

extern "C" int launchLum(const char* mainClass, int argc, char** argv) {
  LumLauncher* launcher = LumLauncher::getInstance();
  if (!launcher) {
    std::printf("Error: Out of memory creating the launcher\n");
    return -1;
  }
  return launcher->lum(mainClass, argc, argv);
}
