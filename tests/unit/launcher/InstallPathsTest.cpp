#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "TempDir.h"
#include "lum/ClassPath.h"
#include "lum/DirectoryListing.h"
#include "lum/FileUtil.h"
#include "lum/Lum.h"
#include "qnx/launcher/ClassPathWalk.h"
#include "qnx/launcher/LumLauncherQnx.h"

// While it is not negative, the number of allocations through operator new left before
// one fails; the count then stands at -1 again: a moment of exhausted memory.
static std::atomic<long> allocationsBeforeFailure{-1};

void* operator new(std::size_t size) {
  if (allocationsBeforeFailure.load(std::memory_order_relaxed) >= 0 && allocationsBeforeFailure.fetch_sub(1) == 0)
    throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
// Not inlined, so that the compiler does not take a delete for a free of new's memory.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace lum::test {
namespace {

// Allocation failAt (counted from 0) fails while this lives; none when failAt is negative.
class FailingAllocation {
 public:
  explicit FailingAllocation(long failAt) : armed_(failAt >= 0) { allocationsBeforeFailure = failAt; }
  ~FailingAllocation() { allocationsBeforeFailure = -1; }
  bool failed() const { return armed_ && allocationsBeforeFailure < 0; }

 private:
  bool armed_;
};

// False where a checker puts its own operator new in place of this file's (valgrind).
bool allocationsCanFail() {
  FailingAllocation failing(0);
  try {
    ::operator delete(::operator new(1));
  } catch (const std::bad_alloc&) {
    return true;
  }
  return false;
}

constexpr int kListSize = LumLauncherQnx::kPathListSize;
constexpr size_t kElementSize = LumLauncherQnx::kPathSize;
constexpr EntryTypes kBothTypeSources[] = {EntryTypes::kReported, EntryTypes::kExamined};

const char* nameOf(EntryTypes types) {
  return types == EntryTypes::kReported ? "reported types" : "every entry examined";
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
    out.push_back(text.substr(start, colon - start));
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// The walk's result as the exported entry gives it, and -2 for running out of memory.
constexpr int kOutOfMemory = -2;

int codeOf(WalkResult result) {
  switch (result) {
    case WalkResult::kComplete:
      return 0;
    case WalkResult::kClassPathFull:
      return -1;
    case WalkResult::kOutOfMemory:
      break;
  }
  return kOutOfMemory;
}

struct Walk {
  int result;
  std::string classPath;
  std::string err;  // what the walk wrote to standard error
  bool allocationFailed = false;
};

// The walk through the exported entry, or with every entry examined; with allocation
// failAt failing when it is not negative.
Walk walk(const std::string& dir, int space, const std::string& initial = "",
          EntryTypes types = EntryTypes::kReported, long failAt = -1) {
  std::vector<char> buffer(kListSize, '\0');
  std::memcpy(buffer.data(), initial.c_str(), initial.size());
  int result = 0;
  bool failed = false;
  std::string err = capture(2, [&] {
    if (types == EntryTypes::kReported && failAt < 0) {
      result = initPathHelper(dir.c_str(), buffer.data(), space);
    } else {
      FailingAllocation failing(failAt);
      result = codeOf(walkClassPath(dir.c_str(), buffer.data(), space, types));
      failed = failing.failed();
    }
  });
  return {result, buffer.data(), err, failed};
}

// Runs fn in a child process bounded by a time limit, as the unprivileged user nobody when
// asked (root reads every directory); fn's text comes back. finished is false when the
// child was killed at the limit or did not end normally.
struct ChildResult {
  bool finished = false;
  std::string output;
};

ChildResult inChild(int seconds, bool asNobody, const std::function<std::string()>& fn) {
  ChildResult r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    close(fds[0]);
    if (asNobody && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
      _exit(2);
    std::string out;
    try {
      out = fn();
    } catch (...) {
      _exit(3);
    }
    for (size_t done = 0; done < out.size();) {
      ssize_t n = write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) _exit(4);
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  bool timedOut = false;
  for (;;) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long elapsedMs = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsedMs >= seconds * 1000L) {
      timedOut = true;
      break;
    }
    struct pollfd p = {fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(seconds * 1000L - elapsedMs)) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    r.output.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  r.finished = !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// walk() in a child under a time limit: a walk that would not end fails instead of
// stalling the suite.
Walk walkBounded(const std::string& dir, EntryTypes types, int seconds = 30) {
  ChildResult child = inChild(seconds, false, [&] {
    Walk w = walk(dir, kListSize, "", types);
    return std::to_string(w.result) + "\n" + std::to_string(w.err.size()) + "\n" + w.err + w.classPath;
  });
  if (!child.finished) {
    ADD_FAILURE() << "the walk of " << dir << " did not end within " << seconds << " s (" << nameOf(types) << ")";
    return {-2, "", ""};
  }
  size_t first = child.output.find('\n');
  size_t second = child.output.find('\n', first + 1);
  size_t errSize = std::stoul(child.output.substr(first + 1, second - first - 1));
  return {std::stoi(child.output.substr(0, first)), child.output.substr(second + 1 + errSize),
          child.output.substr(second + 1, errSize)};
}

// The walk over the public listing, step by step: a listing per directory, every entry
// examined with FileUtil::isDirectory, the fit test before the kind test. It ends link
// loops never and walks joined trees once per way in: only for trees without either.
// thresholds collects, for each fit test made, the least starting space that passes it.
int listingWalkHelper(const char* dir, std::string& classPath, int space, size_t start, std::vector<int>& thresholds) {
  if (space < 1) return -1;
  int free = space;
  if (free == 1) return -1;
  LumLib::DirectoryListing* listing = LumLib::DirectoryListing::make(dir);
  int result = 0;
  while (listing->hasNext() && result == 0) {
    LumLib::DirectoryListingEntry* entry = nullptr;
    listing->next(&entry);
    if (entry->name[0] != '.') {
      char element[kElementSize] = {0};
      int length = std::snprintf(element, sizeof element, "%s:", entry->path);
      if (length >= static_cast<int>(sizeof element))
        ADD_FAILURE() << "the listing walk would cut the element " << entry->path;
      thresholds.push_back(static_cast<int>(classPath.size() - start) + length + 1);
      if (free < length + 1) {
        result = -1;
      } else if (LumLib::FileUtil::isDirectory(entry->path)) {
        size_t before = classPath.size();
        result = listingWalkHelper(entry->path, classPath, free, start, thresholds);
        free -= static_cast<int>(classPath.size() - before);
      } else {
        const char* ext = LumLib::FileUtil::getExtension(entry->name);
        if (std::strcmp(ext, "jar") == 0 || std::strcmp(ext, "zip") == 0) {
          classPath += element;
          free -= length;
        }
      }
    }
    delete entry;
  }
  delete listing;
  return result;
}

struct ListingWalk {
  int result;
  std::string classPath;
  std::vector<int> thresholds;
};

ListingWalk listingWalk(const std::string& dir, int space, const std::string& initial) {
  ListingWalk r{0, initial, {}};
  r.result = listingWalkHelper(dir.c_str(), r.classPath, space, initial.size(), r.thresholds);
  return r;
}

// Every starting space at which the walk's outcome can change, and a few that leave no room.
std::set<int> telltaleSpaces(const std::string& dir, const std::string& initial) {
  std::set<int> spaces = {-1, 0, 1, 2, 3, kListSize - static_cast<int>(initial.size())};
  for (int t : listingWalk(dir, kListSize, initial).thresholds) {
    spaces.insert(t - 1);
    spaces.insert(t);
  }
  return spaces;
}

void makeFifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path; }

void makeSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path) << path;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0) << path;
  close(fd);
}

