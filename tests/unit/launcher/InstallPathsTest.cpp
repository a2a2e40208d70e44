#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"
#include "lum/ClassPath.h"
#include "qnx/launcher/LumLauncherQnx.h"

namespace lum::test {
namespace {

constexpr int kListSize = LumLauncherQnx::kPathListSize;

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
    out.push_back(text.substr(start, colon - start));
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

struct Walk {
  int result;
  std::string classPath;
};

Walk walk(const std::string& dir, int space, const std::string& initial = "") {
  std::vector<char> buffer(kListSize, '\0');
  std::memcpy(buffer.data(), initial.c_str(), initial.size());
  int result = initPathHelper(dir.c_str(), buffer.data(), space);
  return {result, buffer.data()};
}

TEST(ClassPathWalk, TakesArchivesDepthFirstInByteOrder) {
  TempDir t;
  for (const char* f : {"ext/B.jar", "ext/a.jar", "ext/c.JAR", "ext/d.zip", "ext/e.jar.sig", "ext/.hidden.jar",
                        "ext/.hiddendir/h.jar", "ext/sub/f.jar", "ext/x.jar/g.jar", "ext/zz.jar", "ext/notes.txt"})
    t.write(f, "");
  Walk w = walk(t.at("ext"), kListSize);
  EXPECT_EQ(w.result, 0);
  std::string e = t.at("ext/");
  EXPECT_EQ(w.classPath, e + "B.jar:" + e + "a.jar:" + e + "d.zip:" + e + "sub/f.jar:" + e + "x.jar/g.jar:" + e + "zz.jar:");
}

TEST(ClassPathWalk, MissingDirectoryAddsNothing) {
  TempDir t;
  Walk w = walk(t.at("nothing"), kListSize, "prefix:");
  EXPECT_EQ(w.result, 0);
  EXPECT_EQ(w.classPath, "prefix:");
}

TEST(ClassPathWalk, ElementMustFitWithItsTerminatorAndTheWalkStopsAtTheFirstThatDoesNot) {
  TempDir t;
  t.write("ext/a-long-archive-name.jar", "");
  t.write("ext/b.jar", "");
  std::string first = t.at("ext/a-long-archive-name.jar") + ":";
  std::string second = t.at("ext/b.jar") + ":";
  int exact = static_cast<int>(first.size() + second.size()) + 1;

  Walk fits = walk(t.at("ext"), exact);
  EXPECT_EQ(fits.result, 0);
  EXPECT_EQ(fits.classPath, first + second);

  Walk oneShort = walk(t.at("ext"), exact - 1);
  EXPECT_EQ(oneShort.result, -1);
  EXPECT_EQ(oneShort.classPath, first);

  // b.jar alone would fit, but the walk ends at the entry that did not.
  Walk stops = walk(t.at("ext"), static_cast<int>(second.size()) + 1);
  EXPECT_EQ(stops.result, -1);
  EXPECT_EQ(stops.classPath, "");

  // The fit test comes before the kind test: a file that would not be taken ends it too.
  t.write("ext/0-a-very-long-readme-that-is-not-an-archive.txt", "");
  Walk notTaken = walk(t.at("ext"), static_cast<int>(first.size()) + 1);
  EXPECT_EQ(notTaken.result, -1);
  EXPECT_EQ(notTaken.classPath, "");
}

TEST(ClassPathWalk, NoRoomAtAll) {
  TempDir t;
  t.write("ext/a.jar", "");
  for (int space : {-5, 0, 1}) {
    Walk w = walk(t.at("ext"), space);
    EXPECT_EQ(w.result, -1) << space;
    EXPECT_EQ(w.classPath, "") << space;
  }
}

TEST(ClassPathWalk, LinkLoopsEndTheDescent) {
  TempDir t;
  t.write("ext/a.jar", "");
  t.write("ext/sub/b.jar", "");
  t.symlink(t.at("ext"), "ext/sub/up");
  t.symlink(".", "ext/self");
  t.symlink(t.at("ext/sub"), "ext/sub2");  // a second way to an ordinary directory is walked
  Walk w = walk(t.at("ext"), kListSize);
  EXPECT_EQ(w.result, 0);
  std::string e = t.at("ext/");
  EXPECT_EQ(w.classPath, e + "a.jar:" + e + "sub/b.jar:" + e + "sub2/b.jar:");
}

TEST(ClassPathWalk, AnElementTooLongForItsBufferIsNeverAppendedCut) {
  TempDir t;
  // Nest folders until the archive's full path is exactly 1087 characters: it fits a path
  // field, but "path:" does not fit the 1088-byte element buffer.
  std::string dir = t.at("ext");
  std::string relative = "ext";
  while (dir.size() + 1 + 200 + 1 + 8 < 1087) {
    std::string level(200, 'd');
    dir += "/" + level;
    relative += "/" + level;
  }
  std::string name(1087 - dir.size() - 1 - 4, 'n');
  t.write(relative + "/" + name + ".jar", "");
  ASSERT_EQ((dir + "/" + name + ".jar").size(), 1087u);
  Walk w = walk(t.at("ext"), kListSize);
  EXPECT_EQ(w.result, -1);
  EXPECT_EQ(w.classPath, "");
}

class InstallPaths : public ::testing::Test {
 protected:
  TempDir device;
  ScopedChdir cwd{device.path()};
  ScopedEnv noLd{"LD_LIBRARY_PATH", nullptr};
  ScopedEnv noJre{"KELVANE_JRE_HOME", nullptr};
  LumLauncherQnx* launcher = new LumLauncherQnx;

