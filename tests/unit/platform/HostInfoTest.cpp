/*
 * Checks how the host id, model and display readers of LumQnx turn a small text file into one word
 * in the caller's buffer. A table case writes its file into a temporary directory, makes that the
 * working directory so the relative path resolves there, then calls the reader through a member
 * pointer. Buffers are filled beforehand, so untouched bytes can be told from written ones. Two
 * further tests cover files without a word and a capacity of zero.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "lum/LumQnx.h"

using lum::test::ScopedChdir;
using lum::test::TempDir;

namespace {

using Read = int (LumQnx::*)(char*, unsigned int);

TEST(HostInfoTest, ReadsTheFirstWordOrWritesTheFallback) {
  const std::string forty(40, 'h');
  // Kept outside the table because a case stores its c_str() pointer, which must stay valid
  // through the loop.
  const std::string fortyLine = forty + "\n";
  struct Case {
    const char* name;
    Read read;
    const char* file;
    const char* content;  // null: no file
    // Given to the reader in place of the real 128 bytes, so a write past it lands in the filler
    // and is noticed.
    unsigned int capacity;
    int result;
    std::string text;  // expected buffer up to its NUL
  } cases[] = {
      {"model at floor, file not opened", &LumQnx::getHostModel, "sys/info/model", "MORVA\n", 16, -1, "???"},
      {"model above floor", &LumQnx::getHostModel, "sys/info/model", "MORVA\n", 17, 0, "MORVA"},
      {"model word cut at 16", &LumQnx::getHostModel, "sys/info/model", "ABCDEFGHIJKLMNOPQRS\n", 17, 0,
       "ABCDEFGHIJKLMNOP"},
      {"model missing", &LumQnx::getHostModel, "sys/info/model", nullptr, 64, -1, "???"},
      {"hostid word cut at 32", &LumQnx::getHostId, "sys/info/hostid", fortyLine.c_str(), 64, 0,
       forty.substr(0, 32)},
      {"hostid at floor", &LumQnx::getHostId, "sys/info/hostid", "abc\n", 32, -1, "QNX-aaa-bbbb-cccc-dddd-eeee"},
      {"hostid missing", &LumQnx::getHostId, "sys/info/hostid", nullptr, 64, -1, "QNX-aaa-bbbb-cccc-dddd-eeee"},
      {"hostid fallback cut", &LumQnx::getHostId, "sys/info/hostid", nullptr, 10, -1, "QNX-aaa-b"},
      {"display after blanks", &LumQnx::getHostDisplay, "sys/info/display", " \t\n HD720 wide\n", 64, 0, "HD720"},
      {"display missing", &LumQnx::getHostDisplay, "sys/info/display", nullptr, 17, -1, "???"},
      {"display fallback cut", &LumQnx::getHostDisplay, "sys/info/display", nullptr, 3, -1, "??"},
  };
  LumQnx lum;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    if (c.content) tmp.write(c.file, c.content);
    ScopedChdir chdir(tmp.path());
    char buffer[128];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ((lum.*c.read)(buffer, c.capacity), c.result);
    ASSERT_LT(c.text.size(), c.capacity);
    // Appending the NUL makes it part of the comparison: for MORVA six bytes are compared, and the
    // loop below starts at index 6.
    EXPECT_EQ(std::string(buffer, c.text.size() + 1), c.text + '\0');
    // Nothing after the text's NUL is written, least of all beyond the capacity.
    for (size_t i = c.text.size() + 1; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << i;
  }
}

// A result of 0 does not prove that a word was stored, so a caller has to initialise the buffer to
// tell the two apart.
TEST(HostInfoTest, EmptyFileKeepsTheBufferAndCountsAsRead) {
  TempDir tmp;
  tmp.write("sys/info/model", "");
  tmp.write("sys/info/display", "  \n\t\n");
  ScopedChdir chdir(tmp.path());
  LumQnx lum;
  for (Read read : {&LumQnx::getHostModel, &LumQnx::getHostDisplay}) {
    char buffer[64] = "previous";
    EXPECT_EQ((lum.*read)(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "previous");
  }
}

TEST(HostInfoTest, ZeroCapacityWritesNothing) {
  LumQnx lum;
  for (Read read : {&LumQnx::getHostId, &LumQnx::getHostModel, &LumQnx::getHostDisplay}) {
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ((lum.*read)(buffer, 0), -1);
    EXPECT_EQ(std::string(buffer, 4), "####");
  }
}

}  // namespace