// Nested folders below base until the deepest path has exactly length characters.
std::string nestTo(const TempDir& t, const std::string& relativeBase, size_t length) {
  std::string relative = relativeBase;
  std::string full = t.at(relative);
  while (full.size() < length) {
    size_t room = length - full.size() - 1;
    size_t part = std::min<size_t>(room, 200);
    if (room - part == 1) --part;  // leave room for a '/' and one character
    relative += "/" + std::string(part, 'd');
    full += "/" + std::string(part, 'd');
  }
  t.mkdirs(relative);
  return relative;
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
  EXPECT_EQ(w.err, "");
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
  // A second way into a directory walked already: not walked again.
  t.symlink(t.at("ext/sub"), "ext/sub2");
  for (EntryTypes types : kBothTypeSources) {
    SCOPED_TRACE(nameOf(types));
    Walk w = walk(t.at("ext"), kListSize, "", types);
    EXPECT_EQ(w.result, 0);
    std::string e = t.at("ext/");
    EXPECT_EQ(w.classPath, e + "a.jar:" + e + "sub/b.jar:");
    EXPECT_EQ(w.err, "");
  }
}

// Each level holds the next as n and two links to it, a and b: 3^24 ways down. Every
// directory is entered once, through the first way the order reaches it; the archive at
// the bottom appears once. Without one there, nothing fills the class path to end the walk
// early: the walk of every way down would not end within the limit.
TEST(ClassPathWalk, DoublingLinksAreWalkedOnceEach) {
  TempDir t;
  constexpr int kLevels = 24;
  std::string firstWayDown;
  for (int i = 0; i < kLevels; ++i) firstWayDown += "/a";
  for (const char* top : {"ext", "bare"}) {
    std::string level = top;
    for (int i = 0; i < kLevels; ++i) {
      t.mkdirs(level + "/n");
      t.symlink("n", level + "/a");
      t.symlink("n", level + "/b");
      level += "/n";
    }
    if (std::string(top) == "ext") t.write(level + "/x.jar", "");
  }
  t.write("ext/z.jar", "");
  const std::string expected = t.at("ext") + firstWayDown + "/x.jar:" + t.at("ext/z.jar") + ":";
  for (EntryTypes types : kBothTypeSources) {
    SCOPED_TRACE(nameOf(types));
    Walk w = walkBounded(t.at("ext"), types);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.classPath, expected);
    EXPECT_EQ(w.err, "");
    Walk bare = walkBounded(t.at("bare"), types);
    EXPECT_EQ(bare.result, 0);
    EXPECT_EQ(bare.classPath, "");
  }
}