  void SetUp() override { device.mkdirs("kelvane/bin"); }
  void TearDown() override { delete launcher; }

  std::string home() const { return device.at("kelvane"); }
  std::string prefix() const {
    std::string h = home();
    return h + "/bin/lum.jar:" + h + "/bin/cipherKit.jar:" + h + "/modules/sova.jar:" + h + "/lib/stamp.jar:" + h +
           "/bin/kelvaneProvider.jar";
  }
};

TEST_F(InstallPaths, DefaultsWithoutExtraDirectories) {
  ASSERT_EQ(launcher->initPaths(), 0);
  EXPECT_STREQ(launcher->sovaHome, home().c_str());
  EXPECT_STREQ(launcher->jreHome, "./jre");
  EXPECT_STREQ(launcher->jvmDll[0], "./jre/lib/ppc/client/libjvm.so");
  EXPECT_STREQ(launcher->libPath, (home() + "/bin").c_str());
  EXPECT_STREQ(launcher->classPath, prefix().c_str());
  EXPECT_EQ(launcher->pathsInitialised, 1);
}

TEST_F(InstallPaths, NativeLibraryPathRules) {
  std::string bin = home() + "/bin";
  struct Case {
    std::string value;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{{"/usr/lib:" + bin, "/usr/lib:" + bin},
                                         {bin + "aries", bin + "aries"},
                                         {"/usr/lib", bin + ":/usr/lib"},
                                         {"", bin + ":"}}) {
    ScopedEnv ld("LD_LIBRARY_PATH", c.value.c_str());
    LumLauncherQnx fresh;
    ASSERT_EQ(fresh.initPaths(), 0);
    EXPECT_STREQ(fresh.libPath, c.expected.c_str()) << c.value;
  }
  // The process environment is not changed.
  EXPECT_EQ(getenv("LD_LIBRARY_PATH"), nullptr);
}

TEST_F(InstallPaths, JreHomeFromTheEnvironment) {
  ScopedEnv empty("KELVANE_JRE_HOME", "");
  ASSERT_EQ(launcher->initPaths(), 0);
  EXPECT_STREQ(launcher->jreHome, "");
  EXPECT_STREQ(launcher->jvmDll[0], "/lib/ppc/client/libjvm.so");
}

TEST_F(InstallPaths, ValuesTooLongForTheirFieldsAreRefused) {
  std::string longJre(1088, 'j');
  std::string longLd(32000, 'l');
  struct Case {
    const char* variable;
    std::string value;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"KELVANE_JRE_HOME", longJre, "Error: KELVANE_JRE_HOME does not fit in 1088 bytes\n"},
           {"KELVANE_JRE_HOME", std::string(1088 - 25, 'j'), "Error: The VM library path does not fit in 1088 bytes\n"},
           {"LD_LIBRARY_PATH", longLd, "Error: The native library path does not fit in 32000 bytes\n"}}) {
    ScopedEnv v(c.variable, c.value.c_str());
    LumLauncherQnx fresh;
    std::string out = capture(1, [&] { EXPECT_EQ(fresh.initPaths(), -1); });
    EXPECT_EQ(out, c.error);
    EXPECT_EQ(fresh.pathsInitialised, 0);
  }
}

