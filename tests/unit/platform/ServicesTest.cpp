/*
 * Runs LumQnx's file locking, trace, thread dump, MD5 and UUID calls and checks their results and
 * what they leave behind. Lock tests work on real files in a temporary directory, with a second
 * process as the rival owner, because the answer depends on the kernel's flock state. Trace,
 * signal and network address go through a FakeKernel that ScopedKernel installs for one test.
 * Process-wide settings such as the umask and the working directory are changed by scoped objects,
 * so they return to their old values when the test ends.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChildCall.h"
#include "FakeKernel.h"
#include "StressScale.h"
#include "TempDir.h"
#include "TestText.h"
#include "ident/UuidState.h"
#include "lum/LumQnx.h"

using lum::test::ChildOutcome;
using lum::test::FakeKernel;
using lum::test::ScopedChdir;
using lum::test::ScopedKernel;
using lum::test::TempDir;

extern char** environ;

namespace fs = std::filesystem;

namespace {

class ScopedUmask {
 public:
  // umask can only be read by setting it, so the one call both installs the new mask and yields
  // the value to restore.
  explicit ScopedUmask(mode_t mask) : previous_(umask(mask)) {}
  ~ScopedUmask() { umask(previous_); }

 private:
  mode_t previous_;
};

// A child process holding an exclusive flock on path until the object goes.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int ready[2];
    // If a pipe fails, locked_ stays false, and the test stops at its assertion on locked().
    if (pipe(ready) != 0 || pipe(release_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The child must drop its own copy of the write end, or its read below would never see end
      // of file after the parent closes.
      close(release_[1]);
      int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
      char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      char c;
      while (read(release_[0], &c, 1) > 0) {
      }
      // _exit skips the exit handlers and stdio buffers inherited from the test process.
      _exit(0);
    }
    // With this copy closed, a child that dies before reporting gives the read below end of file
    // instead of blocking it.
    close(ready[1]);
    close(release_[0]);
    char ok = 'n';
    locked_ = read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
  }
  ~LockHolder() {
    // Closing the write end ends the child's read loop. The wait then makes sure that its
    // descriptor, and with it the lock, is gone before the destructor returns.
    close(release_[1]);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool locked_ = false;
};

TEST(ServicesTest, LockFileCreatesAMissingFileOwnerOnly) {
  TempDir tmp;
  // Under mask 022 a file requested with 0666 would come out as 0644, so the 0600 below is not the
  // mask's doing.
  ScopedUmask mask(022);
  LumQnx lum;
  std::string path = tmp.at("fresh.lock");
  EXPECT_EQ(lum.lockFile(path.c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 0);
}

TEST(ServicesTest, LockFileProbesWithoutKeepingTheLock) {
  TempDir tmp;
  LumQnx lum;
  std::string path = tmp.write("data", "keep me");
  EXPECT_EQ(lum.lockFile(path.c_str()), 0);
  // flock treats two opens of one file as rivals even within a process, so a lock left over from
  // the first probe would refuse this one.
  EXPECT_EQ(lum.lockFile(path.c_str()), 0);
  // Not truncated.
  EXPECT_EQ(lum::test::readFile(path), "keep me");
  {
    LockHolder holder(path);
    ASSERT_TRUE(holder.locked());
    EXPECT_EQ(lum.lockFile(path.c_str()), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
  }
  EXPECT_EQ(lum.lockFile(path.c_str()), 0);
}

// Every child started between a probe's open and its close holds a copy of the probe's
// descriptor until it execs; a lock still on that descriptor then outlives the probe.
TEST(LockProbeConcurrencyTest, ProbesOfUnlockedFilesAreNeverRefusedWhileChildrenStart) {
  TempDir tmp;
  ChildOutcome outcome = lum::test::callInChild(
      [&] {
        constexpr int kThreads = 8;
        const int kChildren = 300 * lum::test::stressScale();
        std::atomic<bool> starting{true};
        std::atomic<long> probes{0}, refused{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
          threads.emplace_back([&, t] {
            // One file per thread: a refusal can then not come from another thread's probe.
            const std::string path = tmp.at("probe" + std::to_string(t) + ".lock");
            LumQnx lum;
            while (starting.load()) {
              if (lum.lockFile(path.c_str()) != 0) ++refused;
              ++probes;
            }
          });
        }
        int started = 0;
        char arg0[] = "/bin/true";
        char* argv[] = {arg0, nullptr};
        for (int i = 0; i < kChildren; ++i) {
          pid_t pid;
          // A failed spawn is not retried. It leaves started short of kChildren, which the
          // comparison of the answer reports.
          if (posix_spawn(&pid, arg0, nullptr, nullptr, argv, environ) != 0) continue;
          ++started;
          while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
          }
        }
        starting = false;
        for (std::thread& thread : threads) thread.join();
        // How many probes run depends on timing, so the count is reduced to 0 or 1 to keep the
        // answer comparable as text.
        return "started=" + std::to_string(started) + " probed=" + std::to_string(probes > 0) +
               " refused=" + std::to_string(refused.load());
      },
      120);
  ASSERT_FALSE(outcome.timedOut);
  ASSERT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.answer,
            "started=" + std::to_string(300 * lum::test::stressScale()) + " probed=1 refused=0");
}

TEST(ServicesTest, LockAndUnlockRefuseWhatCannotBeOpened) {
  TempDir tmp;
  LumQnx lum;
  std::string orphan = tmp.at("missing/dir/file");
  std::string missing = tmp.at("missing-file");
  EXPECT_EQ(lum.lockFile(orphan.c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(lum.unlockFile(missing.c_str(), 3), -1);
  // Unlocking must not create the file it fails to open, unlike locking, which creates a missing
  // file.
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_FALSE(fs::exists(tmp.at("missing")));
  EXPECT_EQ(lum.lockFile(nullptr), -1);
  EXPECT_EQ(lum.unlockFile(nullptr, 0), -1);
}

TEST(ServicesTest, UnlockFileIgnoresTheDescriptor) {
  TempDir tmp;
  LumQnx lum;
  std::string path = tmp.write("data", "");
  for (int descriptor : {-1, 0, 12345}) {
    SCOPED_TRACE(descriptor);
    EXPECT_EQ(lum.unlockFile(path.c_str(), descriptor), 0);
  }
}

TEST(ServicesTest, TraceAndThreadDumpGoThroughTheKernel) {
  FakeKernel kernel;
  ScopedKernel scoped(&kernel);
  LumQnx lum;
  for (int result : {0, -1}) {
    kernel.traceResult = result;
    // The results 0 and -1 give the events 40 and 39, so one list shows both the order and the
    // arguments.
    EXPECT_EQ(lum.traceEvent(40 + result), result);
  }
  EXPECT_EQ(kernel.traceEvents, (std::vector<int>{40, 39}));
  EXPECT_EQ(lum.dumpThreads(), 0);
  // The fake only records the signal; a real SIGQUIT would by default end the test process.
  EXPECT_EQ(kernel.signals, std::vector<int>{SIGQUIT});
}

TEST(ServicesTest, DigestMD5) {
  struct Case {
    const char* data;
    int length;
    const char* hex;
  } cases[] = {
      {"", 0, "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", 3, "900150983cd24fb0d6963f7d28e17f72"},
      {"abcdef", 3, "900150983cd24fb0d6963f7d28e17f72"},  // only length bytes
      {"abc", -1, "d41d8cd98f00b204e9800998ecf8427e"},    // never read before the data
  };
  LumQnx lum;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.data) + "/" + std::to_string(c.length));
    unsigned char digest[16];
    // digestMD5 takes a pointer to non-const bytes, so it gets a writable copy of the literal.
    std::string data = c.data;
    lum.digestMD5(reinterpret_cast<unsigned char*>(data.data()), c.length, digest);
    EXPECT_EQ(lum::test::hex(digest, sizeof digest), c.hex);
  }
}

TEST(ServicesTest, GenerateUuidGivesVersionOneVariantTwoHalves) {
  // The generator keeps its random node in the working directory.
  TempDir tmp;
  ScopedChdir chdir(tmp.path());
  FakeKernel kernel;
  kernel.ethernet = lum::Kernel::kEthernetOk;
  const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(kernel.mac, mac, sizeof mac);
  ScopedKernel scoped(&kernel);
  // As in a fresh process: the node is the first UUID's, whatever test made it.
  lum::uuid::resetProcessState();
  LumQnx lum;
  long long most[2] = {0, 0}, least[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    lum.generateUuid(&most[i], &least[i]);
    const auto m = static_cast<unsigned long long>(most[i]);
    const auto l = static_cast<unsigned long long>(least[i]);
    // The version is in the top four bits of the first half, the variant in bits 15 and 14 of the
    // second, where binary 10 reads as 2.
    EXPECT_EQ(m >> 60, 1u);
    EXPECT_EQ((l >> 14) & 3u, 2u);
    // The node lies in the top 48 bits of leastSig, its last octet first.
    EXPECT_EQ(l >> 16, 0x554433221102ull);
  }
  // The node is the same in both UUIDs, so the difference has to come from the remaining bits.
  EXPECT_TRUE(most[0] != most[1] || least[0] != least[1]);
}

}  // namespace
