#ifndef LUM_LUMLAUNCHER_H
#define LUM_LUMLAUNCHER_H

// The JDK's <jni.h>: on its include path through find_package(Lum) where the JDK is found
// (JAVA_HOME, or the javac on PATH), or by hand: -I$JAVA_HOME/include
// -I$JAVA_HOME/include/linux. <lum/launch.h> alone needs none.
#if defined(__has_include)
#if !__has_include(<jni.h>)
#error "<lum/LumLauncher.h> needs the JDK's <jni.h>: set JAVA_HOME or put the JDK's javac on PATH before find_package(Lum), or add -I$JAVA_HOME/include -I$JAVA_HOME/include/linux"
#endif
#endif
#include <jni.h>

#include "lum/export.h"
#include "lum/launch.h"

extern "C" {
// The VM's exit hook: ends the process with status.
LUM_API void jniExitHandler(jint status);
}

typedef void (*LumCallback)(JNIEnv* env, jclass launchedClass);

class LUM_API LumLauncher {
 public:
  virtual ~LumLauncher();
  virtual int lum(const char* mainClass, int argc, char** argv, LumCallback callback) = 0;

  // The launch through the entry: never carries a callback.
  int lum(const char* mainClass, int argc, char** argv);

  // Hands the class kept in cls's static field "launchedClass" to callback.
  void doCallback(JNIEnv* env, jclass cls, LumCallback callback);

  static LumLauncher* getInstance();
  static void unload();

 protected:
  LumLauncher() {}

 private:
  static LumLauncher* instance;
};

#endif
