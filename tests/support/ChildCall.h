#ifndef LUM_TESTS_CHILDCALL_H
#define LUM_TESTS_CHILDCALL_H

// Runs a function in a forked child process with a time limit: a call that hangs or
// crashes fails the test that made it instead of stalling or ending the suite.

#include <functional>
#include <string>

namespace lum::test {

struct ChildOutcome {
  bool timedOut = false;
  int status = -1;     // exit status, or 128 + signal
  std::string answer;  // what the function returned
};

// Calls fn in a child (same memory image, working directory and installed kernel); the
// child's standard output goes to /dev/null. A child still running after timeoutSeconds
// is killed.
ChildOutcome callInChild(const std::function<std::string()>& fn, int timeoutSeconds = 20);

}  // namespace lum::test

#endif
