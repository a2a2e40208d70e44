// UUIDs of several processes on one node: a forked child and its parent, and two
// processes side by side. Each case runs under a time limit (callInChild), so a child
// that inherits a held lock fails instead of stalling the suite.

#include "lum/uuid.h"

#include <pthread.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChildCall.h"
#include "StressScale.h"
#include "UuidTestSupport.h"

namespace {

using lum::test::callInChild;
using lum::test::ChildOutcome;
using lum::test::clockSequenceOf;
using lum::test::stressScale;
using lum::test::timestampOf;
using lum::test::UuidFixture;

// A UUID of this test's one node, as one number: its clock sequence and its timestamp's
// offset from a base read before any of them was made (a run lasts far less than the 429
// seconds that 32 bits of 100-ns counts hold).
using Key = uint64_t;

Key keyOf(const uuid_t& u, uint64_t base) {
  return (static_cast<Key>(clockSequenceOf(u)) << 32) | ((timestampOf(u) - base) & 0xFFFFFFFFu);
}

uint64_t now() {
  uuid_time_t t;
  get_system_time(&t);
  return t;
}

// count UUIDs into keys, pausing 50 us after every 1000 when asked.
void make(std::vector<Key>& keys, int count, bool pause, uint64_t base) {
  for (int i = 0; i < count; ++i) {
    uuid_t u;
    uuid_create(&u);
    keys.push_back(keyOf(u, base));
    if (pause && i % 1000 == 999) usleep(50);
  }
}

bool writeKeys(int fd, const std::vector<Key>& keys) {
  const char* p = reinterpret_cast<const char*>(keys.data());
  size_t left = keys.size() * sizeof(Key);
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

std::vector<Key> readKeys(int fd) {
  std::vector<Key> keys;
  Key k;
  std::string pending;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
  }
  for (size_t at = 0; at + sizeof k <= pending.size(); at += sizeof k) {
    std::memcpy(&k, pending.data() + at, sizeof k);
    keys.push_back(k);
  }
  return keys;
}

size_t shared(std::vector<Key> a, std::vector<Key> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  std::vector<Key> both;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
  return both.size();
}

class UuidForkTest : public UuidFixture {};

// A process that forks after making UUIDs: parent and child go on making them at once,
// and the child's first one draws a new sequence, unlike the parent's; the node stays.
TEST_F(UuidForkTest, ParentAndChildNeverShareAUuid) {
  struct Case {
    int before;       // UUIDs the parent made before the fork
    bool pause;       // both pause now and then, so the clock catches up with the bursts
    bool busyThread;  // another thread keeps making UUIDs while the process forks
  } cases[] = {
      {0, false, false}, {1, false, false}, {5000, false, false},
      {0, true, false},  {1, true, false},  {5000, true, false},
      {5000, false, true},
  };
  const int kEach = 20000 * stressScale();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "before " << c.before << (c.pause ? ", pauses" : "")
                                    << (c.busyThread ? ", busy thread" : ""));
    ChildOutcome outcome = callInChild([&]() -> std::string {
      const uint64_t base = now();
      std::vector<Key> parent;
      make(parent, c.before, false, base);
      const unsigned sequenceAtFork = parent.empty() ? 0x10000 : static_cast<unsigned>(parent.back() >> 32);
      // A bare thread: a std::thread's state would be left on the child's heap, where
      // no thread runs that could free it.
      static std::atomic<bool> stop;
      stop.store(false);
      pthread_t busy;
      auto spin = [](void*) -> void* {
        while (!stop.load()) {
          uuid_t u;
          uuid_create(&u);
        }
        return nullptr;
      };
      if (c.busyThread && pthread_create(&busy, nullptr, spin, nullptr) != 0) return "no thread";
      int fds[2];
      if (pipe(fds) != 0) return "no pipe";
      pid_t pid = fork();
      if (pid < 0) return "no fork";
      if (pid == 0) {
        close(fds[0]);
        std::vector<Key> child;
        child.reserve(kEach);
        make(child, kEach, c.pause, base);
        _exit(writeKeys(fds[1], child) ? 0 : 1);
      }
      close(fds[1]);
      if (c.busyThread) {
        stop.store(true);
        pthread_join(busy, nullptr);
      }
      uuid_t last;
      uuid_create(&last);
      parent.push_back(keyOf(last, base));
      make(parent, kEach, c.pause, base);
      std::vector<Key> child = readKeys(fds[0]);
      close(fds[0]);
      int status = 0;
      waitpid(pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || child.size() != static_cast<size_t>(kEach))
        return "child failed";
      const unsigned childFirst = static_cast<unsigned>(child.front() >> 32);
      if (c.before > 0 && childFirst == sequenceAtFork) return "child kept the parent's sequence";
      return "shared " + std::to_string(shared(parent, child));
    }, 60);
    ASSERT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.answer, "shared 0");
  }
}

