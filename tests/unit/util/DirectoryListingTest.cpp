#include "lum/DirectoryListing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChildCall.h"
#include "TempDir.h"

using LumLib::DirectoryListing;
using LumLib::DirectoryListingEntry;
using lum::test::TempDir;

namespace {

// 1994-11-06 08:49:37 UTC
constexpr time_t kNov1994 = 784111777;

struct Listed {
  std::string name;
  std::string path;
  int64_t size;
  int isDir;
  time_t modTime;
  std::string timeText;
};

// Drains a listing, checking that every step succeeds and that the exhausted listing keeps
// handing out null.
std::vector<Listed> listAll(const char* dir) {
  std::unique_ptr<DirectoryListing> listing(DirectoryListing::make(dir));
  std::vector<Listed> out;
  if (!listing) {
    ADD_FAILURE() << "make returned null";
    return out;
  }
  while (listing->hasNext()) {
    DirectoryListingEntry* entry = nullptr;
    EXPECT_EQ(listing->next(&entry), 0);
    if (!entry) {
      ADD_FAILURE() << "hasNext was 1 but next handed out null";
      break;
    }
    out.push_back({entry->name, entry->path, entry->size, entry->isDir, entry->modTime,
                   entry->timeText ? entry->timeText : "<null>"});
    delete entry;
  }
  DirectoryListingEntry placeholder;
  for (int i = 0; i < 2; ++i) {
    DirectoryListingEntry* entry = &placeholder;
    EXPECT_EQ(listing->next(&entry), 0);
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(listing->hasNext(), 0);
  }
  return out;
}

std::vector<Listed> listAll(const std::string& dir) { return listAll(dir.c_str()); }

std::vector<std::string> namesOf(const std::vector<Listed>& listed) {
  std::vector<std::string> names;
  for (const Listed& l : listed) names.push_back(l.name);
  return names;
}

const Listed* find(const std::vector<Listed>& listed, const std::string& name) {
  for (const Listed& l : listed)
    if (l.name == name) return &l;
  return nullptr;
}

// Creates nested directories below base so that the deepest one's path is exactly length
// characters long, and returns that path.
std::string makeDirOfLength(const std::string& base, size_t length) {
  std::string path = base;
  while (path.size() < length) {
    size_t room = length - path.size() - 1;  // after the '/'
    size_t part = std::min<size_t>(room, 200);
    if (room - part == 1) --part;  // the next level needs a '/' and at least one character
    path += "/" + std::string(part, 'd');
    mkdir(path.c_str(), 0777);
  }
  return path;
}

TEST(DirectoryListingTest, ListsNamesInByteOrderWithTheirStatus) {
  TempDir tmp;
  tmp.write("Beta", "bb");
  tmp.write("alpha", "a");
  tmp.write("Alpha", "AAA");
  auto listed = listAll(tmp.path());
  EXPECT_EQ(namesOf(listed), (std::vector<std::string>{".", "..", "Alpha", "Beta", "alpha"}));
  const int64_t sizes[] = {3, 2, 1};
  for (size_t i = 2; i < listed.size(); ++i) {
    SCOPED_TRACE(listed[i].name);
    EXPECT_EQ(listed[i].path, tmp.path() + "/" + listed[i].name);
    EXPECT_EQ(listed[i].isDir, 0);
    EXPECT_EQ(listed[i].size, sizes[i - 2]);
    EXPECT_GT(listed[i].modTime, 0);
  }
}

TEST(DirectoryListingTest, EmptyDirectoryListsOnlyDotEntries) {
  TempDir tmp;
  auto listed = listAll(tmp.path());
  ASSERT_EQ(namesOf(listed), (std::vector<std::string>{".", ".."}));
  EXPECT_EQ(listed[0].isDir, 1);
  EXPECT_EQ(listed[1].isDir, 1);
  EXPECT_EQ(listed[0].path, tmp.path() + "/.");
}

TEST(DirectoryListingTest, SeparatorIsAddedOnlyWhenMissing) {
  TempDir tmp;
  tmp.write("d/f", "xyz");
  tmp.write("w\\/f", "xyz");  // a directory whose name ends in a backslash
  struct Case {
    const char* dir;
    const char* prefix;
    int64_t sizeOfF;  // as examined under the entry's path
  } cases[] = {
      {"d", "d/", 3},
      {"d/", "d/", 3},
      // Here a backslash is no separator: ".../w\\f" names a missing sibling of w\.
      {"w\\", "w\\", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    auto listed = listAll(tmp.at(c.dir));
    ASSERT_EQ(namesOf(listed), (std::vector<std::string>{".", "..", "f"}));
    for (const Listed& l : listed) EXPECT_EQ(l.path, tmp.path() + "/" + c.prefix + l.name);
    EXPECT_EQ(listed[2].size, c.sizeOfF);
  }
}

TEST(DirectoryListingTest, LinksAreFollowedUnlessDanglingOrUnresolvable) {
  TempDir tmp;
  tmp.mkdirs("sub");
  std::string dangling = tmp.symlink("no-such-target", "dangling");
  tmp.symlink("sub", "todir");
  tmp.symlink("loop", "loop");
  struct timespec times[2] = {{kNov1994, 0}, {kNov1994, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dangling.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

  auto listed = listAll(tmp.path());
  const Listed* d = find(listed, "dangling");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->size, static_cast<int64_t>(std::strlen("no-such-target")));
  EXPECT_EQ(d->isDir, 0);
  EXPECT_EQ(d->modTime, kNov1994);
  EXPECT_EQ(d->timeText, "Sun, 06 Nov 1994 08:49:37 GMT");

  const Listed* todir = find(listed, "todir");
  ASSERT_NE(todir, nullptr);
  EXPECT_EQ(todir->isDir, 1);

  // A link loop fails with ELOOP, not ENOENT: described by an all-zero status.
  const Listed* loop = find(listed, "loop");
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->size, 0);
  EXPECT_EQ(loop->isDir, 0);
  EXPECT_EQ(loop->modTime, 0);
  EXPECT_EQ(loop->timeText, "Thu, 01 Jan 1970 00:00:00 GMT");
}

TEST(DirectoryListingTest, FileTimeIsGivenInUtc) {
  TempDir tmp;
  std::string file = tmp.write("old", "x");
  struct utimbuf times = {kNov1994, kNov1994};
  ASSERT_EQ(utime(file.c_str(), &times), 0);
  auto listed = listAll(tmp.path());
  const Listed* old = find(listed, "old");
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->modTime, kNov1994);
  EXPECT_EQ(old->timeText, "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(DirectoryListingTest, UnreadableDirectoryGivesEmptyListing) {
  TempDir tmp;
  std::string file = tmp.write("plain", "x");
  std::string missing = tmp.at("missing");
  const char* dirs[] = {missing.c_str(), file.c_str(), "", nullptr};
  for (const char* dir : dirs) {
    SCOPED_TRACE(dir ? dir : "<null>");
    std::unique_ptr<DirectoryListing> listing(DirectoryListing::make(dir));
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(listing->hasNext(), 0);
    EXPECT_TRUE(listAll(dir).empty());
  }
}

// A FIFO without a writer, or a link to one, where the directory should be: an empty
// listing at once, not a wait for a writer.
TEST(DirectoryListingTest, FifoInTheDirectorysPlaceListsAsEmptyAtOnce) {
  TempDir tmp;
  ASSERT_EQ(mkfifo(tmp.at("fifo").c_str(), 0644), 0);
  tmp.symlink("fifo", "link");
  for (const char* name : {"fifo", "link"}) {
    SCOPED_TRACE(name);
    const std::string dir = tmp.at(name);
    lum::test::ChildOutcome listed = lum::test::callInChild([&] { return std::to_string(listAll(dir.c_str()).size()); }, 10);
    EXPECT_FALSE(listed.timedOut);
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.answer, "0");
  }
}

TEST(DirectoryListingTest, DirectoryPathThatCannotBePrefixedGivesNoPaths) {
  TempDir tmp;
  // 1087 characters, the '/' and the terminator make 1089: one too many.
  std::string dir = makeDirOfLength(tmp.path(), 1087);
  ASSERT_EQ(dir.size(), 1087u);
  std::string file = dir + "/f";
  ASSERT_EQ(close(open(file.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  auto listed = listAll(dir);
  EXPECT_EQ(namesOf(listed), (std::vector<std::string>{".", "..", "f"}));
  for (const Listed& l : listed) {
    EXPECT_EQ(l.path, "") << l.name;
    EXPECT_EQ(l.isDir, 0) << l.name;
  }
}

TEST(DirectoryListingTest, NamesWhosePathWouldNotFitComeWithoutAPath) {
  TempDir tmp;
  // dir + '/' + name + terminator fits 1088 bytes for names of up to 2 characters.
  std::string dir = makeDirOfLength(tmp.path(), 1084);
  ASSERT_EQ(dir.size(), 1084u);
  for (const char* name : {"ab", "abc", "b"}) {
    std::string file = dir + "/" + name;
    ASSERT_EQ(close(open(file.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  }
  auto listed = listAll(dir);
  EXPECT_EQ(namesOf(listed), (std::vector<std::string>{".", "..", "ab", "abc", "b"}));
  for (const Listed& l : listed) {
    if (l.name == "abc") {
      EXPECT_EQ(l.path, "");
      EXPECT_EQ(l.size, 0);
      EXPECT_EQ(l.isDir, 0);
    } else {
      EXPECT_EQ(l.path, dir + "/" + l.name);
    }
  }
}

// The constructor's two steps, open to users: setInfo examines the prepared entry afresh;
// init leaves a listing in use empty, releasing what it held (the leak checkers watch).
TEST(DirectoryListingTest, SetInfoExaminesAgainAndInitEmpties) {
  TempDir tmp;
  tmp.write("a", "x");
  std::unique_ptr<DirectoryListing> listing(DirectoryListing::make(tmp.path().c_str()));
  DirectoryListingEntry* entry = nullptr;
  for (const char* dot : {".", ".."}) {
    ASSERT_EQ(listing->next(&entry), 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, dot);
    delete entry;
  }
  tmp.write("a", "grown");
  EXPECT_EQ(listing->setInfo(), 0);
  ASSERT_EQ(listing->next(&entry), 0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->path, tmp.path() + "/a");
  EXPECT_EQ(entry->size, 5);
  delete entry;

  std::unique_ptr<DirectoryListing> fresh(DirectoryListing::make(tmp.path().c_str()));
  ASSERT_EQ(fresh->hasNext(), 1);
  fresh->init(tmp.path().c_str());
  EXPECT_EQ(fresh->hasNext(), 0);
  EXPECT_EQ(fresh->setInfo(), 0);
  DirectoryListingEntry placeholder;
  entry = &placeholder;
  EXPECT_EQ(fresh->next(&entry), 0);
  EXPECT_EQ(entry, nullptr);
}

// Why the memory checker this runs under cannot run children forked while other threads
// allocate, or null. The listing's memory is checked by the other cases.
const char* checkerUnfitForForksAmongThreads() {
#if defined(__SANITIZE_ADDRESS__)
  return "AddressSanitizer's allocator keeps the lock another thread held at the fork";
#endif
#if defined(__SANITIZE_THREAD__)
  return "ThreadSanitizer's allocator keeps the lock another thread held at the fork";
#endif
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload && std::strstr(preload, "vgpreload"))
    return "memcheck counts what the vanished threads held as lost in every child";
  return nullptr;
}

// Children forked while other threads list directories list and end at once: the listing
// takes no lock of the C library that another thread may hold at the fork. gmtime_r's
// time-zone lock once left children waiting for ever; here one thread holds that lock for
// the whole test, stuck in tzset reading a zone file that is a FIFO, so a listing that
// took it would hang the first child (and the listing threads).
TEST(DirectoryListingTest, ChildrenForkedWhileThreadsListCanList) {
  if (const char* checker = checkerUnfitForForksAmongThreads()) GTEST_SKIP() << checker;
  TempDir tmp;
  // Relative: qemu-user looks every absolute path up below its sysroot under a lock of its
  // own, which a thread holding it at the fork leaves held in the child.
  lum::test::ScopedChdir cd(tmp.path());
  // Entries whose path cannot be formed are not examined: the threads spend their time
  // where a time conversion would be.
  const std::string dir = makeDirOfLength(".", 1087);
  for (int i = 0; i < 64; ++i) {
    const std::string file = dir + "/f" + std::to_string(i);
    ASSERT_EQ(close(open(file.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  }
  const std::string expected = std::to_string(64 + 2);

  const std::string zone = tmp.at("zone");
  ASSERT_EQ(mkfifo(zone.c_str(), 0644), 0);
  lum::test::ScopedEnv tz("TZ", (":" + zone).c_str());
  std::thread holder([] { tzset(); });
  // Once the zone file has a writer the reader's open is through and its read waits, the
  // lock held, until the writer closes.
  int writer = -1;
  for (int i = 0; i < 10000 && writer < 0; ++i) {
    writer = open(zone.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) usleep(1000);
  }
  if (writer < 0) {
    ADD_FAILURE() << "tzset never opened the zone file";
    // Its open would wait for ever otherwise.
    close(open(zone.c_str(), O_RDWR | O_CLOEXEC));
    holder.join();
    return;
  }

  // Quietly: gtest's assertions are for the main thread.
  struct Lister {
    static int count(const char* path) {
      std::unique_ptr<DirectoryListing> listing(DirectoryListing::make(path));
      int n = 0;
      while (listing && listing->hasNext()) {
        DirectoryListingEntry* entry = nullptr;
        if (listing->next(&entry) != 0 || !entry) return -1;
        delete entry;
        ++n;
      }
      return n;
    }
  };
  std::atomic<bool> stop(false);
  std::vector<std::thread> listers;
  for (int t = 0; t < 4; ++t)
    listers.emplace_back([&] {
      while (!stop.load()) Lister::count(dir.c_str());
    });
  int hung = 0, wrong = 0;
  for (int i = 0; i < 100 && hung == 0; ++i) {
    lum::test::ChildOutcome child =
        lum::test::callInChild([&] { return std::to_string(Lister::count(dir.c_str())); }, 10);
    if (child.timedOut) ++hung;
    else if (child.status != 0 || child.answer != expected) ++wrong;
  }
  close(writer);
  holder.join();
  stop = true;
  for (std::thread& t : listers) t.join();
  EXPECT_EQ(hung, 0);
  EXPECT_EQ(wrong, 0);
}

TEST(DirectoryListingTest, FormatTime) {
  char cest[] = "CEST";
  char utc[] = "UTC";
  char est[] = "EST";
  char empty[] = "";
  struct Case {
    const char* label;
    time_t when;
    void (*edit)(std::tm&);
    char* zone;
    int outSize;
    int result;
    const char* written;  // null: nothing may be written
  } cases[] = {
      {"null zone", 0, nullptr, nullptr, 32, 0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {"short zone", 0, nullptr, utc, 32, 0, "Thu, 01 Jan 1970 00:00:00 UTC"},
      {"long zone", 0, nullptr, cest, 32, 0, "Thu, 01 Jan 1970 00:00:00 ???"},
      {"empty zone", 0, nullptr, empty, 32, 0, "Thu, 01 Jan 1970 00:00:00 "},
      {"every field", kNov1994, nullptr, est, 32, 0, "Sun, 06 Nov 1994 08:49:37 EST"},
      {"exact fit", 0, nullptr, nullptr, 30, 0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {"too small", 0, nullptr, nullptr, 29, -1, nullptr},
      {"weekday 7", 0, [](std::tm& t) { t.tm_wday = 7; }, nullptr, 32, -1, nullptr},
      {"weekday -1", 0, [](std::tm& t) { t.tm_wday = -1; }, nullptr, 32, -1, nullptr},
      {"month 12", 0, [](std::tm& t) { t.tm_mon = 12; }, nullptr, 32, -1, "Thu, 01 "},
      {"month -1", 0, [](std::tm& t) { t.tm_mon = -1; }, nullptr, 32, -1, "Thu, 01 "},
      // Would shift the later fields off their fixed positions.
      {"five-digit year", 0, [](std::tm& t) { t.tm_year = 10000 - 1900; }, nullptr, 32, -1, "Thu, 01 Jan "},
      {"three-digit day", 0, [](std::tm& t) { t.tm_mday = 100; }, nullptr, 32, -1, "Thu, "},
      // Adding 1900 would overflow int: refused like any other wide year.
      {"largest year", 0, [](std::tm& t) { t.tm_year = INT_MAX; }, nullptr, 32, -1, "Thu, 01 Jan "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::tm tm;
    gmtime_r(&c.when, &tm);
    if (c.edit) c.edit(tm);
    char out[40];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(DirectoryListing::formatTime(&tm, c.zone, out, c.outSize), c.result);
    if (!c.written) {
      EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '#'));
      continue;
    }
    ASSERT_NE(std::memchr(out, '\0', static_cast<size_t>(c.outSize)), nullptr);
    EXPECT_STREQ(out, c.written);
    EXPECT_EQ(std::string(out + c.outSize, sizeof out - c.outSize),
              std::string(sizeof out - c.outSize, '#'));
  }
  // The zone is only read.
  EXPECT_STREQ(cest, "CEST");
}

}  // namespace
