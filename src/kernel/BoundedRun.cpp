// A child process waited for with a time limit. A thread of its own waits for the child
// to end without reaping it, so the caller sleeps on a condition with a deadline, and the
// kill at the deadline reaches the child itself, never a process that took its pid.

#include "kernel/BoundedRun.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>

extern char** environ;

namespace lum {
namespace {

struct Watch {
  pid_t pid;
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed;
  bool ended = false;
};

void* awaitEnd(void* argument) {
  Watch& watch = *static_cast<Watch*>(argument);
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(watch.pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  pthread_mutex_lock(&watch.mutex);
  watch.ended = true;
  pthread_cond_signal(&watch.changed);
  pthread_mutex_unlock(&watch.mutex);
  return nullptr;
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

// Whether the child ended before the deadline.
bool endsBefore(Watch& watch, const struct timespec& deadline) {
  pthread_mutex_lock(&watch.mutex);
  int waited = 0;
  while (!watch.ended && waited == 0) waited = pthread_cond_timedwait(&watch.changed, &watch.mutex, &deadline);
  const bool ended = watch.ended;
  pthread_mutex_unlock(&watch.mutex);
  return ended;
}

// The exit status of a child that has ended or been killed, or -1.
int reap(pid_t pid) {
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int runBounded(const char* path, char* const argv[], int limitMillis) {
  pid_t pid;
  const int spawned = posix_spawn(&pid, path, nullptr, nullptr, argv, environ);
  if (spawned != 0) {
    errno = spawned;
    return -1;
  }
  const struct timespec deadline = monotonicAfter(limitMillis);
  Watch watch;
  watch.pid = pid;
  pthread_t waiter;
  if (!initCondition(watch.changed)) {
    kill(pid, SIGKILL);
    reap(pid);
    return -1;
  }
  // Without a waiter there is no wait with a limit: the child goes at once.
  const bool watched = pthread_create(&waiter, nullptr, awaitEnd, &watch) == 0;
  const bool ended = watched && endsBefore(watch, deadline);
  // Not reaped yet, so the pid is still the child's.
  if (!ended) kill(pid, SIGKILL);
  if (watched) pthread_join(waiter, nullptr);
  pthread_cond_destroy(&watch.changed);
  const int status = reap(pid);
  return ended ? status : -1;
}

}  // namespace lum
