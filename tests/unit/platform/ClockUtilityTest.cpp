// The clock utility as setting the time runs it: a fake one laid in the test's tree stands
// in for the device's, so nothing here runs the machine's own. Every case runs in a child
// process with a time limit, so a wait that never ends fails its case.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "ChildCall.h"
#include "Process.h"
#include "TempDir.h"
#include "kernel/BoundedRun.h"
#include "lum/LumQnx.h"
#include "util/DevicePaths.h"

namespace {

using lum::test::ChildOutcome;
using lum::test::ScopedChdir;
using lum::test::TempDir;

static_assert(std::strcmp(lum::device::kRoot, ".") == 0, "the clock utility lies below the working directory");

// The build's clock utility, relative to the tree, and the line a fake one records.
const std::string kUtility = lum::device::kClockUtility + sizeof lum::device::kRoot;
const std::string kUtilityArgs =
    std::string(lum::device::kClockUtility) + " " + lum::device::kClockUtilityOption + "\n";

// A fake utility at the device's place: a shell script with this body, or nothing.
void layUtility(const TempDir& tree, const char* body, mode_t mode = 0755) {
  if (!body) return;
  const std::string path = tree.write(kUtility, std::string("#!/bin/sh\n") + body + "\n");
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << std::strerror(errno);
}

long long millisOf(const struct timeval& t) { return static_cast<long long>(t.tv_sec) * 1000 + t.tv_usec / 1000; }

long long monotonicMillis() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

long long cpuMillis() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return millisOf(usage.ru_utime) + millisOf(usage.ru_stime);
}

void ignoreAlarm(int) {}

// While it lives, every other thread of this process is sent SIGALRM every 10 ms, its
// handler installed without SA_RESTART: each wait in a system call, on whichever thread,
// ends early with EINTR.
class Interrupter {
 public:
  Interrupter() {
    struct sigaction action{};
    action.sa_handler = ignoreAlarm;
    sigaction(SIGALRM, &action, nullptr);
    thread_ = std::thread([this] { run(); });
  }
  ~Interrupter() {
    stop_ = true;
    thread_.join();
  }