// The child's first sequence comes from the random device read afresh, and a draw that
// shows the parent's sequence is drawn again: the planted device answers a fresh reader
// with the parent's sequence first in all 16 bits, then in the 14 a UUID carries, then
// with 0x2345. The parent has read on past those, so a child reading on where the parent
// stopped would find 0x3456.
TEST_F(UuidForkTest, ChildRedrawsTheParentsSequenceFromTheDeviceAfresh) {
  dir.write("dev/random", std::string("\x12\x34" "\xD2\x34" "\x23\x45" "\x34\x56" "\x45\x67", 10));
  ChildOutcome outcome = callInChild([]() -> std::string {
    uuid_t parent;
    uuid_create(&parent);
    uint8_t skipped[4];
    get_random_info(skipped, sizeof skipped);
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
      uuid_t u;
      uuid_create(&u);
      const unsigned sequence = clockSequenceOf(u);
      _exit(write(fds[1], &sequence, sizeof sequence) == sizeof sequence ? 0 : 1);
    }
    close(fds[1]);
    unsigned child = 0;
    const bool got = read(fds[0], &child, sizeof child) == sizeof child;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    char answer[64];
    std::snprintf(answer, sizeof answer, "parent %04x, child %04x", clockSequenceOf(parent), got ? child : 0xFFFFu);
    return answer;
  });
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.answer, "parent 1234, child 2345");
}

// The node survives the fork: the child's UUIDs carry the parent's node, also when it is
// the random node of the node file.
TEST_F(UuidForkTest, ChildKeepsTheNode) {
  kernel.ethernet = lum::Kernel::kEthernetCannotOpen;
  ChildOutcome outcome = callInChild([]() -> std::string {
    uuid_t before;
    uuid_create(&before);
    if (unlink("nodeid") != 0) return "no node file";  // a child reading it again would make a new one
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
      uuid_t u;
      uuid_create(&u);
      _exit(write(fds[1], u.node, 6) == 6 ? 0 : 1);
    }
    close(fds[1]);
    uint8_t node[6] = {0};
    ssize_t got = read(fds[0], node, 6);
    waitpid(pid, nullptr, 0);
    return got == 6 && std::memcmp(node, before.node, 6) == 0 ? "same" : "differs";
  });
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.answer, "same");
}

// A stretch of one process's UUIDs with one clock sequence and rising timestamps: no
// UUID of another process lies in it unless that one has a stretch with the same
// sequence whose timestamps overlap these.
struct Stretch {
  uint64_t sequence, first, last;
  bool operator<(const Stretch& o) const { return sequence != o.sequence ? sequence < o.sequence : first < o.first; }
};

