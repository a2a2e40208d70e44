// Every file a device tree or a caller names, replaced by something that is not a plain
// file: each reader gives its fallback at once. Each case runs in a child process with a
// time limit, so a reader that waits fails its case instead of stalling the suite.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ChildCall.h"
#include "TempDir.h"
#include "TestText.h"
#include "ident/UuidState.h"
#include "lum/LumProperties.h"
#include "lum/LumQnx.h"
#include "lum/VmSizing.h"
#include "lum/uuid.h"
#include "util/DevicePaths.h"

namespace {

using lum::test::ScopedChdir;
using lum::test::TempDir;

static_assert(std::strcmp(lum::device::kRoot, ".") == 0, "the readers' paths lie below the working directory");

enum Kind { kRegular, kLinked, kEmpty, kFifo, kFifoWithPeer, kFullFifo, kDirectory, kDevZero, kDangling, kKinds };
const char* const kKindNames[kKinds] = {"regular",   "link to regular", "empty",          "fifo",         "fifo with peer",
                                        "full fifo", "directory",       "/dev/zero link", "dangling link"};

// What stands at path after the call, against what stood there before.
struct Snapshot {
  mode_t type = 0;  // 0: nothing
  std::string content;
  bool targetExists = false;  // of a dangling link
};

Snapshot snapshot(const std::string& path, const std::string& target) {
  Snapshot s;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) s.type = st.st_mode & S_IFMT;
  // A regular file's content, through a link too.
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) s.content = lum::test::readFile(path);
  s.targetExists = access(target.c_str(), F_OK) == 0;
  return s;
}

std::string change(const Snapshot& before, const Snapshot& after) {
  if (!before.targetExists && after.targetExists) return "target made";
  if (before.type != after.type || before.content != after.content) return "changed";
  return "same";
}

// Lays out kind at path; for the FIFOs the peer (one descriptor reading and writing)
// stays open in peer, holding content, or the pipe filled up.
void make(Kind kind, const TempDir& dir, const std::string& relative, const std::string& content, int& peer) {
  const std::string path = dir.at(relative);
  std::filesystem::remove(path);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  switch (kind) {
    case kRegular:
      dir.write(relative, content);
      break;
    case kLinked:
      dir.symlink(dir.write("linked-file", content), relative);
      break;
    case kEmpty:
      dir.write(relative, "");
      break;
    case kFifo:
    case kFifoWithPeer:
    case kFullFifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
      if (kind == kFifo) break;
      peer = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(peer, 0) << std::strerror(errno);
      if (kind == kFifoWithPeer) {
        ASSERT_EQ(write(peer, content.data(), content.size()), static_cast<ssize_t>(content.size()));
      } else {
        const std::string block(4096, 'x');
        while (write(peer, block.data(), block.size()) > 0) {
        }
        while (write(peer, "x", 1) > 0) {
        }
      }
      break;
    case kDirectory:
      dir.mkdirs(relative);
      break;
    case kDevZero:
      dir.symlink("/dev/zero", relative);
      break;
    case kDangling:
      dir.symlink(dir.at("missing-target"), relative);
      break;
    case kKinds:
      break;
  }
}

std::string hostWord(int (LumQnx::*read)(char*, unsigned int)) {
  char buffer[64] = {0};
  LumQnx lum;
  int rc = (lum.*read)(buffer, sizeof buffer);
  return std::to_string(rc) + " " + buffer;
}

std::string totalMb() { return std::to_string(get_total_mb()); }

const char kNodeFileContent[] = "\x02\x04\x06\x08\x0a\x0c";

// The random node when the file was not used (multicast bit set, the file's octets not
// taken), else the octets read.
std::string nodeFromFile() {
  lum::uuid::resetProcessState();
  uuid_node_t node;
  get_rand_ieee_node_identifier(&node);
  bool made = (node.nodeID[0] & 0x01) && std::memcmp(node.nodeID, kNodeFileContent, 6) != 0;
  return made ? "random" : lum::test::hex(node.nodeID, 6);
}

struct Reader {
  const char* name;
  const char* path;
  std::string content;  // of the regular file, and what the FIFO's peer holds
  std::function<std::string()> read;
  const char* expected[kKinds];  // result;change, per kind (null: not tried)
};

// The memory map has a good region 0 of 256 MiB; region 1 adds another 256 MiB when
// all three of its files can be read.
void writeMemoryMap(const TempDir& dir) {
  dir.write("sys/firmware/memmap/0/start", "0x0\n");
  dir.write("sys/firmware/memmap/0/end", "0xfffffff\n");
  dir.write("sys/firmware/memmap/0/type", "System RAM\n");
  dir.write("sys/firmware/memmap/1/start", "0x10000000\n");
  dir.write("sys/firmware/memmap/1/end", "0x1fffffff\n");
  dir.write("sys/firmware/memmap/1/type", "System RAM\n");
}