 private:
  void run() {
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    while (!stop_) {
      if (DIR* tasks = opendir("/proc/self/task")) {
        while (struct dirent* task = readdir(tasks)) {
          const pid_t tid = std::atoi(task->d_name);
          if (tid > 0 && tid != self) syscall(SYS_tgkill, getpid(), tid, SIGALRM);
        }
        closedir(tasks);
      }
      usleep(10000);
    }
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Setting the time runs the utility with one argument; 0 leaves the system clock alone,
// so the machine's own kernel may serve.
TEST(ClockUtilityTest, SetTimeRunsTheTreesUtilityAndGivesItsStatus) {
  constexpr int kCannotStart = 1000;
  struct Case {
    const char* name;
    const char* body;  // null: no utility
    mode_t mode;
    int status;  // kCannotStart: what a start that fails gives
  } cases[] = {
      {"succeeds", "echo \"$0 $*\" >utility.args", 0755, 0},
      {"exits with a status", "echo \"$0 $*\" >utility.args; exit 3", 0755, 3},
      {"missing", nullptr, 0755, kCannotStart},
      {"not executable", "exit 0", 0644, kCannotStart},
      {"killed by a signal", "echo \"$0 $*\" >utility.args; kill -KILL $$", 0755, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tree;
    const int status = c.status == kCannotStart ? lum::test::failedStartStatus(tree.at("no-such-utility")) : c.status;
    layUtility(tree, c.body, c.mode);
    ScopedChdir cd(tree.path());
    ChildOutcome outcome = lum::test::callInChild([] { return std::to_string(LumQnx().setTime(0)); });
    ASSERT_FALSE(outcome.timedOut);
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.answer, std::to_string(status));
    const bool ran = c.body && std::strstr(c.body, "utility.args");
    EXPECT_EQ(lum::test::readFile(tree.at("utility.args")), ran ? kUtilityArgs : "");
  }
}

// The wait for the utility: its status while it ends within the limit; past the limit it
// is killed and reaped (the caller is left with no child at all), and the caller sleeps
// meanwhile. Signals that interrupt the wait neither end it nor move its deadline.
TEST(ClockUtilityTest, TheWaitEndsAtTheLimitAndLeavesNoChild) {
  struct Case {
    const char* name;
    const char* body;
    bool signals;
    int limitMillis;
    int status;
    bool killed;
  } cases[] = {
      {"ends in time", "exit 4", false, 5000, 4, false},
      {"ends in time while signals interrupt", "sleep 0.3; exit 4", true, 5000, 4, false},
      {"sleeps past the limit", "exec sleep 30", false, 500, -1, true},
      {"sleeps past the limit while signals interrupt", "exec sleep 30", true, 500, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tree;
    layUtility(tree, c.body);
    const std::string path = tree.at(kUtility);
    ChildOutcome outcome = lum::test::callInChild([&] {
      std::optional<Interrupter> interrupter;
      if (c.signals) interrupter.emplace();
      std::string arg0 = path;
      char* argv[] = {arg0.data(), nullptr};
      const long long startCpu = cpuMillis(), start = monotonicMillis();
      const int status = lum::runBounded(path.c_str(), argv, c.limitMillis);
      const long long took = monotonicMillis() - start, cpu = cpuMillis() - startCpu;
      const bool childLeft = waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD;
      return std::to_string(status) + " " + std::to_string(took) + " " + std::to_string(cpu) + " " +
             (childLeft ? "child left" : "no child");
    });
    ASSERT_FALSE(outcome.timedOut) << "the wait did not end";
    ASSERT_EQ(outcome.status, 0);
    int status = 0;
    long long took = 0, cpu = 0;
    char left[16] = {};
    ASSERT_EQ(std::sscanf(outcome.answer.c_str(), "%d %lld %lld %15[a-z ]", &status, &took, &cpu, left), 4)
        << outcome.answer;
    EXPECT_EQ(status, c.status);
    EXPECT_STREQ(left, "no child");
    if (c.killed) {
      EXPECT_GE(took, c.limitMillis);
      EXPECT_LT(took, c.limitMillis + 5000);
      EXPECT_LT(cpu * 2, took) << "the wait kept the processor busy";
    }
  }
}

// The limit setting the time holds to: ten seconds of a utility that never ends, then -1.
TEST(ClockUtilityTest, SetTimeGivesUpOnAUtilityAfterTenSeconds) {
  TempDir tree;
  layUtility(tree, "exec sleep 60");
  ScopedChdir cd(tree.path());
  ChildOutcome outcome = lum::test::callInChild(
      [] {
        const long long start = monotonicMillis();
        const int status = LumQnx().setTime(0);
        const long long took = monotonicMillis() - start;
        const bool childLeft = waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD;
        const bool inTenSeconds = took >= 10000 && took < 15000;
        return std::to_string(status) + (inTenSeconds ? " in ten seconds" : " took " + std::to_string(took)) +
               (childLeft ? ", child left" : "");
      },
      30);
  ASSERT_FALSE(outcome.timedOut);
  ASSERT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.answer, "-1 in ten seconds");
}

// Reads the pid a utility wrote; 0 when there is none.
pid_t readPid(const std::string& path) { return static_cast<pid_t>(std::atoi(lum::test::readFile(path).c_str())); }

// Whether the process runs the program named and waits in it: its exec is done, the
// descriptors the exec closes included (the kernel renames the process before it closes
// them).
bool asleepIn(const std::string& proc, const char* program) {
  if (lum::test::readFile(proc + "/comm") != std::string(program) + "\n") return false;
  const std::string stat = lum::test::readFile(proc + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && stat.compare(close, 4, ") S ") == 0;
}

// The descriptors a process holds once it sleeps in the program named, within five seconds.
std::set<int> descriptorsOnceRunning(pid_t pid, const char* program) {
  const std::string proc = "/proc/" + std::to_string(pid);
  for (int i = 0; i < 500 && !asleepIn(proc, program); ++i) usleep(10000);
  std::set<int> fds;
  if (DIR* dir = opendir((proc + "/fd").c_str())) {
    while (struct dirent* d = readdir(dir)) {
      if (d->d_name[0] != '.') fds.insert(std::atoi(d->d_name));
    }
    closedir(dir);
  }
  return fds;
}

// Whether a process (not this one's child) has ended, or become a zombie that another
// process may yet reap, within five seconds.
bool endsWithinFiveSeconds(pid_t pid) {
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  for (int i = 0; i < 500; ++i) {
    const std::string text = lum::test::readFile(stat);
    const size_t close = text.rfind(')');
    if (close == std::string::npos || text.compare(close, 4, ") Z ") == 0) return true;
    usleep(10000);
  }
  return false;
}

// The utility holds nothing of its caller but the standard descriptors, and neither does
// what it starts in the background; at the limit that is killed with it.
TEST(ClockUtilityTest, TheUtilityStartsCleanAndItsGroupEndsAtTheLimit) {
  struct Case {
    const char* name;
    const char* body;
    int limitMillis;
    int status;
    const char* background;  // how its background child is found afterwards
  } cases[] = {
      {"ends in time, its child runs on", "sleep 30 & echo $! >bg.pid", 5000, 0, "running with 0 1 2"},
      {"past the limit", "sleep 30 & echo $! >bg.pid; exec sleep 30", 500, -1, "ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tree;
    layUtility(tree, c.body);
    const std::string path = tree.at(kUtility);
    ScopedChdir cd(tree.path());
    ChildOutcome outcome = lum::test::callInChild([&] {
      // Descriptors of the caller's that a careless start would hand on: neither is
      // close-on-exec.
      const int file = open("/dev/null", O_RDONLY);
      int channel[2];
      if (file < 0 || pipe(channel) != 0) return std::string("no descriptors");
      std::string arg0 = path;
      char* argv[] = {arg0.data(), nullptr};
      const int status = lum::runBounded(path.c_str(), argv, c.limitMillis);
      const pid_t background = readPid("bg.pid");
      if (background <= 0) return std::to_string(status) + " no background child";
      std::string seen;
      if (status != 0) {
        seen = endsWithinFiveSeconds(background) ? "ended" : "still running";
      } else {
        seen = "running with";
        for (int fd : descriptorsOnceRunning(background, "sleep")) seen += " " + std::to_string(fd);
      }
      kill(background, SIGKILL);
      return std::to_string(status) + " " + seen;
    });
    ASSERT_FALSE(outcome.timedOut);
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.answer, std::to_string(c.status) + " " + c.background);
  }
}

int refuseThread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

// Without a thread to watch the limit, a utility that has started is waited for to its
// end, past the limit, and its status given: it is never killed for want of a watcher.
TEST(ClockUtilityTest, WithoutAWatcherTheUtilityIsWaitedForToItsEnd) {
  TempDir tree;
  layUtility(tree, "sleep 0.5; exit 5");
  ScopedChdir cd(tree.path());
  const std::string path = tree.at(kUtility);
  ChildOutcome outcome = lum::test::callInChild([&] {
    lum::setBoundedRunThreadStart(refuseThread);
    std::string arg0 = path;
    char* argv[] = {arg0.data(), nullptr};
    const int bounded = lum::runBounded(path.c_str(), argv, 100);
    const int setTime = LumQnx().setTime(0);
    return std::to_string(bounded) + " " + std::to_string(setTime);
  });
  ASSERT_FALSE(outcome.timedOut);
  ASSERT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.answer, "5 5");
}

}  // namespace
