#include "lum/FileUtil.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "ChildCall.h"
#include "TempDir.h"

using LumLib::FileUtil;
using lum::test::callInChild;
using lum::test::ChildOutcome;
using lum::test::ScopedChdir;
using lum::test::TempDir;

namespace fs = std::filesystem;

namespace {

TEST(FileUtilTest, GetExtensionPointsAfterTheLastDot) {
  struct Case {
    const char* name;
    const char* extension;
  } cases[] = {
      {"archive.jar", "jar"}, {"lib.tar.gz", "gz"}, {".profile", "profile"},
      {"README", ""},         {"name.", ""},        {"dir.d/file", "d/file"},
      {"", ""},               {"Lib.JAR", "JAR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* extension = FileUtil::getExtension(c.name);
    ASSERT_NE(extension, nullptr);
    EXPECT_STREQ(extension, c.extension);
    // A found extension lies inside the argument itself.
    if (const char* dot = std::strrchr(c.name, '.')) {
      EXPECT_EQ(extension, dot + 1);
    }
  }
}

TEST(FileUtilTest, StatusTestsFollowLinks) {
  TempDir tmp;
  tmp.write("file", "x");
  tmp.mkdirs("dir");
  tmp.symlink("no-such-target", "dangling");
  tmp.symlink("dir", "todir");
  tmp.symlink("file", "tofile");
  struct Case {
    const char* name;
    int exists;
    int isDirectory;
  } cases[] = {
      {"file", 1, 0},     {"dir", 1, 1},    {"dangling", 0, 0},
      {"todir", 1, 1},    {"tofile", 1, 0}, {"missing", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = tmp.at(c.name);
    EXPECT_EQ(FileUtil::exists(path.c_str()), c.exists);
    EXPECT_EQ(FileUtil::isDirectory(path.c_str()), c.isDirectory);
  }
}

TEST(FileUtilTest, CreateDirectoryCountsAnExistingNameAsSuccess) {
  TempDir tmp;
  std::string fresh = tmp.at("fresh");
  EXPECT_EQ(FileUtil::createDirectory(fresh.c_str()), 1);
  EXPECT_TRUE(fs::is_directory(fresh));
  EXPECT_EQ(FileUtil::createDirectory(fresh.c_str()), 1);

  std::string file = tmp.write("file", "x");
  EXPECT_EQ(FileUtil::createDirectory(file.c_str()), 1);
  EXPECT_TRUE(fs::is_regular_file(file));

  std::string orphan = tmp.at("missing/child");
  EXPECT_EQ(FileUtil::createDirectory(orphan.c_str()), 0);
  EXPECT_FALSE(fs::exists(tmp.at("missing")));
}

// Everything below root, relative to it, directories marked with a trailing '/'.
std::set<std::string> treeOf(const std::string& root) {
  std::set<std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string relative = fs::relative(e.path(), root).string();
    tree.insert(e.is_directory() && !e.is_symlink() ? relative + "/" : relative);
  }
  return tree;
}

TEST(FileUtilTest, VerifyPathCreatesTheMissingParents) {
  const std::string longName(300, 'n');
  struct Case {
    std::string path;  // below the temporary directory, which is the working directory
    bool absolute;     // give it as an absolute path
    const char* file;  // a regular file laid out first
    int result;
    std::set<std::string> tree;
  } cases[] = {
      {"a/b/c.txt", true, nullptr, 1, {"a/", "a/b/"}},
      {"a/b/", true, nullptr, 1, {"a/", "a/b/"}},
      {"a//b/c", true, nullptr, 1, {"a/", "a/b/"}},
      {"a/b/c.txt", false, nullptr, 1, {"a/", "a/b/"}},
      {"plain", false, nullptr, 1, {}},
      {"", false, nullptr, 1, {}},
      {"f/x", true, "f", 1, {"f"}},
      {"f/b/x", true, "f", 0, {"f"}},
      // Levels created before the failing one stay.
      {"n/" + longName + "/x", true, nullptr, 0, {"n/"}},
      // On this system "C:\x" is one name; what matters is that "C:" is not made.
      {"C:\\x\\y\\f", false, nullptr, 1, {"C:\\x/", "C:\\x\\y/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.absolute ? " (absolute)" : ""));
    TempDir tmp;
    ScopedChdir cd(tmp.path());
    if (c.file) tmp.write(c.file, "x");
    std::string path = c.absolute ? tmp.at(c.path) : c.path;
    EXPECT_EQ(FileUtil::verifyPath(path.c_str()), c.result);
    EXPECT_EQ(treeOf(tmp.path()), c.tree);
  }
}

// A FIFO without a writer where a directory of the path should be: tested and passed at
// once, as any other file there is (present as the last directory, in the way above it).
TEST(FileUtilTest, VerifyPathNeverWaitsOnAFifoInADirectorysPlace) {
  TempDir tmp;
  ASSERT_EQ(mkfifo(tmp.at("p").c_str(), 0644), 0);
  const std::string last = tmp.at("p/x");
  const std::string above = tmp.at("p/b/x");
  ChildOutcome verified = callInChild(
      [&] {
        return std::to_string(FileUtil::verifyPath(last.c_str())) + std::to_string(FileUtil::verifyPath(above.c_str()));
      },
      10);
  EXPECT_FALSE(verified.timedOut);
  EXPECT_EQ(verified.status, 0);
  EXPECT_EQ(verified.answer, "10");
}

}  // namespace
