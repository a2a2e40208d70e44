#ifndef LUM_IDENT_UUIDSTATE_H
#define LUM_IDENT_UUIDSTATE_H

// Access to the generator's process state for tests: its memory of the previous UUID (for
// a state no short run reaches, such as a clock sequence at the top of its range) and a
// reset to the state of a fresh process. Internal to the library, not exported.
//
// The generator's locks, in the one order in which they nest (a call holding one takes
// only those after it):
//   1. the generator's own (uuid.cpp): the previous UUID and the waits;
//   2. the node's, 3. the random node's, 4. the random source's (sysdep.cpp).
// The fork prepare handler takes all four in this order. A call that waits for the clock
// sleeps holding none of them.

#include <stdint.h>

namespace lum {
namespace uuid {

// Makes the next uuid_create behave as if the previous UUID had this timestamp, node and
// 16-bit clock sequence, made at a clock reading of that timestamp.
void seedPrevious(uint64_t timestamp, const uint8_t node[6], uint16_t clockSequence);

// The whole 16-bit clock sequence of the previous UUID (the UUID shows only 14 bits).
uint16_t previousClockSequence();

// Forgets everything the generator learnt in this process: the previous UUID, the node,
// the random node and the random source (its descriptor is closed). Only while no other
// thread uses the generator.
void resetProcessState();
// The part of it that belongs to the system functions (node, random node, random source).
void resetSystemState();

// The call that gives the finished temporary node file its name (link(2)), replaceable so
// that a test can stand in a file system without hard links. Null restores link(2);
// returns the call it replaces.
typedef int (*LinkCall)(const char* existing, const char* name);
LinkCall setLinkCall(LinkCall call);

// The call that makes the temporary node file durable (fsync(2)), replaceable so that a
// test can stand in a file system that refuses it. Null restores fsync(2).
typedef int (*SyncCall)(int fd);
SyncCall setSyncCall(SyncCall call);

// For the fork handlers of uuid.cpp, which hold the generator's own lock around these:
// takes locks 2 to 4 above (in that order), gives them up again, and in the child gives
// them up after setting the random source up afresh.
void lockSystemState();
void unlockSystemState();
void forkedSystemState();

}  // namespace uuid
}  // namespace lum

#endif