TEST(ReadersTest, OddFilesGiveTheFallbackAtOnce) {
  int heap = 0;
  const auto vmArgsHeap = [&heap] {
    heap = 5;
    int stack = 0, codeCache = 0, metaspace = 0, threshold = 0;
    char verbose[256] = {0}, nojit[16] = {0}, gcDetails[32] = {0}, logGc[256] = {0}, printCompilation[32] = {0};
    readVmArgs(&heap, &stack, &codeCache, verbose, nojit, gcDetails, logGc, &metaspace, &threshold,
               printCompilation);
    return std::to_string(heap);
  };
  const auto property = [] {
    LumProperties* props = LumProperties::getInstance();
    return props ? std::string(props->getProperty("k", "default")) : std::string("null");
  };
  const auto trace = [] { return std::to_string(LumQnx().traceEvent(7)); };
  const auto lock = [] { return std::to_string(LumQnx().lockFile("locks/probe")); };
  const auto unlock = [] { return std::to_string(LumQnx().unlockFile("locks/probe", 3)); };
  const char* const kModelFallback = "-1 ???;same";

  // Kinds: regular, link to regular, empty, fifo, fifo with peer, full fifo, directory,
  // /dev/zero link, dangling link.
  const Reader readers[] = {
      {"memory map start", "sys/firmware/memmap/1/start", "0x10000000\n", totalMb,
       {"512;same", "512;same", "256;same", "256;same", "256;same", nullptr, "256;same", "256;same", "256;same"}},
      {"memory map end", "sys/firmware/memmap/1/end", "0x1fffffff\n", totalMb,
       {"512;same", "512;same", "256;same", "256;same", "256;same", nullptr, "256;same", "256;same", "256;same"}},
      {"memory map type", "sys/firmware/memmap/1/type", "System RAM\n", totalMb,
       {"512;same", "512;same", "256;same", "256;same", "256;same", nullptr, "256;same", "256;same", "256;same"}},
      // Any readable kind is read; what holds no word gives an empty one.
      {"host id", "sys/info/hostid", "ID-1\n", [] { return hostWord(&LumQnx::getHostId); },
       {"0 ID-1;same", "0 ID-1;same", "0 ;same", "0 ;same", "0 ID-1;same", nullptr, "0 ;same", "0 ;same",
        "-1 QNX-aaa-bbbb-cccc-dddd-eeee;same"}},
      {"host model", "sys/info/model", "QUAV\n", [] { return hostWord(&LumQnx::getHostModel); },
       {"0 QUAV;same", "0 QUAV;same", "0 ;same", "0 ;same", "0 QUAV;same", nullptr, "0 ;same", "0 ;same", kModelFallback}},
      {"host display", "sys/info/display", "LCD7\n", [] { return hostWord(&LumQnx::getHostDisplay); },
       {"0 LCD7;same", "0 LCD7;same", "0 ;same", "0 ;same", "0 LCD7;same", nullptr, "0 ;same", "0 ;same", kModelFallback}},
      {"vm.args", "kelvane/lib/vm.args", "-Xmx77", vmArgsHeap,
       {"77;same", "77;same", "5;same", "5;same", "5;same", nullptr, "5;same", "5;same", "5;same"}},
      {"lum.properties", "kelvane/lib/lum.properties", "k=v\n", property,
       {"v;same", "v;same", "default;same", "null;same", "null;same", nullptr, "null;same", "null;same", "null;same"}},
      {"trace marker", "sys/kernel/tracing/trace_marker", "old", trace,
       {"0;changed", "0;changed", "0;changed", "-1;same", "0;same", "-1;same", "-1;same", "0;same", "-1;same"}},
      // An empty node file counts as missing: it is replaced whole with the node made.
      {"nodeid", "nodeid", std::string(kNodeFileContent, 6), nodeFromFile,
       {"020406080a0c;same", "020406080a0c;same", "random;changed", "random;same", "random;same", nullptr, "random;same",
        "random;same", "random;same"}},
      // A device is not refused: a lock on a serial port may be meant.
      {"lockFile", "locks/probe", "data", lock,
       {"0;same", "0;same", "0;same", "-1;same", "-1;same", "-1;same", "-1;same", "0;same", "0;target made"}},
      {"unlockFile", "locks/probe", "data", unlock,
       {"0;same", "0;same", "0;same", "-1;same", "-1;same", "-1;same", "-1;same", "0;same", "-1;same"}},
  };

  for (const Reader& reader : readers) {
    for (int k = 0; k < kKinds; ++k) {
      if (!reader.expected[k]) continue;
      const Kind kind = static_cast<Kind>(k);
      SCOPED_TRACE(std::string(reader.name) + ", " + kKindNames[k]);
      TempDir dir;
      ScopedChdir cd(dir.path());
      writeMemoryMap(dir);
      int peer = -1;
      make(kind, dir, reader.path, reader.content, peer);
      const Snapshot before = snapshot(dir.at(reader.path), dir.at("missing-target"));
      lum::test::ChildOutcome outcome = lum::test::callInChild(reader.read, 10);
      const Snapshot after = snapshot(dir.at(reader.path), dir.at("missing-target"));
      if (peer >= 0) close(peer);
      EXPECT_FALSE(outcome.timedOut) << "the reader waited";
      EXPECT_EQ(outcome.status, 0);
      if (outcome.timedOut || outcome.status != 0) continue;
      EXPECT_EQ(outcome.answer + ";" + change(before, after), reader.expected[k]);
    }
  }
}

}  // namespace