// A walk that completes: the class path it gives from an empty one and its warnings, the
// same with the types the directory reports and with every entry examined.
struct CompleteWalk {
  std::string dir;
  std::string classPath;
  std::string err;
};

// In a child under a time limit: the trees hold FIFOs and devices.
void expectCompleteWalk(const CompleteWalk& c) {
  SCOPED_TRACE(c.dir.substr(0, 80));
  for (EntryTypes types : kBothTypeSources) {
    SCOPED_TRACE(nameOf(types));
    Walk w = walkBounded(c.dir, types);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.classPath, c.classPath);
    EXPECT_EQ(w.err, c.err);
  }
}

// An archive or a folder whose element (path, ':' and terminator) cannot fit its
// 1088-byte buffer is left out, never cut, with a warning, and the walk goes on; any
// other file that long is passed over without a word, as it would be at any length.
TEST(ClassPathWalk, AnElementTooLongForItsBufferIsNeverAppendedCut) {
  TempDir t;
  // Below this folder, a name of fit characters gives a path of 1086, the longest taken.
  std::string deep = nestTo(t, "ext/deep", 850);
  size_t fit = kElementSize - 2 - t.at(deep).size() - 1;
  std::string fitting = "f" + std::string(fit - 5, 'f') + ".jar";
  std::string tooLong = "g" + std::string(fit - 4, 'g') + ".jar";
  std::string tooLongDir = "h" + std::string(fit, 'h');
  t.write("ext/a.jar", "");
  t.write(deep + "/" + fitting, "");
  t.write(deep + "/" + tooLong, "");
  t.write(deep + "/" + tooLongDir + "/inside.jar", "");
  t.write(deep + "/." + std::string(fit, 'i') + ".jar", "");  // hidden: passed over without a word
  t.write(deep + "/" + std::string(fit, 'n') + ".txt", "");
  t.write(deep + "/" + std::string(fit, 's') + ".jar.sig", "");
  t.symlink(tooLong, deep + "/" + std::string(fit, 'l') + ".sig");  // a link to an archive
  t.write("ext/z.jar", "");
  ASSERT_EQ((t.at(deep) + "/" + fitting).size(), kElementSize - 2);

  // A starting directory so long that no entry of it can fit.
  std::string tooDeep = nestTo(t, "far", kElementSize + 2);
  t.write(tooDeep + "/x.jar", "");
  t.write(tooDeep + "/y", "");
  t.mkdirs(tooDeep + "/z");

  const std::string skipped = ": its path is too long for the class path\n";
  const CompleteWalk cases[] = {
      {t.at("ext"), t.at("ext/a.jar") + ":" + t.at(deep) + "/" + fitting + ":" + t.at("ext/z.jar") + ":",
       "WARNING: Skipped " + t.at(deep) + "/" + tooLong + skipped + "WARNING: Skipped " + t.at(deep) + "/" +
           tooLongDir + skipped},
      {t.at(tooDeep), "",
       "WARNING: Skipped " + t.at(tooDeep) + "/x.jar" + skipped + "WARNING: Skipped " + t.at(tooDeep) + "/z" +
           skipped},
  };
  for (const CompleteWalk& c : cases) expectCompleteWalk(c);
}

