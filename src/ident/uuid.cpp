// Version-1 (time-based) UUIDs after RFC 4122. The generator remembers the previous UUID
// in memory only: each process draws a fresh clock sequence for its first UUID (a forked
// child too), and the node comes from the first Ethernet interface (sysdep.cpp).
//
// The clock sequence steps only when the clock reads below its previous reading. A burst
// faster than the clock counts the timestamp on past the reading instead, up to
// kMaxLead counts ahead, so every (timestamp, sequence) pair of one sequence is new and
// a process keeps its sequence for as long as its clock does not step back: two processes
// on one node stay apart as long as their random first sequences differ.

#include "lum/uuid.h"

#include <pthread.h>

#include <cstring>

#include "ident/UuidState.h"
#include "util/MutexLock.h"

namespace {

// One clock reading yields up to this many UUIDs beyond the first, with the timestamp
// offset by 1 each; and no timestamp runs further ahead of its reading: more wait for the
// clock to move. This holds one process to one UUID per 100-ns count over time.
constexpr uint16_t kUuidsPerTick = 1024;
constexpr uuid_time_t kMaxLead = 1024;

// The lock held for the whole of uuid_create, and everything a call writes, in one cache
// line of its own: under contention each call then moves that one line between
// processors, and no read-mostly datum shares it. Java threads ask for UUIDs concurrently
// and nothing on their way serialises them. Statically initialised, never destroyed.
struct alignas(64) Generator {
  pthread_mutex_t lock;
  uuid_time_t timeLast;           // the previous clock reading
  uuid_time_t previousTimestamp;  // of the previous UUID
  uint16_t uuidsThisTick;
  uint16_t previousClockSequence;
  bool stateInited;               // the previous UUID's values are held
  // Set in a forked child until its first UUID: the sequence it draws must differ from
  // this one, the parent's at the fork.
  bool avoidSequence;
  uint16_t parentSequence;
};

// The call holds the lock for well under a microsecond, so a waiter spins a while before
// it sleeps: with a plain mutex every contended call went through the kernel to sleep and
// to wake, and the threads queued behind each other at a fifth of one thread's rate.
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
Generator generator = {PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP, 0, 0, 0, 0, false, false, 0};
#else
Generator generator = {PTHREAD_MUTEX_INITIALIZER, 0, 0, 0, 0, false, false, 0};
#endif

// The previous UUID's node: written only when it changes, so read-mostly and apart.
uuid_node_t previousNode;

uint16_t randomClockSequence() {
  for (;;) {
    uint8_t octets[2] = {0, 0};
    get_random_info(octets, 2);
    const uint16_t drawn = static_cast<uint16_t>((octets[0] << 8) | octets[1]);
    // Only the 14 bits a UUID carries tell two sequences apart.
    if (!generator.avoidSequence || ((drawn ^ generator.parentSequence) & 0x3FFF) != 0) return drawn;
  }
}

struct Stamp {
  uuid_time_t timestamp;
  bool steppedBack;  // the clock read below its previous reading
};

// The next UUID's timestamp: the reading plus the UUID's offset within that reading, and
// past the previous UUID's. Waits, reading the clock, while that would lie more than
// kMaxLead counts ahead of the reading.
Stamp nextTimestamp() {
  for (;;) {
    uuid_time_t now;
    get_system_time(&now);
    if (generator.stateInited && now < generator.timeLast) {
      generator.timeLast = now;
      generator.uuidsThisTick = 0;
      return {now, true};
    }
    if (now != generator.timeLast) {
      generator.timeLast = now;
      generator.uuidsThisTick = 0;
    } else if (generator.uuidsThisTick < kUuidsPerTick) {
      ++generator.uuidsThisTick;
    } else {
      continue;
    }
    uuid_time_t timestamp = now + generator.uuidsThisTick;
    if (generator.stateInited && timestamp <= generator.previousTimestamp) {
      timestamp = generator.previousTimestamp + 1;
    }
    if (timestamp - now <= kMaxLead) return {timestamp, false};
  }
}

// Fork: the prepare handler takes every lock of the generator, in the order uuid_create
// nests them, so no other thread holds one while the process is copied; both processes
// then release them. The child forgets its clock sequence (RFC 4122's "state lost"): its
// first UUID draws a new one, unlike the parent's, and keeps the node.
void beforeFork() {
  pthread_mutex_lock(&generator.lock);
  lum::uuid::lockSystemState();
}

void afterForkInParent() {
  lum::uuid::unlockSystemState();
  pthread_mutex_unlock(&generator.lock);
}

void afterForkInChild() {
  lum::uuid::forkedSystemState();
  if (generator.stateInited) {
    generator.avoidSequence = true;
    generator.parentSequence = generator.previousClockSequence;
  }
  generator.stateInited = false;
  pthread_mutex_unlock(&generator.lock);
}

// Registered when the library is loaded, before any UUID can exist.
[[maybe_unused]] const int forkHandlers = pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);

