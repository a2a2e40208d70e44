/*
 * Forks a child that runs the function and sends its string back through a pipe. The parent reads
 * until the pipe closes or a monotonic deadline passes, then reaps the child under that same
 * deadline and turns the way it ended into a status number.
 */
#include "ChildCall.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace lum::test {
namespace {

long long nowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

ChildOutcome callInChild(const std::function<std::string()>& fn, int timeoutSeconds) {
  ChildOutcome outcome;
  int fds[2];
  // Close-on-exec keeps a program that fn starts from holding the write end open. If pipe or fork
  // fails, the outcome keeps its defaults: status -1, not timed out.
  if (pipe2(fds, O_CLOEXEC) != 0) return outcome;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return outcome;
  }
  if (pid == 0) {
    close(fds[0]);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
    std::string answer = fn();
    std::fflush(nullptr);
    // _exit skips the exit handlers and static destructors copied from the parent; 125 marks an
    // answer that could not be written whole.
    _exit(writeAll(fds[1], answer) ? 0 : 125);
  }
  // While the parent held its own write end, read would never report end of file.
  close(fds[1]);
  const long long deadline = nowMs() + 1000LL * timeoutSeconds;
  for (;;) {
    long long left = deadline - nowMs();
    if (left <= 0) {
      outcome.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    struct pollfd p = {fds[0], POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    char buf[4096];
    ssize_t got = read(fds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the child closed its end: it has ended
    outcome.answer.append(buf, static_cast<size_t>(got));
  }
  close(fds[0]);
  // The pipe can close before the child ends; the limit holds for its end too.
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, outcome.timedOut ? 0 : WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (done == 0 && nowMs() >= deadline) {
      outcome.timedOut = true;
      kill(pid, SIGKILL);
    } else if (done == 0) {
      usleep(1000);
    }
  }
  // A crash by signal 11 gives 139, a kill by SIGKILL (9) gives 137.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

}  // namespace lum::test
