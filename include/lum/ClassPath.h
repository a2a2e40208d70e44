#ifndef LUM_CLASSPATH_H
#define LUM_CLASSPATH_H

#include "lum/export.h"

// Appends "<path>:" to the terminated classPath for every .jar or .zip below dir, depth
// first in byte order, hidden names skipped, each directory entered once however links
// join the tree. space is the number of bytes still free in classPath's buffer (its
// terminator included). Skipped with a warning on standard error, the path and then the
// reason: an archive or directory whose element would not fit 1088 bytes, an archive that
// is not a regular file once its links are followed (FIFO, socket, device, dangling link,
// link loop), and an archive whose path below dir holds ':'. 0 when the walk completed,
// -1 when an element did not fit the class path or memory ran out.
LUM_API int initPathHelper(const char* dir, char* classPath, int space);

#endif