// An archive that is not a regular file once its links are followed is skipped with a
// word: the VM would wait for ever on a FIFO's writer or read a device without end. A
// link to a regular archive is taken; what is not named as an archive, passed over.
TEST(ClassPathWalk, ArchivesThatAreNotRegularFilesAreSkipped) {
  TempDir t;
  t.write("ext/a.jar", "");
  makeFifo(t.at("ext/fifo.jar"));
  makeFifo(t.at("ext/fifo.txt"));
  makeSocket(t.at("ext/sock.zip"));
  t.symlink("/dev/null", "ext/null.zip");
  t.symlink("/dev/zero", "ext/zero.jar");
  t.symlink("missing.jar", "ext/dangling.jar");
  t.symlink("missing", "ext/dangling");
  t.symlink("loop.jar", "ext/loop.jar");
  t.symlink("pong.jar", "ext/ping.jar");
  t.symlink("ping.jar", "ext/pong.jar");
  t.symlink("fifo.jar", "ext/to-fifo.jar");
  t.symlink("a.jar", "ext/to-a.jar");
  t.symlink("a.jar/x", "ext/through-a-file.jar");
  t.write("ext/sub/b.zip", "");
  makeFifo(t.at("ext/sub/c.jar"));
  const std::string e = t.at("ext/");
  const auto skipped = [&](const std::string& name, const char* reason) {
    return "WARNING: Skipped " + e + name + ": " + reason + "\n";
  };
  const char* notRegular = "not a regular file";
  const char* nothing = "a link to nothing";
  const char* loop = "its links loop or nest too deeply";
  expectCompleteWalk({t.at("ext"), e + "a.jar:" + e + "sub/b.zip:" + e + "to-a.jar:",
                      skipped("dangling.jar", nothing) + skipped("fifo.jar", notRegular) +
                          skipped("loop.jar", loop) + skipped("null.zip", notRegular) + skipped("ping.jar", loop) +
                          skipped("pong.jar", loop) + skipped("sock.zip", notRegular) +
                          skipped("sub/c.jar", notRegular) + skipped("through-a-file.jar", nothing) +
                          skipped("to-fifo.jar", notRegular) + skipped("zero.jar", notRegular)});
}

