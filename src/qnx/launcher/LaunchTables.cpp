#include "qnx/launcher/LaunchTables.h"

#include <new>

namespace lum::launch {

// Allocated when the library is loaded; contents are cleared by argument building.
JavaVMOption* javaOptions = new (std::nothrow) JavaVMOption[kTableSize];
int javaOptionCount = 0;
char** javaArgs = new (std::nothrow) char*[kTableSize];
int javaArgCount = 0;
JavaVM* vm = nullptr;
JNIEnv* env = nullptr;
CreateJavaVMFn createJavaVM = nullptr;
GetDefaultJavaVMInitArgsFn getDefaultJavaVMInitArgs = nullptr;

}  // namespace lum::launch
