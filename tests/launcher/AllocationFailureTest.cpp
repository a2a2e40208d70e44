// Out of memory at every allocation in turn: a preloaded allocator fails the Nth one, for
// N = 1, 2, ... until a run goes through without meeting the failure. Each run is a child
// process with a time limit. No run may crash or hang, and a launch either hands the VM the
// whole option table or refuses with an "Error:" line.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceTree.h"
#include "Process.h"
#include "TempDir.h"
#include "TestText.h"

namespace lum::test {
namespace {

// Far more allocations than any run here makes: a sweep that gets there never ends.
constexpr int kMostAllocations = 5000;

struct SweptRun {
  ProcessResult result;
  bool failed = false;  // the Nth allocation came and was failed
};

class AllocationFailure : public ::testing::Test {
 protected:
  DeviceTree device;

  void SetUp() override {
    device.installVm(buildPath("fakevm/fakejvm/libfakejvm.so"));
    device.setRamMb(1024);
    // The model changes the sizes: a model lost for want of memory shows in the table.
    device.setModel("MORVA");
  }

  std::string record() const { return device.dir().at("fakevm.record"); }
  std::string report() const { return device.dir().at("failalloc.report"); }

  SweptRun run(ProcessSpec spec, int n) {
    std::remove(record().c_str());
    std::remove(report().c_str());
    spec.setEnv["LD_PRELOAD"] = buildPath("failalloc/libfailalloc.so");
    spec.setEnv["LUM_FAILALLOC_REPORT"] = report();
    if (n > 0) spec.setEnv["LUM_FAILALLOC_AT"] = std::to_string(n);
    spec.timeoutSeconds = 20;
    SweptRun r;
    r.result = runProcess(spec);
    r.failed = readFile(report()) == "failed " + std::to_string(n) + "\n";
    return r;
  }

  std::vector<std::string> options() const {
    std::vector<std::string> out;
    std::istringstream in(readFile(record()));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("option[", 0) == 0) out.push_back(line);
    return out;
  }

  // What went wrong with one run, or "" when it ended soundly.
  static std::string crashOrHang(const SweptRun& r) {
    if (r.result.timedOut) return "hung";
    if (r.result.status >= 128) return "ended by signal " + std::to_string(r.result.status - 128) + ": " + r.result.err;
    return "";
  }
};

bool hasErrorLine(const std::string& out) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Error: ", 0) == 0) return true;
  return false;
}

TEST_F(AllocationFailure, LaunchEitherRunsWithTheWholeTableOrRefuses) {
  // Archives in folders of the extension directory: a walk that runs out of memory must
  // refuse the launch, not hand the VM a shorter class path.
  device.write("kelvane/bin/ext/a.jar", "");
  device.write("kelvane/bin/ext/lib/b.zip", "");
  const std::vector<std::string> words = {"app/Main", "word", "-@Dk=v"};
  SweptRun untouched = run(device.lumhost(words), 0);
  ASSERT_EQ(untouched.result.status, 0) << untouched.result.out << untouched.result.err;
  const std::vector<std::string> table = options();
  ASSERT_FALSE(table.empty());
  ASSERT_NE(readFile(record()).find("]=-Xmx352M\n"), std::string::npos) << "not the model's sizes";
  ASSERT_NE(readFile(record()).find("lib/b.zip"), std::string::npos) << "the walk did not take the archives";

  std::vector<std::string> faults;
  int n = 1;
  for (; n <= kMostAllocations; ++n) {
    SweptRun r = run(device.lumhost(words), n);
    std::string fault = crashOrHang(r);
    std::vector<std::string> handed = options();
    if (fault.empty() && !handed.empty() && handed != table) fault = "the VM was handed another table";
    if (fault.empty() && r.result.status == 1 && !hasErrorLine(r.result.out)) fault = "refused without an Error: line";
    if (fault.empty() && r.result.status != 0 && r.result.status != 1)
      fault = "status " + std::to_string(r.result.status);
    if (fault.empty() && r.result.status == 0 && handed != table) fault = "succeeded without launching the table";
    if (!fault.empty()) {
      std::string shown;
      for (const std::string& line : handed) shown += "  " + line + "\n";
      faults.push_back("allocation " + std::to_string(n) + ": " + fault + "\n" + r.result.out + shown);
    }
    if (!r.failed) break;
  }
  EXPECT_LE(n, kMostAllocations) << "the sweep never reached a run without the failure";
  EXPECT_GT(n, 10) << "a launch allocates; the preloaded allocator failed nothing";
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

// Each exported function of the library, in a driver program: no crash, no hang, and
// where the function keeps what it made, nothing kept in part.
TEST_F(AllocationFailure, ExportedFunctionsNeverCrash) {
  device.write("kelvane/lib/lum.properties", "a=1\nb=2\nc=3\n");
  device.write("kelvane/ext/x.jar", "");
  device.write("kelvane/ext/y.zip", "");
  struct Case {
    const char* name;
    // The lines every run must print, or "" for none.
    const char* always;
  };
  const std::vector<Case> cases = {
      {"properties", "again=3:123"},
      {"singletons", ""},
      {"sizing", ""},
      {"classpath", ""},
      {"listing", ""},
      {"natives", "done=1"},
      {"md5", "digest0=90"},
      {"uuid", "created="},
      {"uuid-sources", "done=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int n = 1;
    for (; n <= kMostAllocations; ++n) {
      ProcessSpec spec;
      spec.argv = {buildPath("tests/launcher/allocation_driver"), c.name};
      spec.cwd = device.root();
      SweptRun r = run(spec, n);
      std::string fault = crashOrHang(r);
      if (fault.empty() && r.result.status != 0) fault = "status " + std::to_string(r.result.status);
      std::map<std::string, std::string> answers = keyValues(r.result.out);
      if (fault.empty() && std::string(c.name) == "properties" && answers["first"] != "-" &&
          answers["first"] != "3:123")
        fault = "kept part of the file: " + answers["first"];
      if (fault.empty() && c.always[0] && r.result.out.find(c.always) == std::string::npos)
        fault = std::string("missing ") + c.always;
      if (!fault.empty()) ADD_FAILURE() << "allocation " << n << ": " << fault << "\n" << r.result.out;
      if (!r.failed) break;
    }
    EXPECT_LE(n, kMostAllocations);
  }
}

}  // namespace
}  // namespace lum::test