// ':' separates elements: an archive below the walked directory whose path holds one would
// become two elements, the second relative to the working directory.
TEST(ClassPathWalk, ArchivesWithAColonInTheirPathAreSkipped) {
  TempDir t;
  for (const char* f : {"ext/a.jar", "ext/d:ir/sub/y.zip", "ext/d:ir/x.jar", "ext/foo:evil.jar", "ext/n:otes.txt",
                        "ext/plain/p.jar", "ext/z.jar", "e:x/in.jar"})
    t.write(f, "");
  t.mkdirs("ext/empty:dir");
  const std::string cannot = ": a class path element cannot hold ':'\n";
  const CompleteWalk cases[] = {
      {t.at("ext"), t.at("ext/a.jar") + ":" + t.at("ext/plain/p.jar") + ":" + t.at("ext/z.jar") + ":",
       "WARNING: Skipped " + t.at("ext/d:ir/sub/y.zip") + cannot + "WARNING: Skipped " + t.at("ext/d:ir/x.jar") +
           cannot + "WARNING: Skipped " + t.at("ext/foo:evil.jar") + cannot},
      // Only what lies below the walked directory counts: its own path is the caller's.
      {t.at("e:x"), t.at("e:x/in.jar") + ":", ""},
  };
  for (const CompleteWalk& c : cases) expectCompleteWalk(c);
}

// On trees without loops, joins, over-long paths, ':' or archives that are not regular
// files, the walk gives what the walk over the listing gives, at every space where the outcome can change, with the types the
// directory reports and with every entry examined.
TEST(ClassPathWalk, SameAsTheListingWalkOnPlainTrees) {
  struct Tree {
    const char* name;
    std::function<void(const TempDir&)> lay;
    std::string start;  // relative to the tree
  };
  const auto sorted = [](const TempDir& t) {
    for (const char* f : {"ext/B.jar", "ext/a.jar", "ext/c.JAR", "ext/d.zip", "ext/e.jar.sig", "ext/.hidden.jar",
                          "ext/.hiddendir/h.jar", "ext/sub/f.jar", "ext/x.jar/g.jar", "ext/zz.jar", "ext/notes.txt",
                          "ext/sub/deeper/k.zip", "ext/sub/deeper/readme"})
      t.write(f, "");
    t.mkdirs("ext/empty");
  };
  const std::vector<Tree> trees = {
      {"archives, other files, hidden names and folders", sorted, "ext"},
      {"the same, the start given with a '/'", sorted, "ext/"},
      {"links to files and folders outside, dangling and looping links not named as archives",
       [](const TempDir& t) {
         t.write("outside/o.jar", "");
         t.write("outside/dir/i.jar", "");
         t.write("outside/dir2/k.zip", "");
         t.symlink(t.at("outside/o.jar"), "ext/l.jar");
         t.symlink("../outside/dir", "ext/ldir");
         t.symlink("../outside/dir2", "ext/linked-folder.jar");
         t.symlink("missing", "ext/dangling");
         t.symlink("loopy", "ext/loopy");
         t.write("ext/m.jar", "");
       },
       "ext"},
      {"a FIFO, a socket and devices not named as archives",
       [](const TempDir& t) {
         t.mkdirs("ext");
         makeFifo(t.at("ext/fifo"));
         makeSocket(t.at("ext/sock.jar.sig"));
         t.symlink("/dev/zero", "ext/zero");
         t.write("ext/real.jar", "");
       },
       "ext"},
      {"names as the system gives them",
       [](const TempDir& t) {
         for (const std::string& f : std::vector<std::string>{
                  "new\nline.jar", "\xff\xfe.jar", "sp ace.jar", "\xc3\xbc\xf0\x9f\x98\x80.jar",
                  std::string(251, 'n') + ".jar", "back\\slash.jar", "-.zip", "\t.jar",
                  // 8 bytes alike, then apart, ended or not
                  "abcdefgh", "abcdefgh.jar", "abcdefg.jar", "abcdefgha.zip", "abcdefgh\xff.jar",
                  "abcdefgh\x01.jar", "abcdefghx/in.jar", "abcdefgh.jax/in.jar"})
           t.write("ext/" + f, "");
         // A folder whose name ends in a backslash: its entries' paths get no '/'.
         t.write("ext/w\\/f.jar", "");
         t.write("ext/w\\/sub/g.jar", "");
       },
       "ext"},
      {"40 folders deep",
       [](const TempDir& t) {
         std::string deep = "ext";
         for (int i = 0; i < 40; ++i) deep += "/d";
         t.write(deep + "/bottom.jar", "");
         t.write("ext/d/top.jar", "");
         t.write("ext/z.jar", "");
       },
       "ext"},
      {"an empty folder", [](const TempDir& t) { t.mkdirs("ext"); }, "ext"},
      {"a missing folder", [](const TempDir&) {}, "ext"},
      {"a file", [](const TempDir& t) { t.write("ext.jar", ""); }, "ext.jar"},
      {"a FIFO without a writer", [](const TempDir& t) { makeFifo(t.at("ext")); }, "ext"},
  };
  const std::string initial = "p:";
  for (const Tree& tree : trees) {
    SCOPED_TRACE(tree.name);
    TempDir t;
    tree.lay(t);
    const std::string dir = t.at(tree.start);
    std::set<int> spaces = telltaleSpaces(dir, initial);
    for (int space : spaces) {
      ListingWalk expected = listingWalk(dir, space, initial);
      for (EntryTypes types : kBothTypeSources) {
        Walk w = walk(dir, space, initial, types);
        EXPECT_EQ(w.result, expected.result) << "space " << space << ", " << nameOf(types);
        EXPECT_EQ(w.classPath, expected.classPath) << "space " << space << ", " << nameOf(types);
        EXPECT_EQ(w.err, "") << "space " << space << ", " << nameOf(types);
      }
    }
  }
}

