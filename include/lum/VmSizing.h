#ifndef LUM_VMSIZING_H
#define LUM_VMSIZING_H

#include "lum/export.h"

// The device's RAM in whole megabytes: the sum of the system page's "ram" entries.
LUM_API int get_total_mb();
// Built-in heap size in MB from RAM and model: -1 below 256 MB.
LUM_API void calcMx(int* heap);
// Built-in metaspace size in MB: 48 on "MORVA" or "QUAV" (case ignored), else 30.
LUM_API void calcMaxMeta(int* metaspace);
// Built-in thread stack size in KB: 256.
LUM_API void calcSs(int* stack);
// Built-in code cache size in MB: 6.
LUM_API void calcReservedCodeCacheSize(int* codeCache);
// Applies the device's vm.args overrides. Each target is written only when the file
// holds its token. verbose and printCompilation hold 32 bytes, nojit 32, gcDetails 64,
// logGc 128.
LUM_API void readVmArgs(int* heap, int* stack, int* codeCache, char* verbose, char* nojit,
                        char* gcDetails, char* logGc, int* metaspace, int* compileThreshold,
                        char* printCompilation);
// Reads the integer at the start of the file at path into *value; unchanged when the
// file cannot be examined or opened.
LUM_API void readUserVmOverride(int* value, const char* path);

#endif
