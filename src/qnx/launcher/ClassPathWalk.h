#ifndef LUM_QNX_LAUNCHER_CLASSPATHWALK_H
#define LUM_QNX_LAUNCHER_CLASSPATHWALK_H

#include "util/DirectoryReader.h"

namespace lum {

enum class WalkResult {
  kComplete,
  kClassPathFull,  // an element did not fit, or the space left no room
  kOutOfMemory,    // what was appended is whole, but the walk did not complete
};

// initPathHelper with the source of entry kinds chosen (kExamined examines every entry,
// as the walk must where directory records carry no type) and the failures told apart.
// Never throws.
WalkResult walkClassPath(const char* dir, char* classPath, int space, EntryTypes types);

}  // namespace lum

#endif