// Memory that runs out at any one allocation of the walk: the walk says so, never that the
// class path is full, and what it appended is whole; past its last allocation it completes.
TEST(ClassPathWalk, RunningOutOfMemoryIsToldApartFromAFullClassPath) {
  if (!allocationsCanFail()) GTEST_SKIP() << "operator new is not this test's own here";
  TempDir t;
  for (const char* f : {"ext/a.jar", "ext/sub/b.jar", "ext/sub/deeper/c.zip", "ext/z.jar"}) t.write(f, "");
  t.symlink("sub", "ext/link");
  t.symlink("missing.jar", "ext/dangling.jar");
  for (EntryTypes types : kBothTypeSources) {
    SCOPED_TRACE(nameOf(types));
    const Walk complete = walk(t.at("ext"), kListSize, "p:", types);
    ASSERT_EQ(complete.result, 0);
    long failAt = 0;
    for (;; ++failAt) {
      SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
      Walk w = walk(t.at("ext"), kListSize, "p:", types, failAt);
      if (!w.allocationFailed) {
        EXPECT_EQ(w.result, 0);
        EXPECT_EQ(w.classPath, complete.classPath);
        break;
      }
      EXPECT_EQ(w.result, kOutOfMemory);
      EXPECT_EQ(complete.classPath.compare(0, w.classPath.size(), w.classPath), 0) << w.classPath;
      EXPECT_EQ(w.classPath.back(), ':');
      EXPECT_EQ(complete.err.compare(0, w.err.size(), w.err), 0) << w.err;
    }
    EXPECT_GT(failAt, 3) << "the walk allocates in every directory";
  }
}

// 500 levels, as deep as an element allows from here, walked under a limit of 16
// descriptors: one directory is open at a time, not one per level.
TEST(ClassPathWalk, DeepTreesHoldOneDescriptorAtATime) {
  TempDir t;
  std::string deep = "ext";
  for (int i = 0; i < 500; ++i) deep += "/d";
  t.write(deep + "/b.jar", "");
  t.write("ext/z.jar", "");
  ASSERT_LE(t.at(deep + "/b.jar").size() + 2, kElementSize);
  ChildResult child = inChild(30, false, [&] {
    // The soft limit only: valgrind refuses a change to the hard one.
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("getrlimit failed");
    limit.rlim_cur = 16;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit failed");
    std::string out;
    for (EntryTypes types : kBothTypeSources) {
      Walk w = walk(t.at("ext"), kListSize, "", types);
      out += std::to_string(w.result) + " " + w.classPath + " [" + w.err + "]\n";
    }
    return out;
  });
  ASSERT_TRUE(child.finished);
  const std::string line = "0 " + t.at(deep + "/b.jar") + ":" + t.at("ext/z.jar") + ": []\n";
  EXPECT_EQ(child.output, line + line);
}

