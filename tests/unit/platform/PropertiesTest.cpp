/*
 * Checks how LumProperties parses its file and how long it keeps the result. The fixture moves
 * into a temporary directory, and load() drops the current instance, writes new content and asks
 * for the instance again. Table cases then compare the number of entries and the answers to
 * lookups. One test leaves load() aside to follow the instance from a missing file through caching
 * to a reload.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "lum/LumProperties.h"

using lum::test::ScopedChdir;
using lum::test::TempDir;

namespace {

constexpr char kFile[] = "kelvane/lib/lum.properties";

using Lookups = std::vector<std::pair<std::string, const char*>>;  // key, value (null: default)

// A file's content, the entries it must give and what lookups must answer.
struct Case {
  const char* name;
  std::string content;
  // Entries stored, not distinct keys: a=1 followed by a=2 counts as 2, though lookups see the
  // first.
  int count;
  Lookups lookups;
};

// The installation home is below the working directory in the test build.
class PropertiesTest : public ::testing::Test {
 protected:
  // The instance is shared by the whole process, so without this the next test could be handed
  // properties read from an earlier directory.
  void TearDown() override { LumProperties::unload(); }

  // A fresh read of content.
  LumProperties* load(const std::string& content) {
    LumProperties::unload();
    tmp.write(kFile, content);
    return LumProperties::getInstance();
  }

  void expectReads(const Case& c);

  TempDir tmp;
  // Must follow tmp: it is initialised from tmp.path(), and the reverse order of destruction ends
  // it while tmp still exists.
  ScopedChdir chdir{tmp.path()};
};

std::string repeat(char c, size_t n) { return std::string(n, c); }

std::string numberedLines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "key" + std::to_string(i) + "=v" + std::to_string(i) + "\n";
  return text;
}

void PropertiesTest::expectReads(const Case& c) {
  SCOPED_TRACE(c.name);
  LumProperties* props = load(c.content);
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(props->size(), c.count);
  for (const auto& [key, value] : c.lookups) {
    // Keys can be 254 characters long, so the trace shows just their start.
    SCOPED_TRACE(key.substr(0, 20));
    EXPECT_STREQ(props->getProperty(key.c_str(), "default"), value ? value : "default");
  }
}

TEST_F(PropertiesTest, LineRules) {
  // The line has 300 characters before its line feed. The first piece of 254 holds "k=" and 252
  // times 'v'; the remaining 46 times 't' become an entry of their own which, having no equals
  // sign, gets the value "error".
  const std::string longLine = "k=" + repeat('v', 252) + repeat('t', 46) + "\n";
  const std::string tail = repeat('t', 46);
  const std::string firstPiece = repeat('v', 252);
  const Case cases[] = {
      {"first equals splits", "a=b=c\n", 1, {{"a", "b=c"}}},
      {"empty key", "=x\n", 1, {{"", "x"}}},
      {"no equals", "flag\n", 1, {{"flag", "error"}}},
      {"spaces belong to key and value", "key = value\n", 1, {{"key ", " value"}, {"key", nullptr}}},
      {"comments and indented lines ignored", "#a=1\n b=2\n\tc=3\nd=4\n", 1,
       {{"#a", nullptr}, {" b", nullptr}, {"\tc", nullptr}, {"d", "4"}}},
      {"blank lines ignored", "\n\n", 0, {{"", nullptr}}},
      {"carriage return kept", "a=1\r\nb=2\r\n", 2, {{"a", "1\r"}, {"b", "2\r"}}},
      {"last line without line feed", "a=1\nb=2", 2, {{"b", "2"}}},
      {"first duplicate wins", "a=1\na=2\n", 2, {{"a", "1"}}},
      {"case-sensitive", "key=v\n", 1, {{"Key", nullptr}, {"KEY", nullptr}, {"key", "v"}}},
      {"256 of 300 entries", numberedLines(300), 256, {{"key0", "v0"}, {"key255", "v255"}, {"key256", nullptr}}},
      {"long line split at 254", longLine, 2, {{"k", firstPiece.c_str()}, {tail, "error"}}},
      {"empty file", "", 0, {{"a", nullptr}}},
  };
  for (const Case& c : cases) expectReads(c);
}

TEST_F(PropertiesTest, HostileInputStaysBounded) {
  // The explicit lengths 13 and 5 keep the embedded NULs, at which a string built from the bare
  // literal would stop. The second line starts with a NUL, so its text is empty and it adds no
  // entry, leaving a and c.
  std::string withNul = std::string("a=1\0hidden=2\n", 13) + std::string("\0b=3\n", 5) + "c=4\n";
  // Cut into pieces of 254 this gives over 41,000, far more than the 256 entries the table holds.
  const std::string tenMiB = "k=" + repeat('x', 10 * 1024 * 1024) + "\n";
  const std::string firstPiece = repeat('x', 252);
  const Case cases[] = {
      // A NUL ends the line's text; what follows up to the line feed is gone.
      {"NUL bytes", withNul, 2, {{"a", "1"}, {"hidden", nullptr}, {"b", nullptr}, {"c", "4"}}},
      // 254-character pieces, each its own entry, until the table is full.
      {"10 MiB line", tenMiB, 256, {{"k", firstPiece.c_str()}, {repeat('x', 254), "error"}}},
      {"100,000 lines", numberedLines(100000), 256, {{"key255", "v255"}, {"key99999", nullptr}}},
  };
  for (const Case& c : cases) expectReads(c);
}

// A failed read is not remembered, so the file is tried again on the next call; a successful one
// is kept, and the same pointer comes back until unload.
TEST_F(PropertiesTest, MissingFileGivesNullOnEveryCallUntilItAppears) {
  EXPECT_EQ(LumProperties::getInstance(), nullptr);
  EXPECT_EQ(LumProperties::getInstance(), nullptr);
  tmp.write(kFile, "a=1\n");
  LumProperties* props = LumProperties::getInstance();
  ASSERT_NE(props, nullptr);
  EXPECT_STREQ(props->getProperty("a", "default"), "1");
  // Read once: a later change is seen only after unload.
  tmp.write(kFile, "a=2\n");
  EXPECT_EQ(LumProperties::getInstance(), props);
  EXPECT_STREQ(props->getProperty("a", "default"), "1");
  LumProperties::unload();
  ASSERT_NE(LumProperties::getInstance(), nullptr);
  EXPECT_STREQ(LumProperties::getInstance()->getProperty("a", "default"), "2");
}

}  // namespace
