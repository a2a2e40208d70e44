#ifndef LUM_VMSIZING_H
#define LUM_VMSIZING_H

#include "lum/export.h"

// The device's RAM in whole megabytes: the sum of the system page's "ram" entries; 0
// when they cannot be read for want of memory.
LUM_API int get_total_mb();
// Built-in heap size in MB from RAM and model: -1 below 256 MB.
LUM_API void calcMx(int* heap);
// Built-in metaspace size in MB: 48 on "MORVA" or "QUAV" (case ignored), else 30.
LUM_API void calcMaxMeta(int* metaspace);
// Built-in thread stack size in KB: 256.
LUM_API void calcSs(int* stack);
// Built-in code cache size in MB: 6.
LUM_API void calcReservedCodeCacheSize(int* codeCache);
// Capacities in bytes of the five diagnostic buffers that readVmArgs fills. A copied
// "-verbose:" or "-Xloggc:" token that does not fit (with its NUL) is ignored, not cut.
const unsigned int kVerboseOptSize = 32;
const unsigned int kNojitOptSize = 32;
const unsigned int kGcDetailsOptSize = 64;
const unsigned int kLogGcOptSize = 128;
const unsigned int kPrintCompilationOptSize = 32;

// Applies the device's vm.args overrides (its first 512 bytes). Each target is written
// only when the file holds its token; the buffers must hold the capacities above.
// Numbers are read like atoi, clamped to the range of int.
LUM_API void readVmArgs(int* heap, int* stack, int* codeCache, char* verbose, char* nojit,
                        char* gcDetails, char* logGc, int* metaspace, int* compileThreshold,
                        char* printCompilation);
// Reads the integer at the start of the file at path (like atoi, clamped to the range
// of int; 0 when there is none) into *value; unchanged when the file cannot be examined,
// opened or read.
LUM_API void readUserVmOverride(int* value, const char* path);

#endif
