#ifndef LUM_CLASSPATH_H
#define LUM_CLASSPATH_H

#include "lum/export.h"

// Appends "<path>:" to the terminated classPath for every .jar or .zip below dir, depth
// first in byte order, hidden names skipped. space is the number of bytes still free in
// classPath's buffer (its terminator included). 0 when the walk completed, -1 when an
// element did not fit.
LUM_API int initPathHelper(const char* dir, char* classPath, int space);

#endif
