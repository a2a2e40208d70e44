// lum_bench_stamp COMMAND [ARG...]: runs the command with its standard output and error
// on a pipe and prints each line it writes prefixed with the milliseconds since just
// before the start, and last the time it ended. Reads whatever the pipe holds at once, so
// the stamps lag the writes by no more than a read.

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

double nowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s COMMAND [ARG...]\n", argc > 0 ? argv[0] : "lum_bench_stamp");
    return 2;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    return 1;
  }
  const double start = nowMs();
  pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 1;
  }
  if (child == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    _exit(127);
  }
  close(fds[1]);
  std::string pending;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
    const double at = nowMs() - start;
    pending.append(buffer, static_cast<size_t>(n));
    size_t from = 0;
    for (size_t end; (end = pending.find('\n', from)) != std::string::npos; from = end + 1)
      std::printf("%.3f\t%s\n", at, pending.substr(from, end - from).c_str());
    pending.erase(0, from);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const double end = nowMs() - start;
  if (!pending.empty()) std::printf("%.3f\t%s\n", end, pending.c_str());
  std::printf("%.3f\t(exit %d)\n", end, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
