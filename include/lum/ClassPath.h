#ifndef LUM_CLASSPATH_H
#define LUM_CLASSPATH_H

#include "lum/export.h"

// Appends "<path>:" to the terminated classPath for every .jar or .zip below dir, depth
// first in byte order, hidden names skipped, each directory entered once however links
// join the tree. space is the number of bytes still free in classPath's buffer (its
// terminator included). An entry whose element would not fit 1088 bytes, and an archive
// whose path below dir holds ':', is skipped with a warning on standard error. 0 when
// the walk completed, -1 when an element did not fit the class path (or memory ran out).
LUM_API int initPathHelper(const char* dir, char* classPath, int space);

#endif
