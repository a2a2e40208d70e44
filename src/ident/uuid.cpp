// Version-1 (time-based) UUIDs after RFC 4122. The generator remembers the previous UUID
// in memory only: each process draws a fresh clock sequence for its first UUID, and the
// node comes from the first Ethernet interface (sysdep.cpp).

#include "lum/uuid.h"

#include <pthread.h>

#include <cstring>

#include "ident/UuidState.h"

namespace {

// One clock reading yields up to this many UUIDs beyond the first, with the timestamp
// offset by 1 each; more wait for the clock to move.
constexpr uint16_t kUuidsPerTick = 1024;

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
};

// The call holds the lock for well under a microsecond, so a waiter spins a while before
// it sleeps: with a plain mutex every contended call went through the kernel to sleep and
// to wake, and the threads queued behind each other at a fifth of one thread's rate.
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
Generator generator = {PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP, 0, 0, 0, 0, false};
#else
Generator generator = {PTHREAD_MUTEX_INITIALIZER, 0, 0, 0, 0, false};
#endif

// The previous UUID's node: written only when it changes, so read-mostly and apart.
uuid_node_t previousNode;

uint16_t randomClockSequence() {
  uint8_t octets[2] = {0, 0};
  get_random_info(octets, 2);
  return static_cast<uint16_t>((octets[0] << 8) | octets[1]);
}

// The reading's timestamp plus the UUID's offset within that reading.
uuid_time_t nextTimestamp() {
  for (;;) {
    uuid_time_t now;
    get_system_time(&now);
    if (now != generator.timeLast) {
      generator.timeLast = now;
      generator.uuidsThisTick = 0;
      return now;
    }
    if (generator.uuidsThisTick < kUuidsPerTick) {
      ++generator.uuidsThisTick;
      return now + generator.uuidsThisTick;
    }
  }
}

class CreateLock {
 public:
  CreateLock() { pthread_mutex_lock(&generator.lock); }
  ~CreateLock() { pthread_mutex_unlock(&generator.lock); }
  CreateLock(const CreateLock&) = delete;
  CreateLock& operator=(const CreateLock&) = delete;
};

template <typename T>
int order(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

namespace lum::uuid {

void seedPrevious(uint64_t timestamp, const uint8_t node[6], uint16_t clockSequence) {
  CreateLock lock;
  generator.stateInited = true;
  generator.previousTimestamp = timestamp;
  std::memcpy(previousNode.nodeID, node, 6);
  generator.previousClockSequence = clockSequence;
}

uint16_t previousClockSequence() {
  CreateLock lock;
  return generator.previousClockSequence;
}

void resetProcessState() {
  {
    CreateLock lock;
    generator.timeLast = 0;
    generator.previousTimestamp = 0;
    generator.uuidsThisTick = 0;
    generator.previousClockSequence = 0;
    generator.stateInited = false;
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
    CreateLock lock;
    timestamp = nextTimestamp();
    get_ieee_node_identifier(&node);

    const bool sameNode = std::memcmp(node.nodeID, previousNode.nodeID, sizeof node.nodeID) == 0;
    if (!generator.stateInited) {
      generator.stateInited = true;
      clockSequence = randomClockSequence();
    } else if (!sameNode) {
      clockSequence = randomClockSequence();
    } else {
      clockSequence = generator.previousClockSequence;
      // Equal counts too: a burst can reach into the timestamps of the next readings.
      if (timestamp <= generator.previousTimestamp) ++clockSequence;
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
