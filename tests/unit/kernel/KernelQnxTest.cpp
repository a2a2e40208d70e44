// The QNX kernel file's operations over the simulated QNX Neutrino: system pages laid out
// byte by byte in the build's own order (big-endian under qemu-ppc, as on the device), a
// cycle counter the test drives, and a trace and a network driver that answer as the test
// says. Cases that start programs or open device nodes run in a child with a time limit.

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChildCall.h"
#include "DeviceTree.h"
#include "Process.h"
#include "TempDir.h"
#include "kernel/EthernetLinux.h"
#include "kernel/Kernel.h"
#include "lum/LumQnx.h"
#include "lum/VmSizing.h"
#include "lum/uuid.h"
#include "qnxsim/QnxSim.h"
#include "util/DevicePaths.h"

namespace {

using lum::AddressSpaceEntry;
using lum::Kernel;
using lum::test::ChildOutcome;
using lum::test::ScopedChdir;
using lum::test::TempDir;

constexpr uint64_t kMb = uint64_t{1} << 20;

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kBigEndian = true;
#else
constexpr bool kBigEndian = false;
#endif

#if defined(__powerpc__) || defined(__PPC__)
static_assert(kBigEndian, "the PowerPC build lays the page out big-endian, as the device does");
#endif

Kernel& kernel() { return lum::kernel::get(); }

// Writes value into size bytes at out in the build's byte order.
void put(std::vector<unsigned char>& bytes, size_t at, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) {
    const int shift = 8 * (kBigEndian ? size - 1 - i : i);
    bytes[at + i] = static_cast<unsigned char>(value >> shift);
  }
}

struct Region {
  uint64_t start, end;
  uint16_t name;  // offset into the strings section
};

// An address-space section of 32-byte entries: start at 0, end at 8, name at 18.
std::vector<unsigned char> asinfoOf(const std::vector<Region>& regions, size_t extra = 0) {
  std::vector<unsigned char> bytes(regions.size() * 32 + extra, 0xEE);
  for (size_t i = 0; i < regions.size(); ++i) {
    put(bytes, i * 32, regions[i].start, 8);
    put(bytes, i * 32 + 8, regions[i].end, 8);
    put(bytes, i * 32 + 16, 0xffff, 2);
    put(bytes, i * 32 + 18, regions[i].name, 2);
  }
  return bytes;
}

void install(const std::vector<unsigned char>& asinfo, const std::string& strings, uint64_t rate = 1000000000u) {
  qnxsim::SyspageParts parts = {asinfo.data(), asinfo.size(), strings.data(), strings.size(), rate};
  ASSERT_TRUE(qnxsim::installSyspage(parts));
}

std::string describe(const std::vector<AddressSpaceEntry>& entries) {
  std::string out;
  char line[96];
  for (const AddressSpaceEntry& e : entries) {
    std::snprintf(line, sizeof line, "%llx-%llx %s;", static_cast<unsigned long long>(e.start),
                  static_cast<unsigned long long>(e.end), e.name);
    out += line;
  }
  return out;
}

// The strings section as startup writes it: names, each with its NUL.
const std::string kStrings = std::string("ram\0sysram\0imagefs\0device\0", 26);
constexpr uint16_t kRam = 0, kSysram = 4, kImagefs = 11, kDevice = 19;

