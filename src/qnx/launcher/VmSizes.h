#ifndef LUM_QNX_LAUNCHER_VMSIZES_H
#define LUM_QNX_LAUNCHER_VMSIZES_H

// The launcher's sizing of the VM: built-in values, vm.args overrides, then the
// model-dependent heap limit.

namespace lum {

struct VmSizes {
  int heap;              // MB
  int codeCache;         // MB
  int metaspace;         // MB
  int stack;             // KB
  int compileThreshold;  // invocations
  char model[32];        // the host model as read for the heap limit
};

// Runs the whole sizing into out. The five buffers are readVmArgs's and must hold
// kVerboseOptSize, kNojitOptSize, kGcDetailsOptSize, kLogGcOptSize and
// kPrintCompilationOptSize bytes. False, with out incomplete, when the RAM or the model
// cannot be read for want of memory: sizes made without them would be other settings.
bool computeVmSizes(VmSizes* out, char* verbose, char* nojit, char* gcDetails, char* logGc,
                    char* printCompilation);

}  // namespace lum

#endif
