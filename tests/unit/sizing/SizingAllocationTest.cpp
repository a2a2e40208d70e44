// Out of memory while the launch sizes the VM, at each allocation in turn (a preloaded
// allocator fails the Nth one): the memory map's read included, every run either sizes
// the VM for the tree's RAM or refuses with an Error: line. The tree's RAM lies in
// another sizing band than any machine running this, so a launch that takes the
// machine's RAM in its place shows in the heap it gets.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "DeviceTree.h"
#include "Process.h"
#include "TempDir.h"

namespace lum::test {
namespace {

// Far more allocations than a launch on the fake VM makes.
constexpr int kMostAllocations = 5000;

TEST(SizingAllocation, OutOfMemoryWhileReadingTheRamRefusesTheLaunch) {
  DeviceTree device;
  device.installVm(buildPath("fakevm/fakejvm/libfakejvm.so"));
  device.setRamMb(400);
  device.setModel("ZEPHYR");
  const std::string record = device.dir().at("fakevm.record");
  const std::string report = device.dir().at("failalloc.report");

  struct Run {
    ProcessResult result;
    std::string heap;  // the -Xmx option handed to the VM, or "" when none was
    bool failed;       // the Nth allocation came and was failed
  };
  const auto run = [&](int n) {
    std::remove(record.c_str());
    std::remove(report.c_str());
    ProcessSpec spec = device.lumhost({"app/Main"});
    spec.setEnv["LD_PRELOAD"] = buildPath("failalloc/libfailalloc.so");
    spec.setEnv["LUM_FAILALLOC_REPORT"] = report;
    if (n > 0) spec.setEnv["LUM_FAILALLOC_AT"] = std::to_string(n);
    spec.timeoutSeconds = 20;
    Run r{runProcess(spec), "", false};
    r.failed = readFile(report) == "failed " + std::to_string(n) + "\n";
    std::istringstream in(readFile(record));
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find("]=-Xmx");
      if (line.rfind("option[", 0) == 0 && at != std::string::npos) r.heap = line.substr(at + 2);
    }
    return r;
  };

  const Run untouched = run(0);
  ASSERT_EQ(untouched.result.status, 0) << untouched.result.out << untouched.result.err;
  ASSERT_EQ(untouched.heap, "-Xmx190M") << "400 MB of an ordinary model";

  int sizingRefusals = 0, n = 1;
  for (; n <= kMostAllocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    const Run r = run(n);
    // Under a checker that runs lumhost with an allocator of its own (valgrind), the
    // preloaded one fails nothing.
    if (n == 1 && !r.failed && r.result.status == 0) GTEST_SKIP() << "the preloaded allocator is not lumhost's here";
    ASSERT_FALSE(r.result.timedOut);
    ASSERT_TRUE(r.result.status == 0 || r.result.status == 1) << r.result.status << "\n" << r.result.err;
    if (r.result.status == 0) {
      EXPECT_EQ(r.heap, "-Xmx190M") << r.result.out;
    } else {
      EXPECT_NE(("\n" + r.result.out).find("\nError: "), std::string::npos) << r.result.out;
      if (r.result.out.find("Error: Out of memory while sizing the VM\n") != std::string::npos) ++sizingRefusals;
      EXPECT_TRUE(r.heap.empty() || r.heap == "-Xmx190M") << r.heap;
    }
    if (!r.failed) break;
  }
  EXPECT_LE(n, kMostAllocations) << "the sweep never reached a run without the failure";
  EXPECT_GT(sizingRefusals, 0) << "no failed allocation fell inside the sizing";
}

}  // namespace
}  // namespace lum::test
