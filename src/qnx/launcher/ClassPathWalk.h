#ifndef LUM_QNX_LAUNCHER_CLASSPATHWALK_H
#define LUM_QNX_LAUNCHER_CLASSPATHWALK_H

#include "util/DirectoryReader.h"

namespace lum {

// How a walk ended. Used like a scoped enumeration (WalkResult::kComplete), which C++03
// lacks: the value converts to and from its enumerators, so it can be switched on.
struct WalkResult {
  enum Value {
    kComplete,
    kClassPathFull,  // an element did not fit, or the space left no room
    kOutOfMemory     // what was appended is whole, but the walk did not complete
  };
  WalkResult(Value v) : value(v) {}
  operator Value() const { return value; }
  Value value;
};

// initPathHelper with the source of entry kinds chosen (kExamined examines every entry,
// as the walk must where directory records carry no type) and the failures told apart.
// Never throws.
WalkResult walkClassPath(const char* dir, char* classPath, int space, EntryTypes types);

}  // namespace lum

#endif
