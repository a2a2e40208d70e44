/*
 * Checks that Lum, LumCore and LumProperties each hand out one object per process until unload,
 * also when many threads make the first call together, and that the platform service passes its
 * work to the core. The instances outlive a single test, so tests that need a fresh object call
 * unload first. Behaviour is observed through the fake kernel's clock, prefilled buffers and
 * captured standard error.
 */
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FakeKernel.h"
#include "StressScale.h"
#include "TempDir.h"
#include "lum/Lum.h"
#include "lum/LumCore.h"
#include "lum/LumProperties.h"
#include "lum/LumQnx.h"
#include "util/DevicePaths.h"

using lum::test::FakeKernel;
using lum::test::ScopedChdir;
using lum::test::ScopedKernel;
using lum::test::stressScale;
using lum::test::TempDir;

namespace {

TEST(SingletonTest, PlatformServiceIsOneObjectHoldingTheCore) {
  Lum* lum = Lum::getInstance();
  ASSERT_NE(lum, nullptr);
  EXPECT_EQ(Lum::getInstance(), lum);
  auto* qnx = dynamic_cast<LumQnx*>(lum);
  ASSERT_NE(qnx, nullptr);
  EXPECT_EQ(qnx->coreService(), LumCore::getInstance());
  EXPECT_NE(dynamic_cast<LumCoreQnx*>(LumCore::getInstance()), nullptr);
}

TEST(SingletonTest, UnloadGivesAFreshPlatformServiceOverTheSameCore) {
  FakeKernel kernel;
  ScopedKernel scoped(&kernel);
  LumCore* core = LumCore::getInstance();
  Lum* first = Lum::getInstance();
  ASSERT_NE(first, nullptr);
  // An object's first clock reading sets its zero point, so this needs an instance whose clock has
  // not been read yet.
  EXPECT_EQ(first->getTickCount(), 0);
  kernel.cycles = 5000000000u;
  // The readings count from the first one, one tick per million cycles here: 5000000000 cycles
  // give 5000.
  EXPECT_EQ(first->getTickCount(), 5000);

  Lum::unload();
  Lum* second = Lum::getInstance();
  ASSERT_NE(second, nullptr);
  // The address may well be reused; the clock state tells the objects apart.
  EXPECT_EQ(second->getTickCount(), 0);
  kernel.cycles = 6000000000u;
  // The new object started at 5000000000 cycles, so 6000000000 is 1000 ticks on; a clock state
  // kept from the first object would give 6000.
  EXPECT_EQ(second->getTickCount(), 1000);
  EXPECT_EQ(LumCore::getInstance(), core);
  EXPECT_EQ(dynamic_cast<LumQnx*>(second)->coreService(), core);
}

TEST(SingletonTest, UnloadWithoutInstanceDoesNothing) {
  Lum::unload();
  LumCore::unload();
  LumProperties::unload();
  // Whatever the first call found, this one surely runs without an instance.
  Lum::unload();
  ASSERT_NE(Lum::getInstance(), nullptr);
  EXPECT_EQ(Lum::getInstance(), Lum::getInstance());
}

TEST(SingletonTest, SovaHomeIsABoundedCopy) {
  const size_t length = std::strlen(lum::device::kHome);
  // The home path must be longer than 8 characters for the capacity of 8 to cut it.
  ASSERT_GT(length, 8u);
  LumCore* core = LumCore::getInstance();
  for (unsigned int capacity : {1088u, 8u, 0u}) {
    SCOPED_TRACE(capacity);
    std::vector<char> buffer(1100, 'X');
    core->getSovaHome(buffer.data(), capacity);
    // At capacity 8 exactly 8 characters are copied and no terminator follows; at 1088 the rest is
    // filled with zeros; at 0 the buffer stays untouched.
    const size_t copied = std::min<size_t>(length, capacity);
    EXPECT_EQ(std::string(buffer.data(), copied), std::string(lum::device::kHome, copied));
    for (size_t i = copied; i < capacity; ++i) ASSERT_EQ(buffer[i], '\0') << i;
    for (size_t i = capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 'X') << i;
  }
  // The platform service hands the same request to the core.
  char viaLum[1088];
  // Without a terminator written by the call, the comparison below would run into these X bytes.
  std::memset(viaLum, 'X', sizeof viaLum);
  Lum::getInstance()->getSovaHome(viaLum, sizeof viaLum);
  EXPECT_STREQ(viaLum, lum::device::kHome);
}

TEST(SingletonTest, PrintLastErrorWritesTheErrnoLineAndKeepsErrno) {
  struct Case {
    int error;
    const char* line;
  } cases[] = {{0, ""}, {ENOENT, "ERROR: [2] No such file or directory\n"}};
  for (const Case& c : cases) {
    for (bool viaLum : {false, true}) {
      SCOPED_TRACE(std::to_string(c.error) + (viaLum ? " via Lum" : " via LumCore"));
      int after = -1;
      std::string err = lum::test::capture(2, [&] {
        errno = c.error;
        if (viaLum)
          Lum::getInstance()->printLastError();
        else
          LumCore::getInstance()->printLastError();
        // errno is read before capture restores the stream, since its own system calls could
        // change it.
        after = errno;
      });
      EXPECT_EQ(err, c.line);
      EXPECT_EQ(after, c.error);
    }
  }
}

// All threads released at once onto the first call.
template <typename F>
std::vector<const void*> raceFirstCall(F call) {
  constexpr int kThreads = 16;
  std::atomic<bool> go{false};
  std::vector<const void*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Yield while waiting: spinning starves the other threads on a small machine.
      while (!go.load()) std::this_thread::yield();
      // Each thread writes only its own slot, and the joins below come before the vector is read,
      // so no lock is needed.
      seen[i] = call();
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  return seen;
}

TEST(SingletonTest, RacingFirstCallsCreateOneObjectEach) {
  TempDir tmp;
  tmp.write("kelvane/lib/lum.properties", "a=b\n");
  ScopedChdir chdir(tmp.path());
  struct Case {
    const char* name;
    // Lambdas without captures convert to plain function pointers, and the common const void*
    // result lets one loop race three unrelated classes.
    const void* (*call)();
  } cases[] = {
      // The core first: creating the platform service would create it too.
      {"LumCore", [] { return static_cast<const void*>(LumCore::getInstance()); }},
      {"Lum", [] { return static_cast<const void*>(Lum::getInstance()); }},
      {"LumProperties", [] { return static_cast<const void*>(LumProperties::getInstance()); }},
  };
  // Each round unloads all three, so every race is again one for the first call.
  const int rounds = 20 * stressScale();
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    // No racing thread is left at this point, because raceFirstCall joins its threads. The
    // platform service, which holds a pointer to the core, goes before the core.
    Lum::unload();
    LumCore::unload();
    LumProperties::unload();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<const void*> seen = raceFirstCall(c.call);
      ASSERT_NE(seen[0], nullptr);
      for (const void* p : seen) ASSERT_EQ(p, seen[0]);
      // A late call must find the object the race settled on, not create another.
      ASSERT_EQ(c.call(), seen[0]);
    }
  }
}

}  // namespace