long long monotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// UUIDs made for ms milliseconds as their stretches, flattened to three keys each.
std::vector<Key> stretchesFor(long long ms) {
  std::vector<Key> flat;
  const long long end = monotonicMs() + ms;
  uuid_t u;
  uuid_create(&u);
  Stretch open = {clockSequenceOf(u), timestampOf(u), timestampOf(u)};
  for (long long n = 1;; ++n) {
    if (n % 4096 == 0 && monotonicMs() >= end) break;
    uuid_create(&u);
    const uint64_t t = timestampOf(u);
    if (clockSequenceOf(u) == open.sequence && t > open.last) {
      open.last = t;
      continue;
    }
    flat.insert(flat.end(), {open.sequence, open.first, open.last});
    open = {clockSequenceOf(u), t, t};
  }
  flat.insert(flat.end(), {open.sequence, open.first, open.last});
  return flat;
}

// How many stretches of a meet one of b's: same sequence, overlapping timestamps.
size_t meetings(const std::vector<Key>& a, const std::vector<Key>& b) {
  std::vector<Stretch> theirs;
  for (size_t i = 0; i + 2 < b.size(); i += 3) theirs.push_back({b[i], b[i + 1], b[i + 2]});
  std::sort(theirs.begin(), theirs.end());
  size_t met = 0;
  for (size_t i = 0; i + 2 < a.size(); i += 3) {
    const Stretch s = {a[i], a[i + 1], a[i + 2]};
    // Stretches of one process with one sequence never overlap each other, so only the
    // neighbours of s's place in the order can overlap it.
    auto at = std::lower_bound(theirs.begin(), theirs.end(), s);
    for (auto it : {at, at == theirs.begin() ? at : at - 1}) {
      if (it != theirs.end() && it->sequence == s.sequence && it->first <= s.last && s.first <= it->last) {
        ++met;
        break;
      }
    }
  }
  return met;
}

// Two processes on one node making UUIDs at full speed at the same time: each keeps its
// own random first sequence, so none of the one's UUIDs is among the other's.
TEST_F(UuidForkTest, TwoProcessesOnOneNodeNeverShareAUuid) {
  const long long kMs = 1000LL * stressScale();
  for (int attempt = 0;; ++attempt) {
    ChildOutcome outcome = callInChild([&]() -> std::string {
      int go[2];
      if (pipe(go) != 0) return "no pipe";
      int out[2][2];
      pid_t pids[2];
      for (int p = 0; p < 2; ++p) {
        if (pipe(out[p]) != 0) return "no pipe";
        pids[p] = fork();
        if (pids[p] < 0) return "no fork";
        if (pids[p] == 0) {
          close(go[1]);
          close(out[p][0]);
          lum::uuid::resetProcessState();
          char ch;
          if (read(go[0], &ch, 1) < 0) _exit(2);
          _exit(writeKeys(out[p][1], stretchesFor(kMs)) ? 0 : 1);
        }
        close(out[p][1]);
      }
      close(go[0]);
      close(go[1]);  // both start at once
      // Each reader has a thread of its own: a child blocks once its pipe is full.
      std::vector<Key> stretches[2];
      std::thread readers[2];
      for (int p = 0; p < 2; ++p) readers[p] = std::thread([&, p] { stretches[p] = readKeys(out[p][0]); });
      for (int p = 0; p < 2; ++p) {
        readers[p].join();
        close(out[p][0]);
        int status = -1;
        waitpid(pids[p], &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || stretches[p].empty()) return "child failed";
      }
      // One in 16384 pairs of processes draws the same first sequence by chance, as the
      // format allows; those two may meet, so the pair is drawn again.
      if (stretches[0][0] == stretches[1][0]) return "same first sequence";
      return "meetings " + std::to_string(meetings(stretches[0], stretches[1]));
    }, 60 + 2 * static_cast<int>(kMs / 1000));
    ASSERT_FALSE(outcome.timedOut);
    ASSERT_EQ(outcome.status, 0);
    if (outcome.answer == "same first sequence" && attempt < 3) continue;
    EXPECT_EQ(outcome.answer, "meetings 0");
    break;
  }
}

}  // namespace