template <typename T>
int order(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

namespace lum::uuid {

void seedPrevious(uint64_t timestamp, const uint8_t node[6], uint16_t clockSequence) {
  MutexLock lock(generator.lock);
  generator.stateInited = true;
  generator.timeLast = timestamp;
  generator.uuidsThisTick = 0;
  generator.previousTimestamp = timestamp;
  std::memcpy(previousNode.nodeID, node, 6);
  generator.previousClockSequence = clockSequence;
}

uint16_t previousClockSequence() {
  MutexLock lock(generator.lock);
  return generator.previousClockSequence;
}

void resetProcessState() {
  {
    MutexLock lock(generator.lock);
    generator.timeLast = 0;
    generator.previousTimestamp = 0;
    generator.uuidsThisTick = 0;
    generator.previousClockSequence = 0;
    generator.stateInited = false;
    generator.avoidSequence = false;
    generator.parentSequence = 0;
    previousNode = uuid_node_t{};
  }
  resetSystemState();
}

}  // namespace lum::uuid

extern "C" {

int uuid_create(uuid_t* u) {
  if (!u) return 1;
  uuid_time_t timestamp;
  uuid_node_t node;
  uint16_t clockSequence;
  {
    lum::MutexLock lock(generator.lock);
    const Stamp stamp = nextTimestamp();
    timestamp = stamp.timestamp;
    get_ieee_node_identifier(&node);

    const bool sameNode = std::memcmp(node.nodeID, previousNode.nodeID, sizeof node.nodeID) == 0;
    if (!generator.stateInited || !sameNode) {
      clockSequence = randomClockSequence();
      generator.stateInited = true;
      generator.avoidSequence = false;
    } else {
      clockSequence = generator.previousClockSequence;
      if (stamp.steppedBack) ++clockSequence;
    }

    generator.previousTimestamp = timestamp;
    if (!sameNode) previousNode = node;
    generator.previousClockSequence = clockSequence;
  }

  u->time_low = static_cast<uint32_t>(timestamp & 0xFFFFFFFFu);
  u->time_mid = static_cast<uint16_t>((timestamp >> 32) & 0xFFFF);
  u->time_hi_and_version = static_cast<uint16_t>(((timestamp >> 48) & 0x0FFF) | 0x1000);
  u->clock_seq_low = static_cast<uint8_t>(clockSequence & 0xFF);
  u->clock_seq_hi_and_reserved = static_cast<uint8_t>(((clockSequence >> 8) & 0x3F) | 0x80);
  std::memcpy(u->node, node.nodeID, sizeof u->node);
  return 1;
}

void uuid_pack(const uuid_t* u, uint8_t out[16]) {
  if (!u || !out) return;
  out[0] = static_cast<uint8_t>(u->time_low >> 24);
  out[1] = static_cast<uint8_t>(u->time_low >> 16);
  out[2] = static_cast<uint8_t>(u->time_low >> 8);
  out[3] = static_cast<uint8_t>(u->time_low);
  out[4] = static_cast<uint8_t>(u->time_mid >> 8);
  out[5] = static_cast<uint8_t>(u->time_mid);
  out[6] = static_cast<uint8_t>(u->time_hi_and_version >> 8);
  out[7] = static_cast<uint8_t>(u->time_hi_and_version);
  // Low octet first: the halves handed to Java read octets 8 to 15 as a little-endian
  // number, so that its low 16 bits are the clock sequence as one value.
  out[8] = u->clock_seq_low;
  out[9] = u->clock_seq_hi_and_reserved;
  std::memcpy(out + 10, u->node, 6);
}

void uuid_unpack(void) {}

int uuid_compare(const uuid_t* a, const uuid_t* b) {
  if (a == b) return 0;
  if (!a) return -1;
  if (!b) return 1;
  if (int r = order(a->time_low, b->time_low)) return r;
  if (int r = order(a->time_mid, b->time_mid)) return r;
  if (int r = order(a->time_hi_and_version, b->time_hi_and_version)) return r;
  if (int r = order(a->clock_seq_hi_and_reserved, b->clock_seq_hi_and_reserved)) return r;
  if (int r = order(a->clock_seq_low, b->clock_seq_low)) return r;
  for (int i = 0; i < 6; ++i) {
    if (int r = order(a->node[i], b->node[i])) return r;
  }
  return 0;
}

}  // extern "C"
