// Sizes and times that do not fit 32 bits, as off_t and time_t are on a 32-bit target
// built without large-file and 64-bit time support.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "lum/DirectoryListing.h"

using LumLib::DirectoryListing;
using LumLib::DirectoryListingEntry;
using lum::test::TempDir;

namespace {

// 5 GiB and 7 bytes: cut to 32 bits it would be 1 GiB and 7 bytes.
constexpr int64_t kLargeSize = (int64_t{5} << 30) + 7;
// 2040-01-01 00:00:00 UTC: cut to a signed 32-bit time it would fall in 1903.
constexpr int64_t kYear2040 = 2208988800;

TEST(LargeFileTest, ListingGivesTheTrueSizeAndATimeAfter2038) {
  TempDir tmp;
  const std::string file = tmp.write("large", "");
  int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  // Sparse: no data blocks are written.
  ASSERT_EQ(ftruncate(fd, kLargeSize), 0) << std::strerror(errno);
  close(fd);
  const struct timespec times[2] = {{static_cast<time_t>(kYear2040), 0}, {static_cast<time_t>(kYear2040), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << std::strerror(errno);

  std::unique_ptr<DirectoryListing> listing(DirectoryListing::make(tmp.path().c_str()));
  ASSERT_NE(listing, nullptr);
  std::unique_ptr<DirectoryListingEntry> large;
  while (listing->hasNext() && !large) {
    DirectoryListingEntry* entry = nullptr;
    ASSERT_EQ(listing->next(&entry), 0);
    ASSERT_NE(entry, nullptr);
    if (std::strcmp(entry->name, "large") == 0) large.reset(entry);
    else delete entry;
  }
  ASSERT_NE(large, nullptr) << "the file was not listed";
  EXPECT_EQ(large->size, kLargeSize);
  EXPECT_EQ(large->isDir, 0);
  EXPECT_EQ(static_cast<int64_t>(large->modTime), kYear2040);
  ASSERT_NE(large->timeText, nullptr);
  EXPECT_STREQ(large->timeText, "Sun, 01 Jan 2040 00:00:00 GMT");
}

}  // namespace
