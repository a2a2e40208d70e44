// The launch entry's exception barrier: what escapes a run becomes a refusal, while a
// thread's forced unwind (pthread_exit, cancellation) goes on through it.

#include <pthread.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "ChildCall.h"
#include "TempDir.h"
#include "lum/LumLauncher.h"
#include "util/Port.h"

namespace lum::test {
namespace {

class EndingLauncher : public LumLauncher {
 public:
  enum Ending { kThrow, kThreadExit };
  explicit EndingLauncher(Ending ending) : ending_(ending) {}

  using LumLauncher::lum;
  int lum(const char*, int, char**, LumCallback) override {
    if (ending_ == kThrow) throw std::runtime_error("run");
    pthread_exit(reinterpret_cast<void*>(7));
  }

 private:
  Ending ending_;
};

TEST(LauncherEntry, AnEscapingExceptionIsARefusal) {
  EndingLauncher launcher(EndingLauncher::kThrow);
  int result = 0;
  std::string out = capture(1, [&] { result = launcher.lum("app/Main", 0, nullptr); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(out, "Error: The launch failed unexpectedly\n");
}

void* launchOnThread(void* launcher) {
  static_cast<EndingLauncher*>(launcher)->lum("app/Main", 0, nullptr);
  return nullptr;  // the run ends the thread before this
}

TEST(LauncherEntry, AThreadExitUnwindsThroughTheLaunch) {
  if (!LUM_HAVE_FORCED_UNWIND) GTEST_SKIP() << "this runtime ends a thread without unwinding it";
  // A barrier that swallowed the unwind would abort the process: in a child, that is a
  // status instead of the end of the suite.
  ChildOutcome outcome = callInChild([] {
    EndingLauncher launcher(EndingLauncher::kThreadExit);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, launchOnThread, &launcher) != 0) return std::string("no thread");
    void* value = nullptr;
    pthread_join(thread, &value);
    return std::string(value == reinterpret_cast<void*>(7) ? "exited" : "returned");
  });
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.answer, "exited");
}

}  // namespace
}  // namespace lum::test
