// Version-1 (time-based) UUIDs after RFC 4122. The generator remembers the previous UUID
// in memory only: each process draws a fresh clock sequence for its first UUID (a forked
// child too, one unlike its parent's), and the node comes from the first Ethernet
// interface (sysdep.cpp).
//
// The clock sequence steps only when the clock reads below its previous reading, or has
// stood still for a second while a call waited. A burst faster than the clock counts the
// timestamp on past the reading instead, up to kMaxLead counts ahead, so every (timestamp,
// sequence) pair of one sequence is new and a process keeps its sequence for as long as
// its clock moves forward: two processes on one node stay apart as long as their
// sequences differ.
//
// A call that would run further ahead sleeps, with no lock held, until the clock moves:
// other callers and the fork handlers never wait behind it.

#include "lum/uuid.h"

#include <pthread.h>
#include <stdint.h>
#include <time.h>

#include <cstring>

#include "ident/UuidClock.h"
#include "ident/UuidState.h"
#include "util/Compiler.h"
#include "util/MutexLock.h"
#include "util/Port.h"

namespace {

// No timestamp runs more than this many counts ahead of the clock reading it was made at.
// This is the one bound on a burst: it holds one process to one UUID per 100-ns count over
// time, and one reading yields at most kMaxLead + 1 UUIDs.
const uuid_time_t kMaxLead = 1024;

// A clock that shows one reading for this long while a call waits counts as set back.
const long long kStoppedClockNs = 1000000000LL;
// A waiter sleeps this fraction of the clock's step (or of how long the reading has stood,
// when longer), so that the first UUIDs after a step go out within a quarter of it: a
// reading's 1025 UUIDs then still fit in the step, and a step of 1 ms costs about four
// wake-ups.
const long long kSleepsPerStep = 4;
// The longest single sleep, whatever the clock did.
const long long kMaxSleepNs = 50000000LL;
// The time of day counts microseconds: no step is finer than this.
const long long kFinestStepNs = 1000;

// The lock held while a call reads or changes the generator, and everything a call that
// does not wait writes, in the first cache line: under contention each call then moves
// that one line between processors. What only waiting calls write follows it. Java threads
// ask for UUIDs concurrently and nothing on their way serialises them. Statically
// initialised, never destroyed.
struct Generator {
  pthread_mutex_t lock;
  uuid_time_t timeLast;           // the clock reading of the previous UUID
  uuid_time_t previousTimestamp;  // of the previous UUID
  uint16_t previousClockSequence;
  bool stateInited;               // the previous UUID's values are held
  // Set in a forked child until its first UUID: the sequence it draws must differ from
  // this one, the parent's at the fork.
  bool avoidSequence;
  uint16_t parentSequence;

  // The reading waiting calls have seen unchanged since waitSinceNs (monotonic clock).
  bool waiting;
  uuid_time_t waitReading;
  long long waitSinceNs;
  int sleepers;             // calls asleep right now, with the lock released
  long long stepNs;         // how far the clock moved across a waiter's short look; 0: unknown or finer
  long long resolutionNs;   // clock_getres, at least kFinestStepNs; 0: not asked yet
} LUM_ALIGNED(64);

// The call holds the lock for well under a microsecond, so a waiter spins a while before
// it sleeps: with a plain mutex every contended call went through the kernel to sleep and
// to wake, and the threads queued behind each other at a fifth of one thread's rate.
#if LUM_HAVE_ADAPTIVE_MUTEX
Generator generator = {PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP, 0, 0, 0, false, false, 0, false, 0, 0, 0, 0, 0};
#else
Generator generator = {PTHREAD_MUTEX_INITIALIZER, 0, 0, 0, false, false, 0, false, 0, 0, 0, 0, 0};
#endif

// The previous UUID's node: written only when it changes, so read-mostly and apart.
uuid_node_t previousNode;

long long monotonicNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

uint16_t randomClockSequence() {
  for (;;) {
    uint8_t octets[2] = {0, 0};
    get_random_info(octets, 2);
    const uint16_t drawn = static_cast<uint16_t>((octets[0] << 8) | octets[1]);
    // Only the 14 bits a UUID carries tell two sequences apart.
    if (!generator.avoidSequence || ((drawn ^ generator.parentSequence) & 0x3FFF) != 0) return drawn;
  }
}

// The clock's step as far as the generator knows it: what it moved across a waiter's
// last short look, never below the resolution the system gives.
long long clockStepNs() {
  if (generator.resolutionNs == 0) {
    struct timespec res = {0, 0};
    const long long ns = clock_getres(CLOCK_REALTIME, &res) == 0
                             ? static_cast<long long>(res.tv_sec) * 1000000000LL + res.tv_nsec
                             : 0;
    generator.resolutionNs = ns > kFinestStepNs ? ns : kFinestStepNs;
  }
  return generator.stepNs > generator.resolutionNs ? generator.stepNs : generator.resolutionNs;
}

// How long a waiting call sleeps: a fraction of the clock's step, or of how long the
// reading has stood when that is longer (a clock that stopped is asked ever more rarely),
// stretched by the calls already asleep so that together they look about as often as one
// would; never past the moment at which the clock would count as stopped.
long long sleepNs(long long stepNs, long long nowNs) {
  long long basis = stepNs;
  const long long standing = nowNs - generator.waitSinceNs;
  if (standing > basis) basis = standing;
  long long ns = basis / kSleepsPerStep * (generator.sleepers + 1);
  const long long untilStopped = generator.waitSinceNs + kStoppedClockNs - nowNs;
  if (ns > untilStopped) ns = untilStopped;
  if (ns > kMaxSleepNs) ns = kMaxSleepNs;
  return ns > 0 ? ns : 1;
}

// Gives the generator's lock up for the life of the scope, counted as a sleeper, and takes
// it back at the end, also when the thread is cancelled in its sleep.
class Asleep {
 public:
  Asleep() {
    ++generator.sleepers;
    pthread_mutex_unlock(&generator.lock);
  }
  ~Asleep() {
    pthread_mutex_lock(&generator.lock);
    --generator.sleepers;
  }

