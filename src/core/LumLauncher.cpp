#include "lum/LumLauncher.h"

#include <cstdio>

#include "core/Implementations.h"

LumLauncher* LumLauncher::instance = nullptr;

LumLauncher::~LumLauncher() = default;

// Not guarded: the host calls the entry once, from one thread.
LumLauncher* LumLauncher::getInstance() {
  if (!instance) instance = lum::makeLauncher();
  return instance;
}

void LumLauncher::unload() {
  delete instance;
  instance = nullptr;
}

int LumLauncher::lum(const char* mainClass, int argc, char** argv) {
  return lum(mainClass, argc, argv, nullptr);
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