TEST(KernelQnxTest, AddressSpaceFromTheSystemPage) {
  struct Case {
    const char* name;
    std::vector<Region> regions;
    size_t extraBytes;    // a section size that is no multiple of 32
    std::string strings;  // the strings section
    const char* entries;
    int totalMb;
  } cases[] = {
      {"one RAM region", {{0, 256 * kMb - 1, kRam}}, 0, kStrings, "0-fffffff ram;", 256},
      {"several RAM regions, high addresses whole",
       {{0, 128 * kMb - 1, kRam}, {0x100000000ull, 0x100000000ull + 64 * kMb - 1, kRam},
        {0x0123456789abcdefull, 0x0123456789abcdefull + kMb - 1, kRam}},
       0, kStrings,
       "0-7ffffff ram;100000000-103ffffff ram;123456789abcdef-123456789bbcdee ram;", 193},
      {"other names are not RAM",
       {{0, 64 * kMb - 1, kSysram}, {64 * kMb, 96 * kMb - 1, kImagefs}, {96 * kMb, 128 * kMb - 1, kDevice},
        {128 * kMb, 384 * kMb - 1, kRam}},
       0, kStrings, "0-3ffffff sysram;4000000-5ffffff imagefs;6000000-7ffffff device;8000000-17ffffff ram;", 256},
      {"a name that ends the section without its NUL",
       {{0, 300 * kMb - 1, 4}}, 0, std::string("imagefs", 4) + "ram", "0-12bfffff ram;", 300},
      {"a name offset past the section", {{0, 64 * kMb - 1, 200}}, 0, kStrings, "0-3ffffff ;", 0},
      {"an empty section", {}, 0, kStrings, "", 0},
      {"a trailing part entry is not read", {{0, 512 * kMb - 1, kRam}}, 31, kStrings, "0-1fffffff ram;", 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    install(asinfoOf(c.regions, c.extraBytes), c.strings);
    std::vector<AddressSpaceEntry> entries(3);  // replaced, not added to
    ASSERT_TRUE(kernel().addressSpace(entries));
    EXPECT_EQ(describe(entries), c.entries);
    EXPECT_EQ(get_total_mb(), c.totalMb);
  }
  qnxsim::useTreeSyspage();
}

// The tree's memory map becomes the page's address space, as the Linux kernel file reads
// it from the machine: "System RAM" is "ram", other types keep their names.
TEST(KernelQnxTest, TheSimulatedPageComesFromTheTreesMemoryMap) {
  TempDir tree;
  const char* regions[][3] = {{"0x0", "0x7ffffff", "System RAM"},
                              {"0x8000000", "0x8ffffff", "Reserved"},
                              {"0x10000000", "0x17ffffff", "System RAM"}};
  for (int i = 0; i < 3; ++i)
    for (int f = 0; f < 3; ++f)
      tree.write("sys/firmware/memmap/" + std::to_string(i) + "/" + (f == 0 ? "start" : f == 1 ? "end" : "type"),
                 std::string(regions[i][f]) + "\n");
  ScopedChdir cd(tree.path());
  qnxsim::useTreeSyspage();
  EXPECT_EQ(get_total_mb(), 256);
  EXPECT_EQ(kernel().cyclesPerSecond(), 1000000000u);
  qnxsim::useTreeSyspage();
}

// Threads that meet the tree's page first all at once get one page, and a counter that
// never goes back on any of them.
TEST(KernelQnxTest, ThreadsRacingTheFirstReadShareOnePage) {
  TempDir tree;
  tree.write("sys/firmware/memmap/0/start", "0x0\n");
  tree.write("sys/firmware/memmap/0/end", "0x2fffffff\n");
  tree.write("sys/firmware/memmap/0/type", "System RAM\n");
  ScopedChdir cd(tree.path());
  qnxsim::useTreeSyspage();
  constexpr int kThreads = 8;
  int totals[kThreads] = {};
  bool monotonic[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      totals[t] = get_total_mb();
      uint64_t last = 0;
      monotonic[t] = true;
      for (int i = 0; i < 2000; ++i) {
        const uint64_t now = kernel().clockCycles();
        if (now < last) monotonic[t] = false;
        last = now;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(totals[t], 768) << t;
    EXPECT_TRUE(monotonic[t]) << t;
  }
  qnxsim::useTreeSyspage();
}

// The tick and nanosecond operations over the kernel's counter and rate, exact.
TEST(KernelQnxTest, ClockOperationsOverTheCounterAndItsRate) {
  struct Step {
    uint64_t counter;
    bool ticks;  // getTickCount, else getNanos
    long long expected;
  };
  struct Case {
    const char* name;
    uint64_t rate;
    std::vector<Step> steps;
  } cases[] = {
      // 33,333 cycles a millisecond, 33 a microsecond: truncated, never corrected.
      {"PowerPC time base",
       33333333u,
       {{5000000, true, 0}, {5000000 + 33333ull * 1500, true, 1500}, {5000000 + 33333ull * 1500 + 33332, true, 1500},
        {99, false, 3000}, {1000000, false, 1000000 / 33 * 1000}}},
      {"1 GHz",
       1000000000u,
       {{7, false, 0}, {1500000007ull, true, 1500}, {1500000007ull + 999999, false, 1501000000}}},
      {"a counter that wraps",
       1000000000u,
       {{UINT64_MAX - 999999, true, 0}, {2000000, true, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    install(asinfoOf({}), kStrings, c.rate);
    EXPECT_EQ(kernel().cyclesPerSecond(), c.rate);
    LumQnx lum;
    for (const Step& s : c.steps) {
      qnxsim::driveCounter(s.counter);
      EXPECT_EQ(kernel().clockCycles(), s.counter);
      EXPECT_EQ(s.ticks ? lum.getTickCount() : lum.getNanos(), s.expected) << s.counter;
    }
  }
  qnxsim::freeRunningCounter();
  qnxsim::useTreeSyspage();
}

// Left to itself the counter runs at the page's rate.
TEST(KernelQnxTest, TheCounterRunsAtThePagesRate) {
  install(asinfoOf({}), kStrings, 33333333u);
  struct timespec pause = {0, 200 * 1000 * 1000};
  const uint64_t before = kernel().clockCycles();
  nanosleep(&pause, nullptr);
  const uint64_t after = kernel().clockCycles();
  EXPECT_GE(after - before, 33333333u / 5);
  EXPECT_LT(after - before, 33333333u * 2);
  qnxsim::useTreeSyspage();
}

struct DevctlCall {
  int dcmd = 0;
  size_t nbytes = 0;
  bool info = true;
};
DevctlCall devctlSeen;

int answerWithAddress(int, int dcmd, void* data, size_t nbytes, int* info) {
  devctlSeen = {dcmd, nbytes, info != nullptr};
  std::memset(data, 0xAA, nbytes);
  const unsigned char address[6] = {0x00, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
  std::memcpy(static_cast<unsigned char*>(data) + 36, address, 6);
  return 0;
}

int refuse(int, int, void*, size_t, int*) { return ENOTSUP; }

// The driver's address, its refusal, and no device: the UUID generator takes the address
// as its node, or prints its uuid: line for the failure.
TEST(KernelQnxTest, EthernetAddressByTheDriversConfiguration) {
  struct Case {
    const char* name;
    const char* device;  // en0's content; null: none; "fifo": a named pipe
    qnxsim::DevctlAnswer answer;
    Kernel::EthernetResult result;
    const char* mac;
  } cases[] = {
      {"the driver answers 672 bytes", "", answerWithAddress, Kernel::kEthernetOk, "001b2c3d4e5f"},
      {"the driver refuses", "", refuse, Kernel::kEthernetQueryRefused, ""},
      {"no device", nullptr, answerWithAddress, Kernel::kEthernetCannotOpen, ""},
      {"the tree's device tells its address", "02:11:22:aa:bb:cc\n", nullptr, Kernel::kEthernetOk, "021122aabbcc"},
      {"the tree's device tells nothing", "\n", nullptr, Kernel::kEthernetQueryRefused, ""},
      {"a pipe in the device's place neither waits nor answers", "fifo", nullptr, Kernel::kEthernetQueryRefused, ""},
  };
  const std::string refusedLine = "uuid: Unable to obtain node address from /dev/io-net/en0\n";
  const std::string missingLine = "uuid: Unable to open /dev/io-net/en0\n";
  const std::string en0 = lum::device::kEthernetDevice + sizeof lum::device::kRoot;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tree;
    if (c.device && std::strcmp(c.device, "fifo") == 0) {
      tree.mkdirs("dev/io-net");
      ASSERT_EQ(mkfifo(tree.at(en0).c_str(), 0600), 0);
    } else if (c.device) {
      tree.write(en0, c.device);
    }
    ScopedChdir cd(tree.path());
    qnxsim::answerDevctl(c.answer);
    devctlSeen = DevctlCall();
    ChildOutcome outcome = lum::test::callInChild(
        [&] {
          uint8_t mac[6] = {0};
          errno = 1234;
          const Kernel::EthernetResult result = kernel().ethernetAddress(mac);
          char text[64];
          std::snprintf(text, sizeof text, "%d %02x%02x%02x%02x%02x%02x %x %zu %d %d", result, mac[0], mac[1],
                        mac[2], mac[3], mac[4], mac[5], static_cast<unsigned>(devctlSeen.dcmd), devctlSeen.nbytes,
                        devctlSeen.info, errno == 1234);
          std::string answer = text;
          // The generator's node and what it prints.
          std::fflush(stdout);
          const int out = open("uuid.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
          if (out < 0 || dup2(out, STDOUT_FILENO) < 0) return std::string("no uuid.out");
          uuid_node_t node;
          get_ieee_node_identifier(&node);
          std::snprintf(text, sizeof text, " %02x%02x%02x%02x%02x%02x", node.nodeID[0], node.nodeID[1],
                        node.nodeID[2], node.nodeID[3], node.nodeID[4], node.nodeID[5]);
          return answer + text;
        },
        10);
    qnxsim::answerDevctl(nullptr);
    ASSERT_FALSE(outcome.timedOut);
    ASSERT_EQ(outcome.status, 0);
    int result = 0, info = 0, errnoKept = 0;
    char mac[16] = "", dcmd[16] = "", node[16] = "";
    size_t nbytes = 0;
    ASSERT_EQ(std::sscanf(outcome.answer.c_str(), "%d %15s %15s %zu %d %d %15s", &result, mac, dcmd, &nbytes, &info,
                          &errnoKept, node),
              7)
        << outcome.answer;
    EXPECT_EQ(result, c.result);
    const std::string printed = lum::test::readFile(tree.at("uuid.out"));
    if (c.result == Kernel::kEthernetOk) {
      EXPECT_STREQ(mac, c.mac);
      EXPECT_STREQ(node, c.mac);
      EXPECT_EQ(printed, "");
    } else {
      EXPECT_EQ(printed, c.result == Kernel::kEthernetCannotOpen ? missingLine : refusedLine);
    }
    if (c.answer == answerWithAddress && c.device) {
      EXPECT_STREQ(dcmd, "42a00415");
      EXPECT_EQ(nbytes, 672u);
      EXPECT_EQ(info, 0) << "no extra status asked for";
    }
    if (c.result != Kernel::kEthernetCannotOpen) {
      EXPECT_EQ(errnoKept, 1) << "devctl's result is no errno";
    }
  }
}

// What both kernel files take as the node on this machine, from a child in the tree:
// "KERNEL-RESULT KERNEL-MAC LINUX-RESULT LINUX-MAC GENERATOR-NODE", the generator's uuid:
// line in uuid.out.
std::string nodeByBothFiles() {
  uint8_t simulated[6] = {0}, chosen[6] = {0};
  const int simulatedResult = lum::kernel::get().ethernetAddress(simulated);
  const int linuxResult = lum::linuxEthernetAddress(chosen);
  std::fflush(stdout);
  const int out = open("uuid.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out < 0 || dup2(out, STDOUT_FILENO) < 0) return "no uuid.out";
  uuid_node_t node;
  get_ieee_node_identifier(&node);
  std::fflush(stdout);
  char text[96];
  std::snprintf(text, sizeof text, "%d %02x%02x%02x%02x%02x%02x %d %02x%02x%02x%02x%02x%02x %02x%02x%02x%02x%02x%02x",
                simulatedResult, simulated[0], simulated[1], simulated[2], simulated[3], simulated[4], simulated[5],
                linuxResult, chosen[0], chosen[1], chosen[2], chosen[3], chosen[4], chosen[5], node.nodeID[0],
                node.nodeID[1], node.nodeID[2], node.nodeID[3], node.nodeID[4], node.nodeID[5]);
  return text;
}

// A tree as scripts/device-tree.sh lays it out has the network device, empty: its driver
// tells the address the Linux kernel file chooses among the machine's interfaces, and the
// generator takes it as its node. In a network namespace of its own (loopback only) the
// machine has no Ethernet, and both files fail, each in its own words.
TEST(KernelQnxTest, TheTreesDriverTellsTheNodeTheLinuxFileChooses) {
  lum::test::DeviceTree tree;
  tree.installVm(lum::test::kServerVm);
  const std::string en0 = lum::device::kEthernetDevice + sizeof lum::device::kRoot;
  struct stat st;
  ASSERT_EQ(stat(tree.dir().at(en0).c_str(), &st), 0) << "device-tree.sh lays out " << en0;
  ASSERT_TRUE(S_ISREG(st.st_mode) && st.st_size == 0);
  ScopedChdir cd(tree.root());
  qnxsim::answerDevctl(nullptr);

  const ChildOutcome here = lum::test::callInChild(nodeByBothFiles, 10);
  ASSERT_FALSE(here.timedOut);
  ASSERT_EQ(here.status, 0);
  int simulatedResult = 0, linuxResult = 0;
  char simulated[16] = "", chosen[16] = "", node[16] = "";
  ASSERT_EQ(std::sscanf(here.answer.c_str(), "%d %15s %d %15s %15s", &simulatedResult, simulated, &linuxResult,
                        chosen, node),
            5)
      << here.answer;
  if (linuxResult == Kernel::kEthernetOk) {
    EXPECT_EQ(simulatedResult, Kernel::kEthernetOk);
    EXPECT_STREQ(simulated, chosen);
    EXPECT_STREQ(node, chosen);
    EXPECT_EQ(lum::test::readFile(tree.dir().at("uuid.out")), "");
  } else {
    std::printf("this machine has no Ethernet interface: only the failure is compared\n");
    EXPECT_EQ(linuxResult, Kernel::kEthernetCannotOpen);
    EXPECT_EQ(simulatedResult, Kernel::kEthernetQueryRefused);
  }

  const ChildOutcome isolated = lum::test::callInChild(
      [] {
        if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return std::string("no netns");
        return nodeByBothFiles();
      },
      10);
  ASSERT_FALSE(isolated.timedOut);
  ASSERT_EQ(isolated.status, 0);
  if (isolated.answer == "no netns") GTEST_SKIP() << "no network namespace for a machine without Ethernet";
  ASSERT_EQ(std::sscanf(isolated.answer.c_str(), "%d %15s %d %15s %15s", &simulatedResult, simulated, &linuxResult,
                        chosen, node),
            5)
      << isolated.answer;
  EXPECT_EQ(linuxResult, Kernel::kEthernetCannotOpen);
  EXPECT_EQ(simulatedResult, Kernel::kEthernetQueryRefused);
  EXPECT_EQ(lum::test::readFile(tree.dir().at("uuid.out")),
            "uuid: Unable to obtain node address from /dev/io-net/en0\n");
}

struct TraceCall {
  int code = 0, event = 0, data0 = -1, data1 = -1;
};
TraceCall traceSeen;
int traceResult = 0;

int recordTrace(int code, int event, int data0, int data1) {
  traceSeen = {code, event, data0, data1};
  if (traceResult < 0) errno = EPERM;
  return traceResult;
}

// The kernel's simple user event with the event number and two zero words; its result,
// whatever it is, passed through.
TEST(KernelQnxTest, TraceEventPassesTheKernelsResult) {
  qnxsim::answerTrace(recordTrace);
  for (int result : {0, -1, 7}) {
    SCOPED_TRACE(result);
    traceResult = result;
    traceSeen = TraceCall();
    EXPECT_EQ(kernel().traceEvent(42), result);
    EXPECT_EQ(traceSeen.code, 0x4000001E);
    EXPECT_EQ(traceSeen.event, 42);
    EXPECT_EQ(traceSeen.data0, 0);
    EXPECT_EQ(traceSeen.data1, 0);
  }
  qnxsim::answerTrace(nullptr);

  // Without an answer of the test's, the tree's trace takes it, or refuses at once.
  TempDir tree;
  ScopedChdir cd(tree.path());
  EXPECT_EQ(kernel().traceEvent(42), -1);
  tree.write("sys/kernel/tracing/trace_marker", "");
  EXPECT_EQ(kernel().traceEvent(42), 0);
  EXPECT_EQ(lum::test::readFile(tree.at("sys/kernel/tracing/trace_marker")), "lum event 42\n");
}

// The target's clock utility below the tree, started with "-s" and waited for ten
// seconds at most.
TEST(KernelQnxTest, ClockUtilityFoundMissingFailingAndPastTheBound) {
  constexpr int kCannotStart = 1000;
  struct Case {
    const char* name;
    const char* body;  // null: no utility
    int status;
    long long minMillis, maxMillis;
  } cases[] = {
      {"found", "echo \"$0 $*\" >utility.args", 0, 0, 5000},
      {"missing", nullptr, kCannotStart, 0, 5000},
      {"failing", "echo \"$0 $*\" >utility.args; exit 3", 3, 0, 5000},
      {"past the bound", "echo \"$0 $*\" >utility.args; exec sleep 60", -1, 10000, 15000},
  };
  const std::string utility = lum::device::kClockUtility + sizeof lum::device::kRoot;
  ASSERT_EQ(utility, "proc/boot/rtc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tree;
    const int status = c.status == kCannotStart ? lum::test::failedStartStatus(tree.at("no-such-utility")) : c.status;
    if (c.body) {
      const std::string path = tree.write(utility, std::string("#!/bin/sh\n") + c.body + "\n");
      ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }
    ScopedChdir cd(tree.path());
    ChildOutcome outcome = lum::test::callInChild(
        [] {
          struct timespec start, end;
          clock_gettime(CLOCK_MONOTONIC, &start);
          const int result = kernel().syncHardwareClock();
          clock_gettime(CLOCK_MONOTONIC, &end);
          const long long took = (end.tv_sec - start.tv_sec) * 1000LL + (end.tv_nsec - start.tv_nsec) / 1000000;
          return std::to_string(result) + " " + std::to_string(took);
        },
        30);
    ASSERT_FALSE(outcome.timedOut);
    ASSERT_EQ(outcome.status, 0);
    int result = 0;
    long long took = 0;
    ASSERT_EQ(std::sscanf(outcome.answer.c_str(), "%d %lld", &result, &took), 2) << outcome.answer;
    EXPECT_EQ(result, status);
    EXPECT_GE(took, c.minMillis);
    EXPECT_LT(took, c.maxMillis);
    EXPECT_EQ(lum::test::readFile(tree.at("utility.args")), c.body ? "./proc/boot/rtc -s\n" : "");
  }
}

TEST(KernelQnxTest, TheStackEmbedsTheInterfaceIndex) { EXPECT_TRUE(kernel().embedsInterfaceIndex()); }

}  // namespace
