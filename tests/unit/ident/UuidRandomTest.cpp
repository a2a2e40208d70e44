// The random source, with a stand-in random device laid out below the working directory
// (the tests' device root).

#include "lum/uuid.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UuidTestSupport.h"
#include "ident/UuidState.h"

namespace {

using lum::test::UuidFixture;

constexpr uint8_t kUnfilled = 0xAA;

// Octets that still hold kUnfilled; random() leaves the odd one, never all of many.
size_t unfilled(const std::vector<uint8_t>& v, size_t from) {
  return static_cast<size_t>(std::count(v.begin() + static_cast<long>(from), v.end(), kUnfilled));
}

// The descriptor of this process open on path, or -1.
int descriptorOn(const std::string& path) {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  int found = -1;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char target[PATH_MAX];
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (path == target) found = std::atoi(e->d_name);
  }
  closedir(d);
  return found;
}

class UuidRandomTest : public UuidFixture {};

TEST_F(UuidRandomTest, ClockSequenceIsDrawnFromTheDeviceForANewNode) {
  dir.write("dev/random", std::string("\x12\x34\x56\x78", 4));
  uuid_t u;
  uuid_create(&u);
  EXPECT_EQ(u.clock_seq_low, 0x34);
  EXPECT_EQ(u.clock_seq_hi_and_reserved, 0x92);

  // Another node than the previous UUID's: a fresh draw, not a step.
  const uint8_t otherNode[6] = {1, 2, 3, 4, 5, 6};
  lum::uuid::seedPrevious(UINT64_MAX, otherNode, 100);
  uuid_create(&u);
  EXPECT_EQ(u.clock_seq_low, 0x78);
  EXPECT_EQ(u.clock_seq_hi_and_reserved, 0x96);
  EXPECT_EQ(lum::uuid::previousClockSequence(), 0x5678);
}

TEST_F(UuidRandomTest, OctetsTheDeviceDoesNotDeliverAreStillFilled) {
  const std::string device = dir.write("dev/random", std::string("\x01\x02\x03", 3));
  std::vector<uint8_t> buf(64, kUnfilled);
  get_random_info(buf.data(), static_cast<int>(buf.size()));
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[1], 2);
  EXPECT_EQ(buf[2], 3);
  EXPECT_LT(unfilled(buf, 3), 8u);

  // Kept open for the process, but not across exec, and never blocking.
  int fd = descriptorOn(device);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & (O_ACCMODE | O_NONBLOCK), O_RDONLY | O_NONBLOCK);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

TEST_F(UuidRandomTest, DeviceThatNeverHasDataDoesNotHoldTheCaller) {
  dir.mkdirs("dev");
  ASSERT_EQ(mkfifo(dir.at("dev/random").c_str(), 0600), 0);
  // With a writer present and nothing written, every read answers EAGAIN.
  int writer = open(dir.at("dev/random").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  alarm(30);  // a spinning or blocking read ends the test process
  std::vector<uint8_t> buf(64, kUnfilled);
  get_random_info(buf.data(), static_cast<int>(buf.size()));
  get_random_info(buf.data(), static_cast<int>(buf.size()));
  alarm(0);
  EXPECT_LT(unfilled(buf, 0), 8u);
  close(writer);
}

}  // namespace
