#include "qnx/launcher/LaunchTables.h"

#include <stddef.h>

#include <new>

namespace lum {
namespace launch {

// Allocated when the library is loaded; contents are cleared by argument building.
JavaVMOption* javaOptions = new (std::nothrow) JavaVMOption[kTableSize];
int javaOptionCount = 0;
char** javaArgs = new (std::nothrow) char*[kTableSize];
int javaArgCount = 0;
JavaVM* vm = NULL;
JNIEnv* env = NULL;
CreateJavaVMFn createJavaVM = NULL;
GetDefaultJavaVMInitArgsFn getDefaultJavaVMInitArgs = NULL;

}  // namespace launch
}  // namespace lum
