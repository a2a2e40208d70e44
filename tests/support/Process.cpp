/*
 * Starts child processes for tests and reduces how they ended to one number. runProcess prepares
 * the command line and environment, forks, drains both output pipes against a deadline and only
 * then reaps the child. Programs of the build get the words of targetCommand in front.
 * failedStartStatus uses posix_spawn instead, because it probes how that call reports a failed
 * exec.
 */
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

extern char** environ;

namespace lum::test {
namespace {

// Inherited variables go in first, then unsetEnv removes and setEnv overwrites, so a name in both
// ends up set.
std::vector<std::string> childEnvironment(const ProcessSpec& spec) {
  std::map<std::string, std::string> vars;
  if (!spec.cleanEnvironment) {
    for (char** e = environ; *e; ++e) {
      const char* eq = std::strchr(*e, '=');
      if (eq) vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
  }
  for (const auto& name : spec.unsetEnv) vars.erase(name);
  for (const auto& [k, v] : spec.setEnv) vars[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

// Monotonic seconds, so a change of the wall clock does not move a deadline.
double now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

bool isBuildProgram(const std::string& path) {
  // The closing slash keeps siblings out: for a directory /b, /b/x matches and /bc/x does not.
  const std::string prefix = std::string(LUM_TEST_BINARY_DIR) + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::vector<std::string> targetCommand(const std::string& program) {
#ifdef LUM_TEST_EMULATOR
  std::vector<std::string> words = {LUM_TEST_EMULATOR};
#else
  std::vector<std::string> words;
#endif
  words.push_back(program);
  return words;
}

ProcessResult runProcess(const ProcessSpec& spec) {
  std::vector<std::string> words = spec.wrapper;
  if (!spec.argv.empty() && isBuildProgram(spec.argv[0])) {
    std::vector<std::string> program = targetCommand(spec.argv[0]);
    words.insert(words.end(), program.begin(), program.end());
    words.insert(words.end(), spec.argv.begin() + 1, spec.argv.end());
  } else {
    words.insert(words.end(), spec.argv.begin(), spec.argv.end());
  }
  std::vector<std::string> envStrings = childEnvironment(spec);
  // Both arrays point into words and envStrings, which must stay unchanged until the exec.
  std::vector<char*> argv, envp;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    if (!spec.cwd.empty() && chdir(spec.cwd.c_str()) != 0) _exit(126);
    // A process group of its own lets kill(-pid) at the deadline reach the child's descendants
    // too.
    setpgid(0, 0);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // With a write end still open here, the pipes would never reach end of file and the loop would
  // run to the deadline.
  close(outPipe[1]);
  close(errPipe[1]);

  ProcessResult result;
  struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  double deadline = now() + spec.timeoutSeconds;
  while (open > 0) {
    // Rounded down to whole milliseconds: 0.0005 s left gives 0 and counts as timed out.
    int waitMs = static_cast<int>((deadline - now()) * 1000);
    if (waitMs <= 0) {
      result.timedOut = true;
      kill(-pid, SIGKILL);
      break;
    }
    int n = poll(fds, 2, waitMs);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        // poll ignores an entry with a negative descriptor.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by SIGKILL (9) gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

int failedStartStatus(const std::string& missing) {
  std::string path = missing;
  char* argv[] = {path.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace lum::test
