#ifndef LUM_QNX_LAUNCHER_CLASSPATHWALK_H
#define LUM_QNX_LAUNCHER_CLASSPATHWALK_H

#include "util/DirectoryReader.h"

namespace lum {

// initPathHelper with the source of entry kinds chosen: kExamined examines every entry, as
// the walk must where directory records carry no type. Never throws.
int walkClassPath(const char* dir, char* classPath, int space, EntryTypes types);

}  // namespace lum

#endif
