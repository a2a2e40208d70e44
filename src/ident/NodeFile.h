#ifndef LUM_IDENT_NODEFILE_H
#define LUM_IDENT_NODEFILE_H

// The node file, "nodeid" in the working directory: the random node kept there so that
// later processes started in that directory reuse it, and processes that start together
// agree on one. Internal to the library, not exported.

#include "lum/uuid.h"

namespace lum {
namespace uuid {

// Fills node with a freshly made random node.
typedef void (*NodeMaker)(uuid_node_t* node);

// The node file's node (its first 6 octets, those it does not supply 0). Where there is
// none, or only an empty file (left by a crash or a full disk), a node from make (called
// at most once) is put there; a process that loses the race for the name gets the
// winner's node. What stands at the name and is no usable regular file is left alone, and
// a node that cannot be stored is this process's own. The caller serialises the calls
// within the process.
uuid_node_t storedRandomNode(NodeMaker make);

// The call that orders the processes which fill an empty node file: an exclusive lock on
// fd without waiting, 0 or -1 with errno (EWOULDBLOCK while another process holds it;
// anything else means the file system has no such lock, and the processes go on without
// one). fd is open for reading and writing and is the process's only descriptor of the
// file until the lock is given up by closing it. Replaceable so that a test can stand in
// a file system without locks, or the target's flock, which rests on record locks. Null
// restores the system's lock; returns the call it replaces.
typedef int (*LockCall)(int fd);
LockCall setLockCall(LockCall call);

}  // namespace uuid
}  // namespace lum

#endif
