#ifndef LUM_QNX_LAUNCHER_LUMLAUNCHERQNX_H
#define LUM_QNX_LAUNCHER_LUMLAUNCHERQNX_H

#include "lum/LumLauncher.h"
#include "util/Compiler.h"

// The launcher object: its run sequence, installation paths, argument and option
// building, VM loading, creation and shutdown. Large; only ever made on the heap.
class LumLauncherQnx : public LumLauncher {
 public:
  // Constant expressions (array bounds); defined in RunSequence.cpp for any use by address.
  static const int kPathSize = 1088;
  static const int kPathListSize = 32000;

  LumLauncherQnx();
  virtual ~LumLauncherQnx();

  virtual int lum(const char* mainClass, int argc, char** argv, LumCallback callback);
  using LumLauncher::lum;

  int initPaths();
  int buildArgs(int argc, char** argv);
  int loadDLL();
  int createVM();
  int invokeLUM(const char* mainClass, LumCallback callback);
  int cleanup();
  // Detaches the VM's main thread from the VM, as cleanup does first: 0, or -1 with the
  // error line. Also after a failed invokeLUM, since an attached thread must not end.
  int detachVmThread();

  int debug;
  char sovaHome[kPathSize];
  char jreHome[kPathSize];
  char jvmDll[3][kPathSize];  // slot 0 only
  char libPath[kPathListSize];
  char classPath[kPathListSize];
  int pathsInitialised;
  int dryRun;  // 1: main is found, not called

 private:
  // Refuses the VM library of jvmDll slot 0: its lines, the loader's reason (may be null)
  // and which setting chose the JRE home. Every "Cannot load" goes through here.
  int refuseUnloadableVm(const char* reason);
  // Whether jreHome is KELVANE_JRE_HOME's value rather than the default.
  bool jreHomeFromEnvironment;

  int decideDebug();
  int buildVmOptions();
  void listTables();

  LUM_DISALLOW_COPY(LumLauncherQnx);
};

#endif