// What a user without rights meets: a folder it cannot read lists as empty; in one it can
// read but not search, no status can be read, so every entry counts as a file.
TEST(ClassPathWalk, FoldersThatCannotBeReadOrSearched) {
  TempDir t;
  t.write("ext/a.jar", "");
  t.write("ext/locked/l.jar", "");
  t.write("ext/unsearchable/x.jar", "");
  t.write("ext/unsearchable/folder.jar/y.jar", "");
  t.write("ext/unsearchable/sub/s.jar", "");
  t.write("ext/z.jar", "");
  ASSERT_EQ(chmod(t.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(t.at("ext/locked").c_str(), 0), 0);
  ASSERT_EQ(chmod(t.at("ext/unsearchable").c_str(), 0444), 0);
  const std::string e = t.at("ext/");
  const std::string expected =
      e + "a.jar:" + e + "unsearchable/folder.jar:" + e + "unsearchable/x.jar:" + e + "z.jar:";
  ChildResult child = inChild(30, true, [&] {
    std::string out;
    if (access(t.at("ext/locked").c_str(), R_OK) == 0) return std::string("the user can read every folder");
    for (EntryTypes types : kBothTypeSources) {
      Walk w = walk(t.at("ext"), kListSize, "", types);
      out += std::to_string(w.result) + " " + w.classPath + " [" + w.err + "]\n";
    }
    ListingWalk r = listingWalk(t.at("ext"), kListSize, "");
    out += std::to_string(r.result) + " " + r.classPath + " []\n";
    return out;
  });
  ASSERT_TRUE(child.finished);
  const std::string line = "0 " + expected + " []\n";
  EXPECT_EQ(child.output, line + line + line);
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

// A walk that ran out of memory ends the launch with an Error line, not a warning and a
// launch with a shorter class path; past the walk's last allocation the paths complete.
TEST_F(InstallPaths, RunningOutOfMemoryDuringTheWalkIsARefusal) {
  if (!allocationsCanFail()) GTEST_SKIP() << "operator new is not this test's own here";
  device.write("kelvane/bin/ext/a.jar", "");
  device.write("kelvane/bin/ext/sub/b.jar", "");
  device.write("kelvane/fips/f.jar", "");
  // Created first: a failure of its own creation is not this test's.
  ASSERT_NE(Lum::getInstance(), nullptr);
  const std::string complete =
      prefix() + ":" + home() + "/bin/ext/a.jar:" + home() + "/bin/ext/sub/b.jar:" + home() + "/fips/f.jar";
  const std::string refusals[] = {"Error: Out of memory walking " + home() + "/bin/ext for the class path\n",
                                  "Error: Out of memory walking " + home() + "/fips for the class path\n"};
  long failAt = 0;
  for (;; ++failAt) {
    SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
    LumLauncherQnx fresh;
    int result = 0;
    bool failed = false;
    std::string out;
    std::string err = capture(2, [&] {
      out = capture(1, [&] {
        FailingAllocation failing(failAt);
        result = fresh.initPaths();
        failed = failing.failed();
      });
    });
    EXPECT_EQ(err, "");
    if (!failed) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(out, "");
      EXPECT_STREQ(fresh.classPath, complete.c_str());
      break;
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(fresh.pathsInitialised, 0);
    EXPECT_TRUE(out == refusals[0] || out == refusals[1]) << out;
  }
  EXPECT_GT(failAt, 3);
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