TEST_F(InstallPaths, ExtensionThenFipsArchivesWithoutTrailingColon) {
  device.write("kelvane/bin/ext/b.jar", "");
  device.write("kelvane/fips/a.zip", "");
  ASSERT_EQ(launcher->initPaths(), 0);
  EXPECT_STREQ(launcher->classPath,
               (prefix() + ":" + home() + "/bin/ext/b.jar:" + home() + "/fips/a.zip").c_str());
}

TEST_F(InstallPaths, FullClassPathWarnsAndGoesOn) {
  // Archives with long names until the class path cannot hold them all.
  std::string name(200, 'a');
  for (int i = 0; i < 200; ++i) device.write("kelvane/bin/ext/" + std::to_string(1000 + i) + name + ".jar", "");
  device.write("kelvane/fips/" + std::string(200, 'd') + "/" + std::string(200, 'f') + ".jar", "");
  std::string err = capture(2, [&] { ASSERT_EQ(launcher->initPaths(), 0); });
  EXPECT_EQ(err,
            "WARNING: Failed to append all items in " + home() +
                "/bin/ext to classpath, insufficient buffer size\nWARNING: Failed to append all FIPS items in " +
                home() + "/fips to classpath, insufficient buffer size\n");
  std::string cp = launcher->classPath;
  EXPECT_LT(cp.size(), 32000u);
  EXPECT_NE(cp.back(), ':');
  std::vector<std::string> elements = split(cp);
  // Every element is a whole archive path.
  for (size_t i = 5; i < elements.size(); ++i) EXPECT_EQ(elements[i].substr(elements[i].size() - 4), ".jar");
  EXPECT_GT(elements.size(), 100u);
}

TEST_F(InstallPaths, RunsOnceAndListsInDebug) {
  launcher->debug = 1;
  std::string first = capture(1, [&] { ASSERT_EQ(launcher->initPaths(), 0); });
  EXPECT_EQ(first, "lum>   sovaHome              = " + home() +
                       "\nlum>   jreHome                  = ./jre\nlum>   jvmDll_0                 = "
                       "./jre/lib/ppc/client/libjvm.so\nlum>   libPath                  = " +
                       home() + "/bin\nlum>   classPath                = " + prefix() + "\n");
  device.write("kelvane/bin/ext/new.jar", "");
  std::string second = capture(1, [&] { ASSERT_EQ(launcher->initPaths(), 0); });
  EXPECT_EQ(second, "");
  EXPECT_STREQ(launcher->classPath, prefix().c_str());
}

TEST_F(InstallPaths, HomeThatCannotBeResolvedIsKeptAsReported) {
  std::filesystem::remove_all(device.at("kelvane"));
  ASSERT_EQ(launcher->initPaths(), 0);
  EXPECT_STREQ(launcher->sovaHome, "./kelvane");
}

}  // namespace
}  // namespace lum::test
