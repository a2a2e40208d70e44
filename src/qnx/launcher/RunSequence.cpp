// The launcher object and its run sequence.

#include <stddef.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/Implementations.h"
#include "qnx/launcher/DryRun.h"
#include "qnx/launcher/LaunchTables.h"
#include "qnx/launcher/LumLauncherQnx.h"
#include "qnx/launcher/VmThread.h"
#include "util/Atomic.h"
#include "util/DevicePaths.h"

LumLauncher* lum::makeLauncher() { return new (std::nothrow) LumLauncherQnx; }

const int LumLauncherQnx::kPathSize;
const int LumLauncherQnx::kPathListSize;

LumLauncherQnx::LumLauncherQnx() : debug(0), pathsInitialised(0), dryRun(0), jreHomeFromEnvironment(false) {}

// Releases nothing but the object: the VM and the tables outlive it.
LumLauncherQnx::~LumLauncherQnx() {}

int LumLauncherQnx::decideDebug() {
  struct stat st;
  return (std::getenv("lum_debug") != NULL || stat(lum::device::kDebugFile, &st) == 0) ? 1 : 0;
}

namespace {

// The tables are filled once per process and a destroyed VM cannot be created again,
// so a second launch could only write past them or fail inside the VM.
volatile int launched = 0;

struct VmRun {
  LumLauncherQnx* launcher;
  const char* mainClass;
  LumCallback callback;
};

// The VM's whole life, on the thread that becomes its main thread: creation, main and,
// once main has returned, detaching and destruction.
int runVm(void* p) {
  VmRun* run = static_cast<VmRun*>(p);
  LumLauncherQnx* launcher = run->launcher;
  if (launcher->debug) std::printf("lum> createVM()\n");
  if (launcher->createVM() < 0) return -1;

  if (launcher->debug) std::printf("lum> invokeLUM()\n");
  if (launcher->invokeLUM(run->mainClass, run->callback) < 0) {
    // The VM stays alive, but an attached thread must not end without detaching.
    (void)launcher->detachVmThread();
    return -1;
  }

  if (launcher->debug) std::printf("lum> cleanup()\n");
  launcher->cleanup();
  return 0;
}

// A host that hands over a broken vector gets a refusal before anything reads it.
bool refuseBrokenArguments(const char* mainClass, int argc, char** argv) {
  if (!mainClass) {
    std::printf("Error: No main class given\n");
    return true;
  }
  if (argc > 0 && !argv) {
    std::printf("Error: The argument vector is NULL with %d arguments\n", argc);
    return true;
  }
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) {
      std::printf("Error: Argument %d of %d is NULL\n", i, argc);
      return true;
    }
  }
  return false;
}

}  // namespace

int LumLauncherQnx::lum(const char* mainClass, int argc, char** argv, LumCallback callback) {
  // Checked first: a refused call is no launch and leaves the process's one launch free.
  if (refuseBrokenArguments(mainClass, argc, argv)) return -1;
  if (lum::atomic::exchange(&launched, 1) != 0) {
    std::printf("Error: The runtime can be launched only once per process\n");
    return -1;
  }

  debug = decideDebug();
  dryRun = lum::launch::takeDryRunSwitch() ? 1 : 0;
  if (debug) {
    std::printf("lum> debug = true\n");
    std::printf("lum> initPaths()\n");
  }
  if (initPaths() < 0) return -1;

  if (debug) std::printf("lum> buildArgs()\n");
  if (buildArgs(argc, argv) < 0) return -1;

  if (debug) std::printf("lum> loadDLL()\n");
  if (loadDLL() < 0) return -1;

  std::fputs("MESSAGE [lum] Launching Kelvane Runtime Environment\n", stderr);
  std::fflush(stderr);

  // The records VM creation appends name no stack size: the table as it stands decides.
  size_t stack = lum::launch::vmThreadStackSize(lum::launch::javaOptions, lum::launch::javaOptionCount);
  VmRun run = {this, mainClass, callback};
  return lum::launch::runOnVmThread(stack, runVm, &run);
}