 private:
  LUM_DISALLOW_COPY(Asleep);
};

struct Stamp {
  uuid_time_t timestamp;
  uuid_time_t reading;  // the clock's, which the timestamp is made from
  bool newSequence;  // the clock read below its previous reading, or stood still
};

// The next UUID's timestamp, with the lock held: the reading, or past the previous UUID's
// timestamp, but never more than kMaxLead counts ahead of the reading. Until the clock
// allows that, the call sleeps with the lock released and reads the clock again.
Stamp nextTimestamp() {
  bool waited = false;
  // A sleep of at most half a step sees the clock move by one step or not at all, so a
  // move clearly beyond the time slept is the step; a move about as long as the sleep is
  // a clock finer than any sleep, whose step is then its resolution. A longer sleep (beside
  // other sleepers) may span several steps and tells nothing.
  bool shortLook = false;
  uuid_time_t before = 0;   // the reading before this call's last sleep
  long long sleptNs = 0;    // how long that sleep took
  for (;;) {
    uuid_time_t now;
    get_system_time(&now);
    if (shortLook && now > before) {
      const long long movedNs = static_cast<long long>(now - before) * 100;
      generator.stepNs = movedNs > sleptNs + sleptNs / 4 ? movedNs : 0;
    }
    Stamp stamp = {now, now, false};
    if (!generator.stateInited) return stamp;
    if (now < generator.timeLast) {
      generator.waiting = false;
      stamp.newSequence = true;
      return stamp;
    }
    const uuid_time_t next = generator.previousTimestamp + 1;
    stamp.timestamp = next > now ? next : now;
    // Nothing is used up by a reading that allows no UUID: the check is the whole rule.
    if (stamp.timestamp - now <= kMaxLead) {
      if (waited) generator.waiting = false;
      return stamp;
    }

    const long long nowNs = monotonicNs();
    if (!generator.waiting || generator.waitReading != now) {
      generator.waiting = true;
      generator.waitReading = now;
      generator.waitSinceNs = nowNs;
    } else if (nowNs - generator.waitSinceNs >= kStoppedClockNs) {
      // A stopped clock: as for one set back, a new sequence from this reading on.
      generator.waiting = false;
      stamp.timestamp = now;
      stamp.newSequence = true;
      return stamp;
    }
    const long long stepNs = clockStepNs();
    const long long ns = sleepNs(stepNs, nowNs);
    shortLook = ns <= stepNs / 2;
    struct timespec pause = {static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    {
      Asleep asleep;
      nanosleep(&pause, NULL);  // a signal only ends the sleep early
      sleptNs = monotonicNs() - nowNs;
    }
    waited = true;
    before = now;
  }
}

// Fork: the prepare handler takes every lock of the generator in the order UuidState.h
// sets down, so no other thread holds one while the process is copied; a waiting call
// holds none while it sleeps. Both processes then release them. The child forgets its
// clock sequence (RFC 4122's "state lost"): its first UUID draws a new one, unlike the
// parent's, and keeps the node. The threads asleep in the parent do not exist in it.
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
  generator.waiting = false;
  generator.sleepers = 0;
  pthread_mutex_unlock(&generator.lock);
}

// Registered when the library is loaded, before any UUID can exist.
LUM_UNUSED const int forkHandlers = pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);

template <typename T>
int order(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

namespace lum {
namespace uuid {

void seedPrevious(uint64_t timestamp, const uint8_t node[6], uint16_t clockSequence) {
  MutexLock lock(generator.lock);
  generator.stateInited = true;
  generator.timeLast = timestamp;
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
    generator.previousClockSequence = 0;
    generator.stateInited = false;
    generator.avoidSequence = false;
    generator.parentSequence = 0;
    generator.waiting = false;
    generator.waitReading = 0;
    generator.waitSinceNs = 0;
    generator.stepNs = 0;
    generator.resolutionNs = 0;
    std::memset(&previousNode, 0, sizeof previousNode);
  }
  resetSystemState();
}

}  // namespace uuid
}  // namespace lum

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
      if (stamp.newSequence) ++clockSequence;
    }

    generator.timeLast = stamp.reading;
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
