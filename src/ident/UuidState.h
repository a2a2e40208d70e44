#ifndef LUM_IDENT_UUIDSTATE_H
#define LUM_IDENT_UUIDSTATE_H

// Access to the generator's process state for tests: its memory of the previous UUID (for
// a state no short run reaches, such as a clock sequence at the top of its range) and a
// reset to the state of a fresh process. Internal to the library, not exported.

#include <cstdint>

namespace lum::uuid {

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
using LinkCall = int (*)(const char* existing, const char* name);
LinkCall setLinkCall(LinkCall call);

// The call that makes the temporary node file durable (fsync(2)), replaceable so that a
// test can stand in a file system that refuses it. Null restores fsync(2).
using SyncCall = int (*)(int fd);
SyncCall setSyncCall(SyncCall call);

// For the fork handlers of uuid.cpp, which hold the generator's own lock around these:
// takes the system functions' locks (in their nesting order), gives them up again, and in
// the child gives them up after setting the random source up afresh.
void lockSystemState();
void unlockSystemState();
void forkedSystemState();

}  // namespace lum::uuid

#endif
