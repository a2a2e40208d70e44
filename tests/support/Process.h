#ifndef LUM_TESTS_PROCESS_H
#define LUM_TESTS_PROCESS_H

// Runs a program as a child process in a chosen directory and environment, with a time
// limit, and collects what it wrote and how it ended.

#include <map>
#include <string>
#include <vector>

namespace lum::test {

struct ProcessResult {
  int status = -1;      // exit status, or 128 + signal
  bool timedOut = false;
  std::string out;      // standard output
  std::string err;      // standard error
};

struct ProcessSpec {
  std::vector<std::string> argv;
  std::string cwd;
  // Replaces the child's environment when set; otherwise the parent's, with changes.
  bool cleanEnvironment = false;
  std::map<std::string, std::string> setEnv;
  std::vector<std::string> unsetEnv;
  int timeoutSeconds = 120;
  // Runs the program through these words first (e.g. setpriv ... --).
  std::vector<std::string> wrapper;
};

// A program of this build (below its binary directory) is the target's: on a cross
// build it runs through the target's emulator.
ProcessResult runProcess(const ProcessSpec& spec);

// The words that run program, a program of this build, from a command line: the
// emulator's first on a cross build. For a program started by another one (e.g. a shell).
std::vector<std::string> targetCommand(const std::string& program);

// What starting a program that does not exist gives here: -1 where posix_spawn reports the
// failed exec; where it cannot (under a user-mode emulator, which forks instead of sharing
// memory until the exec), the child's exit status 127, as POSIX allows. missing: a path
// where nothing lies.
int failedStartStatus(const std::string& missing);

}  // namespace lum::test

#endif
