// A child process waited for with a time limit. A process descriptor becomes readable
// when its process ends, so the wait sleeps in poll until then or until the limit, and
// the kill cannot reach another process that took a recycled pid.

#include "kernel/BoundedRun.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace lum {
namespace {

// Through syscall: the C library's own declarations lack C linkage in some releases.
int openProcess(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int signalProcess(int pidfd, int sig) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// Monotonic: the caller has often just set the wall clock.
long long monotonicMillis() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether the process ended before the deadline. Signals that interrupt the wait do
// not move the deadline.
bool endsBefore(int pidfd, long long deadline) {
  for (;;) {
    const long long left = deadline - monotonicMillis();
    if (left <= 0) return false;
    struct pollfd ended = {pidfd, POLLIN, 0};
    const int n = poll(&ended, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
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
  const long long deadline = monotonicMillis() + limitMillis;
  const int pidfd = openProcess(pid);
  if (pidfd < 0) {
    // No way to wait with a limit. ESRCH: already gone, reaped by a SIGCHLD ignored, so
    // its pid may be another process's by now.
    if (errno != ESRCH) kill(pid, SIGKILL);
    reap(pid);
    return -1;
  }
  const bool ended = endsBefore(pidfd, deadline);
  if (!ended) signalProcess(pidfd, SIGKILL);
  close(pidfd);
  const int status = reap(pid);
  return ended ? status : -1;
}

}  // namespace lum
