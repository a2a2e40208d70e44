/*
 * Checks two process-wide rules of the launcher: a launch uses up the process's one try even when
 * it fails, and unloading the singleton makes the next request yield a fresh object.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "lum/LumLauncher.h"
#include "qnx/launcher/LumLauncherQnx.h"

namespace lum::test {
namespace {

TEST(LaunchOnce, ASecondLaunchIsRefused) {
  TempDir device;  // no VM library: the first launch fails at loading it
  ScopedChdir cwd(device.path());
  ScopedEnv noJre("KELVANE_JRE_HOME", nullptr);
  char prog[] = "prog";
  char* argv[] = {prog, nullptr};
  std::string first = capture(1, [&] { EXPECT_EQ(launchLum("app/Main", 1, argv), -1); });
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves later output open.
  EXPECT_EQ(first.rfind("Error: Cannot load: ./jre/lib/ppc/client/libjvm.so\nError: JRE home \"./jre\" is the default", 0),
            0u)
      << first;
  std::string second = capture(1, [&] { EXPECT_EQ(launchLum("app/Main", 1, argv), -1); });
  EXPECT_EQ(second, "Error: The runtime can be launched only once per process\n");
}

TEST(LauncherSingleton, UnloadThenANewObject) {
  LumLauncher::unload();  // nothing to unload: does nothing
  LumLauncher* first = LumLauncher::getInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LumLauncher::getInstance(), first);
  // Marks the old object, since comparing addresses could mislead: the new one may get the same
  // memory.
  static_cast<LumLauncherQnx*>(first)->pathsInitialised = 1;
  LumLauncher::unload();
  auto* second = static_cast<LumLauncherQnx*>(LumLauncher::getInstance());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->pathsInitialised, 0);
  EXPECT_EQ(second->debug, 0);
  LumLauncher::unload();
}

}  // namespace
}  // namespace lum::test
