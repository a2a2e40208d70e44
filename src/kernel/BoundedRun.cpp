// A child process waited for with a time limit. A thread of its own waits for the child
// to end without reaping it, so the caller sleeps on a condition with a deadline, and the
// kill at the deadline reaches the child's group while the child's pid, and so the
// group's, cannot yet have been taken by another process.

#include "kernel/BoundedRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/Atomic.h"
#include "util/Compiler.h"
#include "util/DevicePaths.h"
#include "util/Port.h"

extern char** environ;

namespace lum {
namespace {

ThreadStart threadStart = NULL;

int startThread(pthread_t* thread, void* (*run)(void*), void* argument) {
  ThreadStart start = atomic::loadAcquire(&threadStart);
  return start ? start(thread, NULL, run, argument) : pthread_create(thread, NULL, run, argument);
}

// Owns the spawn attributes and file actions of one start.
class SpawnSetup {
 public:
  SpawnSetup() : actionsMade_(false), attributesMade_(false) {}
  ~SpawnSetup() {
    if (actionsMade_) posix_spawn_file_actions_destroy(&actions);
    if (attributesMade_) posix_spawnattr_destroy(&attributes);
  }

  // Only descriptors 0 to 2 survive, and the child leads a new process group: the
  // program and whatever it starts hold none of the caller's files or sockets, and can be
  // killed together.
  bool make() {
    actionsMade_ = posix_spawn_file_actions_init(&actions) == 0;
    attributesMade_ = posix_spawnattr_init(&attributes) == 0;
    return actionsMade_ && attributesMade_ && closeInherited() &&
           posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
           posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP) == 0;
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;

 private:
  LUM_DISALLOW_COPY(SpawnSetup);

#if LUM_HAVE_SPAWN_CLOSEFROM
  bool closeInherited() { return posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0; }
#else
  // A descriptor opened by another thread after this look and before the start is
  // inherited unless it is close-on-exec, as the library's own are.
  bool closeInherited() {
    long limit = sysconf(_SC_OPEN_MAX);
    if (limit < 0 || limit > 65536) limit = 65536;
    for (int fd = 3; fd < limit; ++fd) {
      const int flags = fcntl(fd, F_GETFD);
      if (flags < 0 || (flags & FD_CLOEXEC)) continue;
      if (posix_spawn_file_actions_addclose(&actions, fd) != 0) return false;
    }
    return true;
  }
#endif

  bool actionsMade_;
  bool attributesMade_;
};

// What the waiting thread learnt.
enum WaitResult { kWaiting, kEnded, kLost };

struct Watch {
  pid_t pid;
  pthread_mutex_t mutex;
  pthread_cond_t changed;
  WaitResult result;
};

// Waits for the child to end, leaving it unreaped. A wait that fails otherwise than by
// a signal (the child reaped elsewhere, SIGCHLD ignored) loses the child: it must then
// neither be killed nor waited for again, its pid may already be another's.
void* awaitEnd(void* argument) {
  Watch& watch = *static_cast<Watch*>(argument);
  siginfo_t info;
  int waited;
  while ((waited = waitid(P_PID, static_cast<id_t>(watch.pid), &info, WEXITED | WNOWAIT)) < 0 &&
         errno == EINTR) {
  }
  pthread_mutex_lock(&watch.mutex);
  watch.result = waited == 0 ? kEnded : kLost;
  pthread_cond_signal(&watch.changed);
  pthread_mutex_unlock(&watch.mutex);
  return NULL;
}

// Monotonic: the caller has often just set the wall clock.
bool initCondition(pthread_cond_t& condition) {
  pthread_condattr_t attributes;
  if (pthread_condattr_init(&attributes) != 0) return false;
  const bool made = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
                    pthread_cond_init(&condition, &attributes) == 0;
  pthread_condattr_destroy(&attributes);
  return made;
}

struct timespec monotonicAfter(int millis) {
  struct timespec at;
  clock_gettime(CLOCK_MONOTONIC, &at);
  at.tv_sec += millis / 1000;
  at.tv_nsec += static_cast<long>(millis % 1000) * 1000000;
  if (at.tv_nsec >= 1000000000) {
    ++at.tv_sec;
    at.tv_nsec -= 1000000000;
  }
  return at;
}

// What the waiting thread learnt by the deadline.
WaitResult resultBy(Watch& watch, const struct timespec& deadline) {
  pthread_mutex_lock(&watch.mutex);
  int waited = 0;
  while (watch.result == kWaiting && waited == 0) {
    waited = pthread_cond_timedwait(&watch.changed, &watch.mutex, &deadline);
  }
  const WaitResult result = watch.result;
  pthread_mutex_unlock(&watch.mutex);
  return result;
}

// The exit status of a child that has ended or been killed, or -1.
int reap(pid_t pid) {
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The wait with a limit, on a thread of its own; false when that thread cannot be had.
bool waitWithLimit(pid_t pid, int limitMillis, int& status) {
  Watch watch;
  watch.pid = pid;
  watch.result = kWaiting;
  if (pthread_mutex_init(&watch.mutex, NULL) != 0) return false;
  if (!initCondition(watch.changed)) {
    pthread_mutex_destroy(&watch.mutex);
    return false;
  }
  const struct timespec deadline = monotonicAfter(limitMillis);
  pthread_t waiter;
  const bool watched = startThread(&waiter, awaitEnd, &watch) == 0;
  if (watched) {
    const WaitResult result = resultBy(watch, deadline);
    // Not reaped yet, so the group is still the child's; were it gone, the child alone.
    if (result == kWaiting && kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
    pthread_join(waiter, NULL);
    if (watch.result == kLost) {
      status = -1;
    } else {
      const int reaped = reap(pid);
      status = result == kEnded ? reaped : -1;
    }
  }
  pthread_cond_destroy(&watch.changed);
  pthread_mutex_destroy(&watch.mutex);
  return watched;
}

}  // namespace

int runClockUtility() {
  // How long setting the time may hold its caller while the utility runs.
  const int kLimitMillis = 10000;
  char arg0[sizeof device::kClockUtility];
  char arg1[sizeof device::kClockUtilityOption];
  std::memcpy(arg0, device::kClockUtility, sizeof arg0);
  std::memcpy(arg1, device::kClockUtilityOption, sizeof arg1);
  char* argv[] = {arg0, arg1, NULL};
  return runBounded(device::kClockUtility, argv, kLimitMillis);
}

ThreadStart setBoundedRunThreadStart(ThreadStart start) { return atomic::exchange(&threadStart, start); }

int runBounded(const char* path, char* const argv[], int limitMillis) {
  SpawnSetup setup;
  if (!setup.make()) return -1;
  pid_t pid;
  const int spawned = posix_spawn(&pid, path, &setup.actions, &setup.attributes, argv, environ);
  if (spawned != 0) {
    errno = spawned;
    return -1;
  }
  int status;
  // It has started, so it is not cut short for want of a watcher: waited for as a plain
  // wait would.
  if (!waitWithLimit(pid, limitMillis, status)) status = reap(pid);
  return status;
}

}  // namespace lum
