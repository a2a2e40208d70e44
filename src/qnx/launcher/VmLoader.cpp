// Loading the VM library and creating the VM.

#include <dlfcn.h>
#include <stddef.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lum/Lum.h"
#include "qnx/launcher/LaunchArguments.h"
#include "qnx/launcher/LaunchTables.h"
#include "qnx/launcher/LumLauncherQnx.h"
#include "util/BoundedText.h"
#include "util/Compiler.h"
#include "util/DevicePaths.h"
#include "util/NamedFile.h"

using namespace lum::launch;

namespace {

const char kProviderClass[] = "com.belmoca.lum.platform.NativePlatformProviderBelmoca";
char kExitOption[] = "exit";

// The loader hands out functions as object pointers, and the VM takes its exit hook as
// one. C++03 has no cast between the two kinds (GCC 4.4 says so under -pedantic), while
// POSIX gives them one representation: the bits are copied.
template <typename To, typename From>
To pointerCast(From from) {
  LUM_STATIC_ASSERT(sizeof(To) == sizeof(From), function_and_object_pointers_differ_in_size);
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

// The platform service's last-error report and the loader's own reason. The loader
// reports through dlerror, not errno: callers clear errno first so that no stale error shows.
void reportLoaderFailure(const char* reason) {
  if (Lum* lum = Lum::getInstance()) lum->printLastError();
  if (reason) std::fprintf(stderr, "ERROR: %s\n", reason);
}

// dlopen opens the path with a plain open, which waits for a peer at a named pipe, and
// maps what it finds, which cannot be done at a directory or a device. What is there but is
// no regular file is refused here; a path that cannot be opened at all is left to the
// loader, which fails at once and names the cause in its own words.
bool holdsNoRegularFile(const char* path) {
  int fd = lum::file::openRegular(path);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return errno == EINVAL;
}

}  // namespace

// Every refusal of the VM library, whatever the cause. The path alone does not say which
// setting chose it: a newcomer on a tree of the wrong shape, or with KELVANE_JRE_HOME left
// over, needs to know what to change.
int LumLauncherQnx::refuseUnloadableVm(const char* reason) {
  std::printf("Error: Cannot load: %s\n", jvmDll[0]);
  reportLoaderFailure(reason);
  const char* root = lum::device::kRoot;
  if (jreHomeFromEnvironment)
    std::printf("Error: JRE home \"%s\" comes from KELVANE_JRE_HOME\n", jreHome);
  else if (root[0] == '\0')
    std::printf("Error: JRE home \"%s\" is the default; set KELVANE_JRE_HOME to use another\n", jreHome);
  else
    std::printf("Error: JRE home \"%s\" is the default below the device root \"%s\"%s; set KELVANE_JRE_HOME to use "
                "another\n",
                jreHome, root, root[0] == '/' ? "" : " (relative to the working directory)");
  return -1;
}

extern "C" void jniExitHandler(jint status) { std::exit(status); }

int LumLauncherQnx::loadDLL() {
  const char* path = jvmDll[0];
  if (holdsNoRegularFile(path)) {
    char reason[kPathSize + 32];
    lum::formatInto(reason, sizeof reason, "%s: not a regular file", path);
    errno = 0;
    return refuseUnloadableVm(reason);
  }
  errno = 0;
  dlerror();
  void* handle = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
  if (!handle) return refuseUnloadableVm(dlerror());
  if (debug) std::printf("lum>   Using dll = %s\n", path);

  // Both are looked up; the library stays loaded for the life of the process.
  errno = 0;
  createJavaVM = pointerCast<CreateJavaVMFn>(dlsym(handle, "JNI_CreateJavaVM"));
  // dlerror's text lasts only until the next call into the loader.
  char createError[512] = {0};
  if (!createJavaVM)
    if (const char* reason = dlerror()) lum::copyInto(createError, sizeof createError, reason);
  errno = 0;
  getDefaultJavaVMInitArgs = pointerCast<GetDefaultJavaVMInitArgsFn>(dlsym(handle, "JNI_GetDefaultJavaVMInitArgs"));
  if (!createJavaVM || !getDefaultJavaVMInitArgs) {
    std::printf("Error: Cannot find JNI functions in %s\n", path);
    reportLoaderFailure(createError[0] ? createError : dlerror());
    return -1;
  }
  return 0;
}

int LumLauncherQnx::createVM() {
  // Formatted in full whatever the path lengths; the VM copies what it keeps.
  char* texts[] = {
      lum::formatNew("-Djava.library.path=%s", libPath),
      lum::formatNew("-Dsova.home=%s", sovaHome),
      lum::formatNew("-Djava.class.path=%s", classPath),
      lum::formatNew("-Dkelvane.platform.provider=%s", kProviderClass),
      lum::formatNew("-Dkelvane.ui.env.forceNull=true"),
  };
  OptionTable options = optionTable(kTableSize);
  for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
    if (!texts[i]) {
      std::printf("Error: Out of memory while building the VM options\n");
      return -1;
    }
    if (!options.append(texts[i])) return refuseTooManyOptions(options);
  }
  if (!options.append(kExitOption)) return refuseTooManyOptions(options);
  void (*exitHook)(jint) = &jniExitHandler;
  javaOptions[javaOptionCount - 1].extraInfo = pointerCast<void*>(exitHook);

  if (debug) {
    std::printf("lum>   VM options:\n");
    for (int i = 0; i < javaOptionCount; ++i)
      std::printf("lum>     javaOption[%d] = \"%s\"\n", i, javaOptions[i].optionString);
  }

  JavaVMInitArgs args;
  args.version = JNI_VERSION_1_2;
  args.nOptions = javaOptionCount;
  args.options = javaOptions;
  args.ignoreUnrecognized = JNI_TRUE;
  // The VM writes to the same descriptors; let our lines come first.
  std::fflush(stdout);
  jint result = createJavaVM(&vm, reinterpret_cast<void**>(&env), &args);
  if (result < 0) {
    std::printf("Error: CreateJavaVM failed %d\n", static_cast<int>(result));
    return -1;
  }
  return 0;
}
