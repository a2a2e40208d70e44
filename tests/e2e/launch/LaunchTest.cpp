// lumhost launching real Java programs on the JDK's own VM.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../RealVm.h"
#include "DeviceTree.h"
#include "Process.h"
#include "TestText.h"

namespace lum::test {
namespace {

const char kBanner[] = "MESSAGE [lum] Launching Kelvane Runtime Environment\n";

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every launch on two implementations of the VM: HotSpot's server VM and Zero.
class Launch : public ::testing::TestWithParam<const char*> {
 protected:
  DeviceTree device;

  void SetUp() override {
    if (access(GetParam(), F_OK) != 0) GTEST_SKIP() << "no VM library " << GetParam() << " (openjdk-17-jre-zero)";
    device.installRealRuntime(GetParam());
    device.installJar("e2e-launch");
    device.setRamMb(1024);
    device.setModel("ZEPHYR");
  }

  ProcessResult run(const std::vector<std::string>& words, const std::map<std::string, std::string>& env = {}) {
    ProcessSpec spec = realVmLaunch(device, words);
    for (const auto& [k, v] : env) spec.setEnv[k] = v;
    return runProcess(spec);
  }
};

TEST_P(Launch, ArgumentsAndOptionsReachMainAndTheVm) {
  ProcessResult r = run({"launch/PrintArgs", "a", "b c", "-@Dx=y", "-Xint"}, {{"kelvane_a_b", "from_env"}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, kBanner);
  auto kv = keyValues(r.out);
  EXPECT_EQ(kv["args"], "3");
  EXPECT_EQ(kv["arg[0]"], "a");
  EXPECT_EQ(kv["arg[1]"], "b c");
  EXPECT_EQ(kv["arg[2]"], "-Xint");
  EXPECT_EQ(kv["prop:x"], "y");
  EXPECT_EQ(kv["prop:cmdline::x"], "y");
  EXPECT_EQ(kv["prop:kelvane.a.b"], "from_env");
  std::string home = device.home();
  EXPECT_EQ(kv["prop:sova.home"], home);
  EXPECT_EQ(kv["prop:java.library.path"], home + "/bin");
  EXPECT_EQ(kv["prop:java.class.path"],
            home + "/bin/lum.jar:" + home + "/bin/cipherKit.jar:" + home + "/modules/sova.jar:" + home +
                "/lib/stamp.jar:" + home + "/bin/kelvaneProvider.jar:" + home + "/bin/ext/e2e-launch.jar:" + home +
                "/bin/ext/platform.jar");
  EXPECT_EQ(kv["prop:kelvane.platform.provider"], "com.belmoca.lum.platform.NativePlatformProviderBelmoca");
  EXPECT_EQ(kv["prop:kelvane.ui.env.forceNull"], "true");
  EXPECT_EQ(kv["thread"], "main");
  // The VM library the tree names is the one that runs.
  EXPECT_NE(kv["prop:java.vm.name"].find(GetParam() == std::string(kZeroVm) ? "Zero VM" : "Server VM"),
            std::string::npos)
      << kv["prop:java.vm.name"];
}

// The command line's bytes are UTF-8, not the VM's modified UTF-8: a character outside
// the BMP arrives whole, and an ill-formed sequence costs only itself.
TEST_P(Launch, ArgumentsAreDecodedAsUtf8) {
  struct Case {
    std::string word;
    std::string units;
  };
  const std::vector<Case> cases = {
      {"a\xF0\x9F\x98\x80" "b", "0061 D83D DE00 0062"},
      {"x\xE2\x82y", "0078 FFFD 0079"},
      {"\xC3\xA9\xE2\x82\xAC", "00E9 20AC"},
      {"\xC0\x80\xFF", "FFFD FFFD FFFD"},
      {"\xED\xA0\xBD\xED\xB8\x80.", "FFFD FFFD FFFD FFFD FFFD FFFD 002E"},
  };
  std::vector<std::string> words = {"launch/PrintArgs"};
  for (const Case& c : cases) words.push_back(c.word);
  ProcessResult r = run(words, {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto kv = keyValues(r.out);
  ASSERT_EQ(kv["args"], std::to_string(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(kv["units[" + std::to_string(i) + "]"], cases[i].units) << i;
}

// The command line and the environment lie on the process's first thread's stack; the VM
// runs on a thread of its own, so they cost it nothing, with the sized -Xss256K as with
// the options file.
TEST_P(Launch, LargeEnvironmentsAndArgumentsLeaveTheVmItsStack) {
  struct Case {
    const char* name;
    size_t variableSize;  // two variables of this many bytes
    size_t argumentSize;  // two arguments of this many bytes
  };
  for (bool optionsFile : {false, true}) {
    if (optionsFile) device.write("kelvane/lib/vm.options", "-Dignored=1\n");
    for (const Case& c : {Case{"2 x 75 KB of environment", 75000, 0}, Case{"2 x 125 KB of environment", 125000, 0},
                          Case{"2 x 100 KB of arguments", 0, 100000}}) {
      SCOPED_TRACE(std::string(c.name) + (optionsFile ? ", options file" : ", sized"));
      std::map<std::string, std::string> env;
      std::vector<std::string> words = {"launch/PrintArgs"};
      if (c.variableSize) {
        env["LUM_BIG_A"] = std::string(c.variableSize, 'a');
        env["LUM_BIG_B"] = std::string(c.variableSize, 'b');
      }
      if (c.argumentSize) {
        words.push_back(std::string(c.argumentSize, 'x'));
        words.push_back(std::string(c.argumentSize, 'y'));
      }
      ProcessResult r = run(words, env);
      ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000) << r.err.substr(0, 2000);
      EXPECT_EQ(r.err, kBanner);
      auto kv = keyValues(r.out);
      EXPECT_EQ(kv["thread"], "main");
      EXPECT_EQ(kv["prop:platform.maxHeap"], optionsFile ? "null" : "382M");
      if (c.argumentSize) {
        EXPECT_EQ(kv["length[0]"], std::to_string(c.argumentSize));
        EXPECT_EQ(kv["length[1]"], std::to_string(c.argumentSize));
      }
    }
  }
}

// The depth an interpreted recursion reaches on main's thread follows the stack the
// table gives: the sized 256K, 1 MiB with the options file and no -Xss, and a '-@Xss2m'
// word with the options file, where no sized -Xss follows it.
TEST_P(Launch, MainThreadStackFollowsXss) {
  auto depth = [&](const std::vector<std::string>& words) {
    std::vector<std::string> all = {"launch/Deep", "-@Xint"};
    all.insert(all.end(), words.begin(), words.end());
    ProcessResult r = run(all);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    auto kv = keyValues(r.out);
    EXPECT_EQ(kv["thread"], "main");
    return std::stol(kv.count("depth") ? kv["depth"] : "0");
  };
  long sized = depth({});
  device.write("kelvane/lib/vm.options", "-Dignored=1\n");
  long fallback = depth({});
  long twoMiB = depth({"-@Xss2m"});
  EXPECT_GT(sized, 500);
  // Each step grows the room above the VM's fixed guard zones by more than the ratio.
  EXPECT_GT(fallback, 3 * sized) << sized << " " << fallback;
  EXPECT_GT(twoMiB * 10, 18 * fallback) << fallback << " " << twoMiB;
}

// Sizes the VM cannot use reach it all the same, on a thread it can start on, and it
// refuses them in its own words: a failed creation, never a crash.
TEST_P(Launch, UnusableStackSizesAreRefusedByTheVm) {
  device.write("kelvane/lib/vm.options", "-Dignored=1\n");
  for (const char* word : {"-@Xss1k", "-@Xss12q", sizeof(void*) == 8 ? "-@Xss1048576g" : "-@Xss4000m"}) {
    SCOPED_TRACE(word);
    ProcessResult r = run({"launch/PrintArgs", word});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Error: CreateJavaVM failed "), std::string::npos) << r.out;
    EXPECT_EQ(r.err.rfind(kBanner, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("fatal error"), std::string::npos) << r.err;
  }
}

TEST_P(Launch, SizedHeapAndPlatformProperties) {
  ProcessResult r = run({"launch/PrintArgs"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto kv = keyValues(r.out);
  EXPECT_EQ(kv["prop:platform.maxHeap"], "382M");
  EXPECT_EQ(kv["prop:platform.maxMetaSpace"], "30M");
  EXPECT_EQ(kv["prop:platform.maxCodeCache"], "6M");
  // The VM reports a little less than -Xmx (one survivor space is not counted).
  double maxMemory = std::stod(kv["maxMemory"]);
  EXPECT_LE(maxMemory, 382.0 * 1024 * 1024);
  EXPECT_GE(maxMemory, 0.8 * 382.0 * 1024 * 1024);
}

TEST_P(Launch, MorvaGetsItsHeapAndTemporaryDirectory) {
  device.setModel("MORVA");
  ProcessResult r = run({"launch/PrintArgs"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto kv = keyValues(r.out);
  EXPECT_EQ(kv["prop:platform.maxHeap"], "352M");
  EXPECT_EQ(kv["prop:platform.maxMetaSpace"], "48M");
  EXPECT_EQ(kv["prop:java.io.tmpdir"], "/mnt/ram0/javatmp");
}

TEST_P(Launch, OptionsFileModeStartsTheVmWithoutSizing) {
  device.write("kelvane/lib/vm.options", "-Dignored=1\n");
  ProcessResult r = run({"launch/PrintArgs", "-@Dx=y"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto kv = keyValues(r.out);
  EXPECT_EQ(kv["prop:platform.maxHeap"], "null");
  EXPECT_EQ(kv["prop:x"], "y");
}

TEST_P(Launch, JavaExitStatusEndsTheHost) {
  ProcessResult r = run({"launch/Exit3"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "exiting\n");
}

// HotSpot names its performance-data file after the process id: a process of another PID
// namespace with the same id, holding its file locked, makes the VM warn on standard
// output. Here the launch is the first process of a fresh PID namespace and another holds
// the file of id 1, below a directory of the test's own mounted in a private namespace.
// A launch with the data warns; the tests' launches, without it, do not.
TEST_P(Launch, PerfDataFileHeldElsewhereStaysOutOfTheOutput) {
  ProcessSpec probe;
  probe.argv = {"unshare", "-m", "-p", "-f", "--mount-proc", "true"};
  probe.timeoutSeconds = 20;
  if (runProcess(probe).status != 0) GTEST_SKIP() << "needs private mount and PID namespaces (unshare, as root)";
  const std::string held =
      "set -e; d=/tmp/hsperfdata_$(id -un); mkdir -p \"$d\"; mount -t tmpfs -o mode=0755 tmpfs \"$d\"; "
      "flock \"$d/1\" sleep 120 & while flock -n \"$d/1\" true; do sleep 0.05; done; exec \"$@\"";
  const std::vector<std::string> wrapper = {"unshare", "-m", "-p", "-f", "--mount-proc", "/bin/sh", "-c", held, "sh"};
  for (bool withPerfData : {true, false}) {
    SCOPED_TRACE(withPerfData ? "with performance data" : "as the tests launch");
    ProcessSpec spec = withPerfData ? device.lumhost({"launch/Exit3"}) : realVmLaunch(device, {"launch/Exit3"});
    spec.wrapper = wrapper;
    spec.timeoutSeconds = 60;
    ProcessResult r = runProcess(spec);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    if (withPerfData) {
      EXPECT_NE(r.out.find("because it is locked by another process"), std::string::npos)
          << "a fixture that shows nothing: " << r.out;
    } else {
      EXPECT_EQ(r.out, "exiting\n");
      EXPECT_EQ(r.err, kBanner);
    }
  }
}

// The exit hook ends the process as exit does: the host's exit handlers run and its
// buffered output (standard output and its own files) arrives, with the Java status.
TEST_P(Launch, JavaExitRunsTheHostsExitHandlersAndFlushesItsOutput) {
  ProcessSpec spec = realVmLaunch(device, {"launch/Exit3"});
  spec.argv[0] = buildPath("tests/e2e/launch/exiting_host");
  ProcessResult r = runProcess(spec);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.out, "exiting\nexit handler ran");
  EXPECT_EQ(readFile(device.dir().at("native.log")), "buffered before the launch\n");
}

TEST_P(Launch, ThrowingMainIsDescribedOnceAndNotCleanedUp) {
  ProcessResult r = run({"launch/Throws"}, {{"lum_debug", ""}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(count(r.err, "java.lang.IllegalStateException: boom from main"), 1u) << r.err;
  EXPECT_EQ(r.err.rfind(kBanner, 0), 0u);
  EXPECT_NE(r.out.find("lum>   Launching main method...\n"), std::string::npos);
  EXPECT_EQ(r.out.find("lum> cleanup()"), std::string::npos);
}

TEST_P(Launch, MissingClassOrMainIsDescribedByTheVm) {
  struct Case {
    const char* mainClass;
    const char* description;
  };
  for (const Case& c : {Case{"launch/Nope", "java.lang.NoClassDefFoundError: launch/Nope"},
                        Case{"launch/NoMain", "java.lang.NoSuchMethodError: static Llaunch/NoMain;.main([Ljava/lang/String;)V"}}) {
    ProcessResult r = run({c.mainClass});
    EXPECT_EQ(r.status, 1) << c.mainClass;
    EXPECT_NE(r.err.find(c.description), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "the VM describes it; no error line of our own";
  }
}

// A dry run on the JDK's VM: every step up to the main class, which is loaded without being
// initialised, then the line instead of main's call, under the VM's checks of JNI. Each
// case launches without the dry run too (but for the thread that never ends), to show
// what the dry run leaves out.
TEST_P(Launch, DryRunFindsMainAndRunsNothingOfTheProgram) {
  const std::string noJre = device.dir().at("nojre");
  const auto found = [](const std::string& name) { return "lum: dry run: " + name + ".main(String[]) found; not run\n"; };
  const std::string initialised = "static initialiser ran\n";
  struct Case {
    const char* name;
    std::vector<std::string> words;  // the class and what follows it
    std::map<std::string, std::string> env;
    bool optionsFile;
    int status;
    std::string out;
    std::string err;          // part of the dry run's standard error
    int ordinaryStatus;       // -1: not launched, it would never end
    std::string ordinaryOut;  // of a launch that ends with status 0
  };
  const std::vector<Case> cases = {
      {"main found", {"launch.DryRun", "-@Dx=y", "word"}, {}, false, 0, found("launch.DryRun"), kBanner, 0,
       initialised + "main ran\n"},
      {"options file", {"launch.DryRun", "-@Dx=y", "word"}, {}, true, 0, found("launch.DryRun"), kBanner, 0,
       initialised + "main ran\n"},
      {"private main", {"launch.PrivateMain"}, {}, false, 0, found("launch.PrivateMain"), kBanner, 0,
       initialised + "main ran\n"},
      {"inherited main", {"launch.InheritedMain"}, {}, false, 0, found("launch.InheritedMain"), kBanner, 0,
       initialised + "subclass initialiser ran\nmain ran\n"},
      {"initialiser exits", {"launch.InitExits"}, {}, false, 0, found("launch.InitExits"), kBanner, 5, ""},
      {"initialiser throws", {"launch.InitThrows"}, {}, false, 0, found("launch.InitThrows"), kBanner, 1, ""},
      {"initialiser starts a thread that never ends", {"launch.InitThread"}, {}, false, 0, found("launch.InitThread"),
       kBanner, -1, ""},
      {"no class", {"launch.Nope"}, {}, false, 1, "", "java.lang.ClassNotFoundException: launch.Nope", 1, ""},
      {"no main", {"launch.NoMain"}, {}, false, 1, "Error: Can't find main method in class \"launch/NoMain\"\n", kBanner,
       1, ""},
      {"main not static", {"launch.InstanceMain"}, {}, false, 1,
       "Error: Can't find main method in class \"launch/InstanceMain\"\n", kBanner, 1, ""},
      {"refused option", {"launch.DryRun", "-@XX:CICompilerCount=abc"}, {}, false, 1,
       "Error: CreateJavaVM failed -6\n", "Improperly specified VM option 'CICompilerCount=abc'", 1, ""},
      {"no VM library", {"launch.DryRun"}, {{"KELVANE_JRE_HOME", noJre}}, false, 1,
       "Error: Cannot load: " + noJre + "/lib/ppc/client/libjvm.so\nError: JRE home \"" + noJre +
           "\" comes from KELVANE_JRE_HOME\n",
       "cannot open", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(device.dir().at("kelvane/lib/vm.options").c_str());
    if (c.optionsFile) device.write("kelvane/lib/vm.options", "-Dignored=1\n");
    std::vector<std::string> dryWords = c.words;
    dryWords.insert(dryWords.begin(), "--dry-run");
    // The VM's checks of the calls that find main, which warn of a misuse. Only where the
    // VM is destroyed: a process that ends with it alive may race its check of the signal
    // handlers (Zero: "Warning: SIGSEGV handler modified!"), dry run or not.
    if (c.status == 0) dryWords.push_back("-@Xcheck:jni");
    ProcessSpec drySpec = realVmLaunch(device, dryWords);
    for (const auto& [k, v] : c.env) drySpec.setEnv[k] = v;
    drySpec.timeoutSeconds = 60;
    ProcessResult dry = runProcess(drySpec);
    EXPECT_FALSE(dry.timedOut);
    EXPECT_EQ(dry.status, c.status) << dry.out << dry.err;
    EXPECT_EQ(dry.out, c.out);
    EXPECT_NE(dry.err.find(c.err), std::string::npos) << dry.err;
    EXPECT_EQ(dry.err.find("WARNING"), std::string::npos) << dry.err;
    if (c.status == 0) {
      EXPECT_EQ(dry.err, kBanner);
    }

    if (c.ordinaryStatus < 0) continue;
    ProcessResult ordinary = run(c.words, c.env);
    EXPECT_EQ(ordinary.status, c.ordinaryStatus) << ordinary.out << ordinary.err;
    if (c.ordinaryStatus == 0) {
      EXPECT_EQ(ordinary.out, c.ordinaryOut);
    }
    // Up to the class, what the launch says the dry run says too.
    EXPECT_EQ(ordinary.err.rfind(kBanner, 0) == 0, dry.err.rfind(kBanner, 0) == 0) << ordinary.err;
  }
}

TEST_P(Launch, NonDaemonThreadDelaysTheEnd) {
  ProcessResult r = run({"launch/LateThread"}, {{"lum_debug", "1"}});
  ASSERT_EQ(r.status, 0) << r.err;
  size_t mainReturns = r.out.find("main returns\n");
  size_t late = r.out.find("late thread done\n");
  size_t destroyed = r.out.find("lum>   VM Destroyed...\n");
  ASSERT_NE(mainReturns, std::string::npos) << r.out;
  ASSERT_NE(late, std::string::npos) << r.out;
  ASSERT_NE(destroyed, std::string::npos) << r.out;
  EXPECT_LT(mainReturns, late);
}

TEST_P(Launch, CheckedJniWithManyArgumentsPrintsNoWarning) {
  std::vector<std::string> words = {"launch/PrintArgs", "-@Xcheck:jni"};
  for (int i = 0; i < 64; ++i) words.push_back("w\xC3\xA9" + std::to_string(i));
  ProcessResult r = run(words);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(keyValues(r.out)["args"], "64");
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
}

TEST_P(Launch, DebugStepsInOrderWithTheRealVm) {
  device.write("etc/lum_debug", "");
  ProcessResult r = run({"launch/PrintArgs", "only"});
  ASSERT_EQ(r.status, 0) << r.err;
  size_t at = 0;
  for (const char* step : {"lum> debug = true\n", "lum> initPaths()\n", "lum> buildArgs()\n", "lum> loadDLL()\n",
                           "lum> createVM()\n", "lum> invokeLUM()\n", "lum>     javaArgument[0] = \"only\"\n",
                           "arg[0]=only\n", "lum> cleanup()\n", "lum>   VM Destroyed...\n"}) {
    size_t found = r.out.find(step, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << r.out;
    at = found;
  }
}

INSTANTIATE_TEST_SUITE_P(Vm, Launch, ::testing::Values(kServerVm, kZeroVm),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == kServerVm ? "Server" : "Zero";
                         });

}  // namespace
}  // namespace lum::test
