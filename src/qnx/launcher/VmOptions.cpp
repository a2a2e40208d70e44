// Argument building: the command line, then either the options file or the sized VM
// options and the environment properties.

#include <stddef.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "lum/VmSizing.h"
#include "qnx/launcher/LaunchArguments.h"
#include "qnx/launcher/LaunchTables.h"
#include "qnx/launcher/LumLauncherQnx.h"
#include "qnx/launcher/VmSizes.h"
#include "util/BoundedText.h"
#include "util/DevicePaths.h"

// POSIX leaves its declaration to the program; the C libraries declare it in C linkage
// where they declare it at all (glibc for GNU sources, QNX for its own).
extern "C" char** environ;

using namespace lum::launch;

namespace {

const char kMorva[] = "MORVA";

// Filled only from vm.args; sized as the readers expect.
char verboseOpt[kVerboseOptSize];
char nojitOpt[kNojitOptSize];
char gcDetailsOpt[kGcDetailsOptSize];
char logGcOpt[kLogGcOptSize];
char printCompilationOpt[kPrintCompilationOptSize];
// Formatted from the sizes; large enough for any int value in full.
char mxOpt[24];
char msOpt[24];
char ssOpt[24];
char initialCodeCacheOpt[64];
char reservedCodeCacheOpt[64];
char maxHeapProp[48];
char maxMetaSpaceProp[48];
char maxCodeCacheProp[48];
char maxMetaspaceOpt[48];
char compileThresholdOpt[48];
char suppressCompileWarningOpt[64];
char codeCacheFlushingOpt[64];
char temporaryDirectoryOpt[64];
char optionsfileOpt[64 + sizeof lum::device::kVmOptionsFile];

template <size_t N>
void format(char (&buffer)[N], const char* pattern, int value) {
  // Sized above so that every int fits; a cut here would be a sizing fault.
  lum::formatInto(buffer, N, pattern, value);
}

int appendIfSet(OptionTable& options, char* text) {
  if (text[0] == '\0') return 0;
  return options.append(text) ? 0 : refuseTooManyOptions(options);
}

}  // namespace

int LumLauncherQnx::buildArgs(int argc, char** argv) {
  if (!javaOptions || !javaArgs) {
    std::printf("Error: Out of memory: no VM option table\n");
    return -1;
  }
  for (int i = 0; i < kTableSize; ++i) {
    javaOptions[i].optionString = NULL;
    javaOptions[i].extraInfo = NULL;
    javaArgs[i] = NULL;
  }
  OptionTable options = optionTable(kBuildArgsRecordLimit);
  ArgumentTable arguments = argumentTable();
  if (classifyArguments(argc, argv, options, arguments, debug != 0) < 0) return -1;
  if (buildVmOptions() < 0) return -1;
  listTables();
  return 0;
}

int LumLauncherQnx::buildVmOptions() {
  OptionTable options = optionTable(kBuildArgsRecordLimit);
  struct stat st;
  if (stat(lum::device::kVmOptionsFile, &st) == 0) {
    lum::formatInto(optionsfileOpt, sizeof optionsfileOpt, "-Xoptionsfile:%s", lum::device::kVmOptionsFile);
    return appendIfSet(options, optionsfileOpt);
  }

  lum::VmSizes sizes;
  if (!lum::computeVmSizes(&sizes, verboseOpt, nojitOpt, gcDetailsOpt, logGcOpt, printCompilationOpt)) {
    std::printf("Error: Out of memory while sizing the VM\n");
    return -1;
  }

  // Below 256 MB without a "-Xmx" override there is no valid heap size; leaving the heap
  // options out lets the VM choose instead of refusing "-Xmx-3M".
  bool heapSized = sizes.heap > 0;
  if (heapSized) {
    format(mxOpt, "-Xmx%dM", sizes.heap);
    format(msOpt, "-Xms%dM", sizes.heap);
    format(maxHeapProp, "-Dplatform.maxHeap=%dM", sizes.heap);
  } else if (debug) {
    std::printf("lum>   No heap size for this device (%d): the VM chooses its own\n", sizes.heap);
  }
  format(ssOpt, "-Xss%dK", sizes.stack);
  format(initialCodeCacheOpt, "-XX:InitialCodeCacheSize=%dM", sizes.codeCache);
  format(reservedCodeCacheOpt, "-XX:ReservedCodeCacheSize=%dM", sizes.codeCache);
  format(maxMetaSpaceProp, "-Dplatform.maxMetaSpace=%dM", sizes.metaspace);
  format(maxCodeCacheProp, "-Dplatform.maxCodeCache=%dM", sizes.codeCache);
  format(maxMetaspaceOpt, "-XX:MaxMetaspaceSize=%dM", sizes.metaspace);
  format(compileThresholdOpt, "-XX:CompileThreshold=%d", sizes.compileThreshold);
  lum::copyInto(suppressCompileWarningOpt, sizeof suppressCompileWarningOpt, "-XX:+SuppressCompileWarning");
  lum::copyInto(codeCacheFlushingOpt, sizeof codeCacheFlushingOpt, "-XX:-UseCodeCacheFlushing");
  if (std::strcmp(sizes.model, kMorva) == 0)
    lum::copyInto(temporaryDirectoryOpt, sizeof temporaryDirectoryOpt, "-Djava.io.tmpdir=/mnt/ram0/javatmp");

  char* inOrder[] = {verboseOpt,          nojitOpt,          mxOpt,
                     msOpt,               ssOpt,             initialCodeCacheOpt,
                     reservedCodeCacheOpt, gcDetailsOpt,     logGcOpt,
                     maxHeapProp,         maxMetaSpaceProp,  maxCodeCacheProp,
                     maxMetaspaceOpt,     compileThresholdOpt, printCompilationOpt,
                     suppressCompileWarningOpt, codeCacheFlushingOpt, temporaryDirectoryOpt};
  for (size_t i = 0; i < sizeof inOrder / sizeof inOrder[0]; ++i)
    if (appendIfSet(options, inOrder[i]) < 0) return -1;
  return appendEnvironmentProperties(environ, options);
}

void LumLauncherQnx::listTables() {
  if (!debug) return;
  for (int i = 0; i < javaArgCount; ++i) std::printf("lum>   javaArgs[%d] = \"%s\"\n", i, javaArgs[i]);
  for (int i = 0; i < javaOptionCount; ++i)
    std::printf("lum>   javaOptions[%d] = \"%s\"\n", i, javaOptions[i].optionString);
  if (optionsfileOpt[0]) std::printf("using options file at: %s\n", lum::device::kVmOptionsFile);
}
