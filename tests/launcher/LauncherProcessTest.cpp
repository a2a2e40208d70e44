// lumhost launching through a fake VM library that records what it is handed.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceTree.h"
#include "Process.h"
#include "TempDir.h"

// gcc says so by a macro, clang by a feature.
#if defined(__SANITIZE_THREAD__)
#define LUM_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Left undefined in other builds, where "#if LUM_THREAD_SANITIZER" then reads it as 0. The feature
// test has an #if of its own because a compiler without __has_feature could not parse it in the
// same condition.
#define LUM_THREAD_SANITIZER 1
#endif
#endif

namespace lum::test {
namespace {

// Compared with the whole of standard error, so any further line there fails a test. It is absent
// when the VM library could not be loaded, which makes it the mark of how far a launch came.
const char kBanner[] = "MESSAGE [lum] Launching Kelvane Runtime Environment\n";

// One finished child process: its status and output, and the lines the fake VM wrote about the
// calls it received.
struct Launch {
  ProcessResult result;
  std::vector<std::string> record;

  // Gives the values of the lines that start with the prefix, in record order. The cut is at the
  // first '=', so "option[0]=-Dsite=a_b" yields "-Dsite=a_b" with its own '=' kept.
  std::vector<std::string> withPrefix(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& line : record)
      if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(line.find('=') + 1));
    return out;
  }
  std::vector<std::string> options() const { return withPrefix("option["); }
  // The bracket matters: it keeps the count line "args=0" from being taken for an argument.
  std::vector<std::string> args() const { return withPrefix("arg["); }
  // Compares whole lines, so "detach" does not match "detachThread=creator".
  bool has(const std::string& line) const {
    for (const auto& l : record)
      if (l == line) return true;
    return false;
  }
};

// GoogleTest makes a new fixture, and so a new device tree, for each test. Within one test the
// tree and the fake VM's record stay, so tests that launch several times remove the record first
// where they go on to read it.
class LauncherProcess : public ::testing::Test {
 protected:
  DeviceTree device;

  void SetUp() override {
    device.installVm(buildPath("fakevm/fakejvm/libfakejvm.so"));
    // A device the sizing knows: more than 512 MB, an ordinary model.
    device.setRamMb(1024);
    device.setModel("ZEPHYR");
  }

  Launch launch(const std::vector<std::string>& words, const std::map<std::string, std::string>& env = {}) {
    ProcessSpec spec = device.lumhost(words);
    for (const auto& [k, v] : env) spec.setEnv[k] = v;
    // A variable the caller sets must leave the list of those to unset, or it would stand in both.
    // erase() returns the next position, so the loop steps forward itself when nothing is erased.
    for (auto it = spec.unsetEnv.begin(); it != spec.unsetEnv.end();)
      it = env.count(*it) ? spec.unsetEnv.erase(it) : it + 1;
    Launch l;
    l.result = runProcess(spec);
    std::istringstream in(readFile(device.dir().at("fakevm.record")));
    for (std::string line; std::getline(in, line);) l.record.push_back(line);
    return l;
  }

  std::string home() const { return device.home(); }
};

// The six records the launcher appends after argument building.
std::vector<std::string> launcherRecords(const std::string& home) {
  // The order is part of what is tested, and DebugLinesInOrder takes element 2 as the class path
  // record, so a new entry before it would break that test.
  std::string bin = home + "/bin";
  return {"-Djava.library.path=" + bin,
          "-Dsova.home=" + home,
          "-Djava.class.path=" + bin + "/lum.jar:" + bin + "/cipherKit.jar:" + home + "/modules/sova.jar:" + home +
              "/lib/stamp.jar:" + bin + "/kelvaneProvider.jar",
          "-Dkelvane.platform.provider=com.belmoca.lum.platform.NativePlatformProviderBelmoca",
          "-Dkelvane.ui.env.forceNull=true",
          "exit"};
}

// The twelve options for the fixture's 1024 MB ZEPHYR. The heap size appears three times, in -Xmx,
// -Xms and platform.maxHeap, and must change in all of them together. Tests also use the length 12
// as an offset into the table.
const std::vector<std::string> kSizedOptions = {
    "-Xmx382M", "-Xms382M", "-Xss256K", "-XX:InitialCodeCacheSize=6M", "-XX:ReservedCodeCacheSize=6M",
    "-Dplatform.maxHeap=382M", "-Dplatform.maxMetaSpace=30M", "-Dplatform.maxCodeCache=6M",
    "-XX:MaxMetaspaceSize=30M", "-XX:CompileThreshold=10000", "-XX:+SuppressCompileWarning",
    "-XX:-UseCodeCacheFlushing"};

// Takes its first list by value, so the shared constants are copied and stay as they are.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// 12 sized options and the launcher's 6 records make the 18 counted here, which puts the exit
// record at index 17.
TEST_F(LauncherProcess, HandsTheVmTheWholeOptionTableInOrder) {
  Launch l = launch({"app/Main"});
  ASSERT_EQ(l.result.status, 0) << l.result.out << l.result.err;
  EXPECT_EQ(l.options(), concat(kSizedOptions, launcherRecords(home())));
  // 0x10002 is JNI_VERSION_1_2.
  EXPECT_TRUE(l.has("version=0x10002"));
  EXPECT_TRUE(l.has("ignoreUnrecognized=1"));
  EXPECT_TRUE(l.has("nOptions=18"));
  // Only the exit record carries extra information, and it is the library's exit hook.
  EXPECT_EQ(l.withPrefix("extraInfo["), std::vector<std::string>{"exitHook"});
  EXPECT_TRUE(l.has("extraInfo[17]=exitHook"));
  // The launcher fills in the arguments itself and does not call this entry, although a VM library
  // that lacks it is refused in VmLibraryWithoutDefaultArgsEntryIsRefused.
  EXPECT_FALSE(l.has("getDefaultJavaVMInitArgs"));
  EXPECT_EQ(l.result.err, kBanner);
  EXPECT_EQ(l.result.out, "");
}

// A word starting "-@" loses the '@' and becomes a VM option, and a -D property also gets a
// "cmdline::" companion: "-@Dsite=a_b" gives two options. Lower-case "-@dx" gives one. A plain
// "-Xint", a bare "-@" and "-@D" without a name go to main as they stand. Options from the command
// line come ahead of the sized ones.
TEST_F(LauncherProcess, SortsWordsIntoVmOptionsAndJavaArguments) {
  Launch l = launch({"app/Main", "one", "-@Dsite=a_b", "-Xint", "-@Xint", "-@", "-@D", "-@dx", "two words", "-@-verbose"});
  ASSERT_EQ(l.result.status, 0) << l.result.out << l.result.err;
  std::vector<std::string> fromCommandLine = {"-Dsite=a_b", "-Dcmdline::site=a_b", "-Xint", "-dx", "--verbose"};
  EXPECT_EQ(l.options(), concat(concat(fromCommandLine, kSizedOptions), launcherRecords(home())));
  EXPECT_EQ(l.args(), (std::vector<std::string>{"one", "-Xint", "-@", "-@D", "two words"}));
  EXPECT_TRUE(l.has("findClass=app/Main"));
  EXPECT_TRUE(l.has("method=main([Ljava/lang/String;)V"));
  EXPECT_TRUE(l.has("detach"));
  EXPECT_TRUE(l.has("destroy"));
}

// A variable with the lower-case prefix "kelvane_" becomes a property whose underscores turn into
// dots in the name but not in the value: kelvane_a with "x_y=z_w" gives "-Dkelvane.a=x_y=z_w".
// KELVANE_X is passed over.
TEST_F(LauncherProcess, EnvironmentPropertiesFollowTheSizedOptions) {
  Launch l = launch({"app/Main"}, {{"kelvane_user_home", "/opt/a_b"}, {"kelvane_a", "x_y=z_w"}, {"KELVANE_X", "no"}});
  ASSERT_EQ(l.result.status, 0) << l.result.out << l.result.err;
  std::vector<std::string> options = l.options();
  // 12 sized options, 2 properties and 6 records make 20. Asserting this first keeps the iterators
  // below inside the list.
  ASSERT_EQ(options.size(), kSizedOptions.size() + 2 + 6);
  // The properties sit at indices 12 and 13. They are sorted before comparing because the test
  // does not rely on the order of the environment.
  std::vector<std::string> properties(options.begin() + 12, options.begin() + 14);
  std::sort(properties.begin(), properties.end());
  EXPECT_EQ(properties, (std::vector<std::string>{"-Dkelvane.a=x_y=z_w", "-Dkelvane.user.home=/opt/a_b"}));
}

TEST_F(LauncherProcess, SizedOptionsByDeviceAndVmArgs) {
  // This model differs from the ordinary list in its heap of 352 MB, its metaspace of 48 MB and a
  // thirteenth option for the temporary directory.
  const std::vector<std::string> morva = {
      "-Xmx352M", "-Xms352M", "-Xss256K", "-XX:InitialCodeCacheSize=6M", "-XX:ReservedCodeCacheSize=6M",
      "-Dplatform.maxHeap=352M", "-Dplatform.maxMetaSpace=48M", "-Dplatform.maxCodeCache=6M",
      "-XX:MaxMetaspaceSize=48M", "-XX:CompileThreshold=10000", "-XX:+SuppressCompileWarning",
      "-XX:-UseCodeCacheFlushing", "-Djava.io.tmpdir=/mnt/ram0/javatmp"};
  // The model name is matched with regard to case: in lower case it loses the last option, the
  // temporary directory, and gets 350 MB of heap, while the metaspace stays at 48 MB.
  std::vector<std::string> lowerMorva(morva.begin(), morva.end() - 1);
  for (auto& o : lowerMorva) {
    if (o == "-Xmx352M") o = "-Xmx350M";
    if (o == "-Xms352M") o = "-Xms350M";
    if (o == "-Dplatform.maxHeap=352M") o = "-Dplatform.maxHeap=350M";
  }
  // Options have fixed places in the table whatever their order in vm.args: the file below names
  // -verbose:gc last, yet it comes out first.
  const std::vector<std::string> switches = {
      "-verbose:gc", "-Xint", "-Xmx382M", "-Xms382M", "-Xss256K", "-XX:InitialCodeCacheSize=6M",
      "-XX:ReservedCodeCacheSize=6M", "-XX:+PrintGCDetails", "-Xloggc:/tmp/gc.log", "-Dplatform.maxHeap=382M",
      "-Dplatform.maxMetaSpace=30M", "-Dplatform.maxCodeCache=6M", "-XX:MaxMetaspaceSize=30M",
      "-XX:CompileThreshold=10000", "-XX:+PrintCompilation", "-XX:+SuppressCompileWarning",
      "-XX:-UseCodeCacheFlushing"};
  // Below 256 MB there is no heap size: the heap options are left to the VM.
  const std::vector<std::string> small = {
      "-Xss256K", "-XX:InitialCodeCacheSize=6M", "-XX:ReservedCodeCacheSize=6M", "-Dplatform.maxMetaSpace=30M",
      "-Dplatform.maxCodeCache=6M", "-XX:MaxMetaspaceSize=30M", "-XX:CompileThreshold=10000",
      "-XX:+SuppressCompileWarning", "-XX:-UseCodeCacheFlushing"};
  struct Case {
    const char* name;
    unsigned ramMb;
    const char* model;
    // Null means that the case runs without a vm.args file.
    const char* vmArgs;
    std::vector<std::string> options;
  };
  for (const Case& c : std::vector<Case>{
           {"morva", 1024, "MORVA", nullptr, morva},
           {"lower-case morva", 1024, "morva", nullptr, lowerMorva},
           {"vm.args switches", 1024, "ZEPHYR",
            "-XX:+PrintCompilation -Xloggc:/tmp/gc.log -XX:+PrintGCDetails -Xint -verbose:gc", switches},
           {"128 MB", 128, "ZEPHYR", nullptr, small},
       }) {
    SCOPED_TRACE(c.name);
    // Without this, a launch that never reached the VM would be judged by the record of the case
    // before.
    std::remove(device.dir().at("fakevm.record").c_str());
    device.setRamMb(c.ramMb);
    device.setModel(c.model);
    // The switches of an earlier case would otherwise still apply: the 128 MB case follows the one
    // that writes them.
    std::remove(device.dir().at("kelvane/lib/vm.args").c_str());
    if (c.vmArgs) device.write("kelvane/lib/vm.args", c.vmArgs);
    Launch l = launch({"app/Main"});
    ASSERT_EQ(l.result.status, 0) << l.result.out;
    EXPECT_EQ(l.options(), concat(c.options, launcherRecords(home())));
  }
}

// A device too small for a heap size still launches with status 0, and the reason is given in the
// debug output alone. Setting lum_debug to an empty value is enough to turn that on.
TEST_F(LauncherProcess, MissingHeapSizeIsSaidInDebug) {
  device.setRamMb(128);
  Launch l = launch({"app/Main"}, {{"lum_debug", ""}});
  ASSERT_EQ(l.result.status, 0);
  EXPECT_NE(l.result.out.find("lum>   No heap size for this device (-3): the VM chooses its own\n"), std::string::npos)
      << l.result.out;
}

TEST_F(LauncherProcess, OptionsFileReplacesSizing) {
  device.write("kelvane/lib/vm.options", "");
  device.write("kelvane/lib/vm.args", "-Xint -Xmx100");
  Launch l = launch({"app/Main", "-@Dx=y"}, {{"kelvane_a", "b"}});
  ASSERT_EQ(l.result.status, 0) << l.result.out << l.result.err;
  std::vector<std::string> expected = {"-Dx=y", "-Dcmdline::x=y", "-Xoptionsfile:./kelvane/lib/vm.options"};
  EXPECT_EQ(l.options(), concat(expected, launcherRecords(home())));
}

// 64 is the most arguments the launcher accepts. Main's strings must be released one by one: the
// peak is 2 classes, 1 array, 1 empty string and 1 argument, or 5, while keeping all 64 would
// bring it to 68.
TEST_F(LauncherProcess, JavaArgumentsReachMainInOrderWithoutExhaustingLocalReferences) {
  std::vector<std::string> words = {"app/Main"};
  for (int i = 0; i < 64; ++i) words.push_back("arg" + std::to_string(i));
  Launch l = launch(words);
  ASSERT_EQ(l.result.status, 0) << l.result.out << l.result.err;
  std::vector<std::string> expected(words.begin() + 1, words.end());
  EXPECT_EQ(l.args(), expected);
  // The two classes, the array, the empty string and one argument at a time.
  EXPECT_TRUE(l.has("maxLocalRefs=5"));
}

// VM creation, main, detaching and destruction run on one thread, not the process's
// first, whose stack is what the table's last -Xss gives the VM's threads.
TEST_F(LauncherProcess, VmRunsOnAThreadOfItsOwnWithTheTablesStackSize) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // The smallest stack expected for a tiny -Xss: 64 KiB, or the platform's own minimum for a
  // thread where that is larger.
  const size_t floor = std::max<size_t>(64 << 10, static_cast<size_t>(sysconf(_SC_THREAD_STACK_MIN)));
  const size_t mib = 1 << 20;
  // A stack that no address space holds, as a size the platform can express.
  const std::string unmappable = sizeof(void*) == 8 ? "-@Xss1048576g" : "-@Xss4000m";
  struct Case {
    const char* name;
    bool optionsFile;
    const char* vmArgs;
    std::vector<std::string> words;
    size_t stack;  // 0: no new thread could be made; the first one carries on
  };
  // The last -Xss in the table decides. Sized options follow the words, so "-@Xss2m" loses to the
  // sized 256K, but with an options file there are no sized ones and the word wins. A value that
  // is missing, 0 or malformed gives 1 MiB. Plain bytes are rounded up to pages: with pages of
  // 4096, 1048577 becomes 257 pages or 1052672 bytes. The number in vm.args counts KiB.
  const std::vector<Case> cases = {
      {"the sized -Xss256K", false, nullptr, {}, 256 << 10},
      {"vm.args' stack", false, "-Xss512", {}, 512 << 10},
      {"a word before the sized option loses to it", false, nullptr, {"-@Xss2m"}, 256 << 10},
      {"options file without -Xss", true, nullptr, {}, mib},
      {"options file and a word", true, nullptr, {"-@Xss2m"}, 2 * mib},
      {"the last of two words", true, nullptr, {"-@Xss2m", "-@Xss300k"}, 300 << 10},
      {"suffixes of either case", true, nullptr, {"-@Xss3M"}, 3 * mib},
      {"plain bytes, to whole pages", true, nullptr, {"-@Xss1048577"}, (mib + 1 + page - 1) / page * page},
      {"0, the VM's default", true, nullptr, {"-@Xss0"}, mib},
      {"below the floor", true, nullptr, {"-@Xss1k"}, floor},
      {"unparsable", true, nullptr, {"-@Xss12q"}, mib},
      {"a suffix and more", true, nullptr, {"-@Xss1kk"}, mib},
      {"a sign", true, nullptr, {"-@Xss+1m"}, mib},
      {"empty", true, nullptr, {"-@Xss"}, mib},
      {"past 64 bits", true, nullptr, {"-@Xss99999999999999999999"}, mib},
      {"no thread can be made", true, nullptr, {unmappable}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(device.dir().at("fakevm.record").c_str());
    // The options file and vm.args go as well as the record, since either one left from an earlier
    // case would change which -Xss comes last.
    std::remove(device.dir().at("kelvane/lib/vm.options").c_str());
    std::remove(device.dir().at("kelvane/lib/vm.args").c_str());
    if (c.optionsFile) device.write("kelvane/lib/vm.options", "");
    if (c.vmArgs) device.write("kelvane/lib/vm.args", c.vmArgs);
    std::vector<std::string> words = {"app/Main"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    Launch l = launch(words);
    ASSERT_EQ(l.result.status, 0) << l.result.out << l.result.err;
    EXPECT_EQ(l.result.out, "");
    EXPECT_EQ(l.result.err, kBanner);
    // When the thread cannot be made the launch is expected to carry on in the process's first
    // thread and still succeed, without a word on either output.
    EXPECT_EQ(l.withPrefix("createThread="), std::vector<std::string>{c.stack ? "other" : "first"});
    if (c.stack) {
      ASSERT_EQ(l.withPrefix("stack=").size(), 1u);
      size_t stack = std::stoull(l.withPrefix("stack=")[0]);
#if LUM_THREAD_SANITIZER
      // ThreadSanitizer raises every new thread's stack to a minimum of its own.
      EXPECT_GE(stack, c.stack);
#else
      EXPECT_EQ(stack, c.stack);
#endif
    }
    // "creator" is the thread that created the VM, so these lines tie main, detaching and
    // destruction to that same thread.
    for (const char* call : {"mainThread=creator", "detachThread=creator", "destroyThread=creator"})
      EXPECT_TRUE(l.has(call)) << call;
  }
}

// With no words after the class name, main still gets an array, of length 0.
TEST_F(LauncherProcess, NoArgumentsGiveAnEmptyArray) {
  Launch l = launch({"app/Main"});
  EXPECT_TRUE(l.has("args=0"));
}

// The limits leave room for the launcher's own records: 58 options and 6 records fill 64 places.
// 59 plain options are one too many. 30 properties are also refused, because their companions
// double them to 60. The refusal comes before the VM library is loaded, so there is neither banner
// nor record.
TEST_F(LauncherProcess, RefusesMoreThanTheTablesHoldBeforeLoadingTheVm) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  std::vector<std::string> manyOptions = {"app/Main"}, manyArgs = {"app/Main"}, companions = {"app/Main"};
  for (int i = 0; i < 59; ++i) manyOptions.push_back("-@Xopt" + std::to_string(i));
  for (int i = 0; i < 65; ++i) manyArgs.push_back("a" + std::to_string(i));
  for (int i = 0; i < 30; ++i) companions.push_back("-@Dp" + std::to_string(i) + "=v");
  for (const Case& c : std::vector<Case>{{manyOptions, "Error: Too many VM options: at most 58 are allowed\n"},
                                         {companions, "Error: Too many VM options: at most 58 are allowed\n"},
                                         {manyArgs, "Error: Too many Java arguments: at most 64 are allowed\n"}}) {
    Launch l = launch(c.words);
    EXPECT_EQ(l.result.status, 1);
    EXPECT_EQ(l.result.out, c.error);
    EXPECT_EQ(l.result.err, "") << "no banner: the VM library is never loaded";
    EXPECT_TRUE(l.record.empty());
  }
}

// The largest table that is accepted: 57 words and the -Xoptionsfile entry make 58, and the 6
// records bring it to 64.
TEST_F(LauncherProcess, FiftyEightOptionsStillFitWithTheOptionsFile) {
  device.write("kelvane/lib/vm.options", "");
  std::vector<std::string> words = {"app/Main"};
  for (int i = 0; i < 57; ++i) words.push_back("-@Xopt" + std::to_string(i));
  Launch l = launch(words);
  ASSERT_EQ(l.result.status, 0) << l.result.out;
  EXPECT_TRUE(l.has("nOptions=64"));
}

// A VM library that cannot be loaded: its line, the loader's own reason (not a stale
// errno), then which setting chose the JRE home; no banner, no VM.
TEST_F(LauncherProcess, UnloadableVmLibraryNamesWhereItsJreHomeCameFrom) {
  // Never created, so the loader finds no file below it.
  const std::string nojre = device.dir().at("nojre");
  TempDir notElf;
  notElf.write("lib/ppc/client/libjvm.so", std::string(100, 'x'));  // longer than an ELF header
  const std::string fromDefault =
      "Error: JRE home \"./jre\" is the default below the device root \".\" (relative to the working directory); set "
      "KELVANE_JRE_HOME to use another\n";
  // One setting of the JRE home, with the path that must be tried, the hint about where the home
  // came from and a piece of the loader's reason.
  struct Case {
    const char* name;
    // Null and "" are different cases: an empty variable still counts as set, so the path starts
    // at "/lib" and the hint names the variable instead of the default.
    const char* jreHome;  // KELVANE_JRE_HOME, or null for unset
    bool removeTreeVm;
    std::string path;
    std::string hint;
    std::string reason;  // part of the loader's line on standard error
  };
  const std::vector<Case> cases = {
      {"a missing home from the variable", nojre.c_str(), false, nojre + "/lib/ppc/client/libjvm.so",
       "Error: JRE home \"" + nojre + "\" comes from KELVANE_JRE_HOME\n", "cannot open shared object file"},
      {"the variable set but empty", "", false, "/lib/ppc/client/libjvm.so",
       "Error: JRE home \"\" comes from KELVANE_JRE_HOME\n", "cannot open shared object file"},
      {"a file that is no library", notElf.path().c_str(), false, notElf.path() + "/lib/ppc/client/libjvm.so",
       "Error: JRE home \"" + notElf.path() + "\" comes from KELVANE_JRE_HOME\n", "invalid ELF header"},
      {"the default home without its VM", nullptr, true, "./jre/lib/ppc/client/libjvm.so", fromDefault,
       "cannot open shared object file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Deletes the fake VM from the device tree and does not put it back, so a case that relies on
    // the default home must not come after this one.
    if (c.removeTreeVm) {
      ASSERT_EQ(std::remove(device.dir().at("jre/lib/ppc/client/libjvm.so").c_str()), 0);
    }
    std::map<std::string, std::string> env;
    if (c.jreHome) env["KELVANE_JRE_HOME"] = c.jreHome;
    Launch l = launch({"app/Main"}, env);
    EXPECT_EQ(l.result.status, 1);
    // Compares all of standard output, so the failed path has to come first and the hint about the
    // home second, with nothing else.
    EXPECT_EQ(l.result.out, "Error: Cannot load: " + c.path + "\n" + c.hint);
    EXPECT_NE(l.result.err.find("ERROR: " + c.path + ": "), std::string::npos) << l.result.err;
    EXPECT_NE(l.result.err.find(c.reason), std::string::npos) << l.result.err;
    EXPECT_EQ(l.result.err.find("MESSAGE"), std::string::npos);
    EXPECT_TRUE(l.record.empty());
  }
}

// Refusals that must come at once: a host's broken argument vector, and something at the
// VM library's path that is no file (a plain open would wait at a pipe for ever). The
// time limit of each child makes a hang a failure.
TEST_F(LauncherProcess, RefusesBrokenHostsAndVmLibrariesThatAreNoFilesAtOnce) {
  // A JRE home of its own, so that odd things can be laid at the library's path without touching
  // the VM in the device tree.
  TempDir jre;
  const std::string vm = jre.at("lib/ppc/client/libjvm.so");
  jre.mkdirs("lib/ppc/client");
  struct Case {
    const char* name;
    // Run just before the launch rather than when the table is built, because all the cases share
    // one path and can hold it only in turn.
    std::function<void()> layOut;  // what lies at the VM library's path
    std::vector<std::string> host;  // broken_host's words; empty: lumhost
    std::string out;
    std::string err;  // part of standard error
  };
  const std::string notAFile = "ERROR: " + vm + ": not a regular file\n";
  const std::string cannotLoad =
      "Error: Cannot load: " + vm + "\nError: JRE home \"" + jre.path() + "\" comes from KELVANE_JRE_HOME\n";
  // The index in the message is the position in the vector: "null-entry" passes program, word,
  // NULL, word with a count of 4, hence "Argument 2 of 4". "null-last" counts the terminating NULL
  // of a vector of two, hence "Argument 2 of 3".
  const std::vector<Case> cases = {
      {"argv NULL", [] {}, {"null-argv"}, "Error: The argument vector is NULL with 3 arguments\n", ""},
      {"NULL entry", [] {}, {"null-entry"}, "Error: Argument 2 of 4 is NULL\n", ""},
      {"the terminating NULL counted", [] {}, {"null-last"}, "Error: Argument 2 of 3 is NULL\n", ""},
      {"NULL main class", [] {}, {"null-class"}, "Error: No main class given\n", ""},
      {"FIFO", [&] { ASSERT_EQ(mkfifo(vm.c_str(), 0644), 0); }, {}, cannotLoad, notAFile},
      {"directory", [&] { jre.mkdirs("lib/ppc/client/libjvm.so"); }, {}, cannotLoad, notAFile},
      {"link to a device", [&] { jre.symlink("/dev/zero", "lib/ppc/client/libjvm.so"); }, {}, cannotLoad,
       notAFile},
      {"dangling link", [&] { jre.symlink(jre.at("none.so"), "lib/ppc/client/libjvm.so"); }, {}, cannotLoad,
       "ERROR: " + vm + ": cannot open shared object file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(device.dir().at("fakevm.record").c_str());
    // Clears what the previous case left, since mkfifo fails on a name that exists. Results are
    // ignored because there may be nothing to remove.
    std::remove(vm.c_str());
    rmdir(vm.c_str());
    // An ASSERT inside this function returns from the function alone: a failed mkfifo is recorded,
    // but the case still goes on to launch.
    c.layOut();
    ProcessSpec spec = device.lumhost({"app/Main"});
    if (!c.host.empty()) {
      // Replaces just the program and its words. The working directory and environment prepared
      // for lumhost are kept, so both hosts start from the same device.
      spec.argv = {buildPath("tests/launcher/broken_host")};
      spec.argv.insert(spec.argv.end(), c.host.begin(), c.host.end());
    }
    spec.setEnv["KELVANE_JRE_HOME"] = jre.path();
    spec.timeoutSeconds = 10;
    ProcessResult r = runProcess(spec);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    // Exact for standard output, while standard error is searched for a part. An empty part
    // matches anything, so the argument-vector cases say nothing about standard error beyond the
    // missing banner.
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("MESSAGE"), std::string::npos) << "no banner";
    EXPECT_EQ(readFile(device.dir().at("fakevm.record")), "");
  }
}

// A refused call is no launch: the process's one launch is still there.
TEST_F(LauncherProcess, LaunchesAfterARefusedArgumentVector) {
  // Asked for without words because the command is replaced below; what is wanted is the prepared
  // directory and environment.
  ProcessSpec spec = device.lumhost({});
  spec.argv = {buildPath("tests/launcher/broken_host"), "null-entry", "then-launch"};
  ProcessResult r = runProcess(spec);
  // Status 0 proves both halves: broken_host returns 3 if the first call is not refused with -1,
  // and 1 if the second call does not succeed.
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::string record = readFile(device.dir().at("fakevm.record"));
  // The sound vector is the program name and "word", so index 0 of main's arguments shows that the
  // program name is not passed on.
  EXPECT_NE(record.find("arg[0]=word\n"), std::string::npos) << record;
}

// This library loads but does not export one of the JNI functions looked up. Standard output names
// the library, and standard error names the missing function. The refusal precedes the banner and
// any call into the VM.
TEST_F(LauncherProcess, VmLibraryWithoutDefaultArgsEntryIsRefused) {
  TempDir jre;
  jre.symlink(buildPath("fakevm/fakejvm_nodefault/libfakejvm_nodefault.so"), "lib/ppc/client/libjvm.so");
  Launch l = launch({"app/Main"}, {{"KELVANE_JRE_HOME", jre.path()}});
  EXPECT_EQ(l.result.status, 1);
  EXPECT_EQ(l.result.out, "Error: Cannot find JNI functions in " + jre.path() + "/lib/ppc/client/libjvm.so\n");
  EXPECT_NE(l.result.err.find("JNI_GetDefaultJavaVMInitArgs"), std::string::npos) << l.result.err;
  EXPECT_EQ(l.result.err.find("MESSAGE"), std::string::npos);
  EXPECT_TRUE(l.record.empty());
}

TEST_F(LauncherProcess, StepFailuresAfterTheBanner) {
  // Settings for the fake VM, then the status and exact output, lines the record must hold and
  // lines it must not.
  struct Case {
    std::map<std::string, std::string> env;
    int status;
    std::string out;
    std::vector<std::string> recorded;
    std::vector<std::string> absent;
  };
  // A negative creation result is a failure, but 3 is not. Where the VM has an exception pending,
  // it is described and no "Error:" line is printed. After a failed lookup or a throwing main the
  // thread detaches and the VM is not destroyed. A main that exits with 3 ends the process there,
  // so no detach follows. A refused detach after a good main prints its line and skips
  // destruction, yet the status stays 0.
  const std::vector<Case> cases = {
      {{{"FAKEVM_CREATE_RESULT", "-5"}}, 1, "Error: CreateJavaVM failed -5\n", {}, {"findClass=app/Main"}},
      {{{"FAKEVM_CREATE_RESULT", "3"}}, 0, "", {"call=main", "destroy"}, {}},
      // After a failed invocation the thread leaves the VM, which stays alive.
      {{{"FAKEVM_CLASS", "missing"}}, 1, "Error: Can't find main class \"app/Main\"\n", {"detach"}, {"describe", "destroy"}},
      {{{"FAKEVM_CLASS", "missing-throws"}}, 1, "", {"describe", "detach"}, {"method=main([Ljava/lang/String;)V"}},
      {{{"FAKEVM_MAIN", "missing"}}, 1, "Error: Can't find main method in class \"app/Main\"\n", {"detach"}, {"describe"}},
      {{{"FAKEVM_MAIN", "missing-throws"}}, 1, "", {"describe", "detach"}, {"call=main"}},
      {{{"FAKEVM_MAIN", "throws"}}, 1, "", {"call=main", "describe", "detachThread=creator"}, {"destroy"}},
      {{{"FAKEVM_MAIN", "throws"}, {"FAKEVM_DETACH_RESULT", "-1"}}, 1, "Error:  Could not detach main thread\n",
       {"detach"}, {"destroy"}},
      {{{"FAKEVM_MAIN", "exit:3"}}, 3, "", {"call=main"}, {"detach"}},
      {{{"FAKEVM_DETACH_RESULT", "-1"}}, 0, "Error:  Could not detach main thread\n", {"detach"}, {"destroy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.begin()->first + "=" + c.env.begin()->second);
    std::remove(device.dir().at("fakevm.record").c_str());
    Launch l = launch({"app/Main"}, c.env);
    EXPECT_EQ(l.result.status, c.status) << l.result.out;
    EXPECT_EQ(l.result.out, c.out);
    // All these failures come after the library was loaded, so the banner is there in each case
    // and nothing else is on standard error.
    EXPECT_EQ(l.result.err, kBanner);
    for (const auto& line : c.recorded) EXPECT_TRUE(l.has(line)) << line;
    for (const auto& line : c.absent) EXPECT_FALSE(l.has(line)) << line;
    // An exception is described once; a refused detach is not asked again.
    EXPECT_LE(std::count(l.record.begin(), l.record.end(), "describe"), 1);
    EXPECT_LE(std::count(l.record.begin(), l.record.end(), "detach"), 1);
  }
}

TEST_F(LauncherProcess, DebugLinesInOrder) {
  std::string bin = home() + "/bin";
  // Cuts the option name off record 2, as the paths section of the debug output shows the bare
  // class path.
  std::string classPath = launcherRecords(home())[2].substr(std::string("-Djava.class.path=").size());
  std::vector<std::string> expected = {
      "lum> debug = true",
      "lum> initPaths()",
      "lum>   sovaHome              = " + home(),
      "lum>   jreHome                  = ./jre",
      "lum>   jvmDll_0                 = ./jre/lib/ppc/client/libjvm.so",
      "lum>   libPath                  = " + bin,
      "lum>   classPath                = " + classPath,
      "lum> buildArgs()",
      "lum>   argv[1] = \"-@Dk=v\"",
      "lum>   argv[2] = \"word\"",
      "lum>   javaArgs[0] = \"word\"",
      "lum>   javaOptions[0] = \"-Dk=v\"",
      "lum>   javaOptions[1] = \"-Dcmdline::k=v\"",
  };
  // Numbering continues after the two options from "-@Dk=v", the property and its companion, so
  // the first sized option is number 2.
  for (size_t i = 0; i < kSizedOptions.size(); ++i)
    expected.push_back("lum>   javaOptions[" + std::to_string(i + 2) + "] = \"" + kSizedOptions[i] + "\"");
  expected.push_back("lum> loadDLL()");
  expected.push_back("lum>   Using dll = ./jre/lib/ppc/client/libjvm.so");
  expected.push_back("lum> createVM()");
  expected.push_back("lum>   VM options:");
  // The list printed at VM creation also holds the launcher's records: 2 + 12 + 6 = 20 entries,
  // numbered 0 to 19, against 14 in the argument-building section.
  std::vector<std::string> all = concat(concat({"-Dk=v", "-Dcmdline::k=v"}, kSizedOptions), launcherRecords(home()));
  for (size_t i = 0; i < all.size(); ++i)
    expected.push_back("lum>     javaOption[" + std::to_string(i) + "] = \"" + all[i] + "\"");
  for (const char* line : {"lum> invokeLUM()", "lum>   Find main class...app/Main", "lum>   Find main method...",
                           "lum>   Build java arguments...", "lum>     java arguments:",
                           "lum>     javaArgument[0] = \"word\"", "lum>   Launching main method...", "lum> cleanup()",
                           "lum>   Detach thread...", "lum>   Destroy VM...", "lum>   VM Destroyed..."})
    expected.push_back(line);

  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  // The switch by variable (even empty), by file and by directory.
  Launch byVariable = launch({"app/Main", "-@Dk=v", "word"}, {{"lum_debug", ""}});
  EXPECT_EQ(lines(byVariable.result.out), expected);
  EXPECT_EQ(byVariable.result.err, kBanner);

  device.write("etc/lum_debug", "");
  EXPECT_EQ(lines(launch({"app/Main", "-@Dk=v", "word"}).result.out), expected);
  // The file has to go before a directory can take the same name.
  std::remove(device.dir().at("etc/lum_debug").c_str());
  device.dir().mkdirs("etc/lum_debug");
  EXPECT_EQ(lines(launch({"app/Main", "-@Dk=v", "word"}).result.out), expected);
}

// After a throwing main the cleanup section does not appear. With no words for main the argument
// listings are left out, headings included, so the two steps in the first check stand directly one
// after the other.
TEST_F(LauncherProcess, DebugWithoutArgumentsAndAfterAThrowingMain) {
  Launch l = launch({"app/Main"}, {{"lum_debug", "1"}, {"FAKEVM_MAIN", "throws"}});
  EXPECT_NE(l.result.out.find("lum>   Build java arguments...\nlum>   Launching main method...\n"), std::string::npos);
  EXPECT_EQ(l.result.out.find("lum> cleanup()"), std::string::npos);
  EXPECT_EQ(l.result.out.find("java arguments:"), std::string::npos);
  EXPECT_EQ(l.result.out.find("javaArgs["), std::string::npos);
}

// The class was given as "app/Main" but is reported in its dotted form.
const char kDryRunLine[] = "lum: dry run: app.Main.main(String[]) found; not run\n";

// The record of VM creation: what comes before the first class lookup.
std::vector<std::string> beforeClassLookups(const std::vector<std::string>& record) {
  // When no class was looked up, find_if returns the end and the whole record is given back. That
  // is what lets cases with a refused or unloadable VM be compared in the same way.
  auto lookup = std::find_if(record.begin(), record.end(),
                             [](const std::string& line) { return line.rfind("findClass=", 0) == 0; });
  return {record.begin(), lookup};
}

// A dry run takes the steps of a launch up to the main class, the same option table and VM
// creation, then loads the class and finds main without initialising the class, reports it
// instead of calling it, and detaches and destroys the VM. Each case launches twice, as a
// dry run and as a launch, to compare them.
TEST_F(LauncherProcess, DryRunIsALaunchUpToMainThatInitialisesNothing) {
  const std::string noJre = device.dir().at("nojre");
  const std::string noMainLine = "Error: Can't find main method in class \"app/Main\"\n";
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    bool optionsFile;
    bool byVariable;  // the variable a C host sets, empty, instead of lumhost's --dry-run
    int status;
    std::string out;
    // Kept apart from the dry run's status because the two may differ: an initialiser that exits
    // with 5 ends the launch with 5 but leaves the dry run at 0.
    int ordinaryStatus;
  };
  // Finding main follows Java's rules in these cases: a private or inherited main is accepted, and
  // an instance main is refused even if a static one is inherited behind it. The 3000 methods make
  // sure the search neither stops early nor gathers local references, whose peak is checked below.
  const std::vector<Case> cases = {
      {"main found", {}, false, false, 0, kDryRunLine, 0},
      {"the variable alone, empty", {}, false, true, 0, kDryRunLine, 0},
      {"options file", {}, true, false, 0, kDryRunLine, 0},
      {"private main", {{"FAKEVM_MAIN", "private"}}, false, false, 0, kDryRunLine, 0},
      {"main inherited", {{"FAKEVM_MAIN", "inherited"}}, false, false, 0, kDryRunLine, 0},
      {"3000 other methods first", {{"FAKEVM_METHODS", "3000"}}, false, false, 0, kDryRunLine, 0},
      {"initialiser would exit 5", {{"FAKEVM_CLINIT", "exit:5"}}, false, false, 0, kDryRunLine, 5},
      {"initialiser would throw", {{"FAKEVM_CLINIT", "throws"}}, false, false, 0, kDryRunLine, 1},
      {"main would throw", {{"FAKEVM_MAIN", "throws"}}, false, false, 0, kDryRunLine, 1},
      {"main would exit 3", {{"FAKEVM_MAIN", "exit:3"}}, false, false, 0, kDryRunLine, 3},
      // Class.forName describes a missing class where FindClass may say nothing.
      {"no class", {{"FAKEVM_CLASS", "missing"}}, false, false, 1, "", 1},
      {"no class, described", {{"FAKEVM_CLASS", "missing-throws"}}, false, false, 1, "", 1},
      {"no main", {{"FAKEVM_MAIN", "missing"}}, false, false, 1, noMainLine, 1},
      {"main not static", {{"FAKEVM_MAIN", "instance"}}, false, false, 1, noMainLine, 1},
      {"main not static, a static one inherited", {{"FAKEVM_MAIN", "shadowed"}}, false, false, 1, noMainLine, 1},
      {"no main, described", {{"FAKEVM_MAIN", "missing-throws"}}, false, false, 1, "", 1},
      {"VM refuses creation", {{"FAKEVM_CREATE_RESULT", "-5"}}, false, false, 1, "Error: CreateJavaVM failed -5\n", 1},
      {"no VM library", {{"KELVANE_JRE_HOME", noJre}}, false, false, 1,
       "Error: Cannot load: " + noJre + "/lib/ppc/client/libjvm.so\nError: JRE home \"" + noJre +
           "\" comes from KELVANE_JRE_HOME\n",
       1},
  };
  // The end of the record after a successful dry run. The last entry is just the start of its
  // line: the peak number of local references follows the slash and is checked on its own.
  const std::vector<std::string> cleanup = {"detach", "detachThread=creator", "destroy", "destroyThread=creator",
                                            "localRefs=1/"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(device.dir().at("kelvane/lib/vm.options").c_str());
    if (c.optionsFile) device.write("kelvane/lib/vm.options", "");
    std::remove(device.dir().at("fakevm.record").c_str());
    Launch ordinary = launch({"app/Main", "-@Dk=v", "word"}, c.env);
    // Both launches write to the same path, so the record of the first must be gone before the
    // second is read.
    std::remove(device.dir().at("fakevm.record").c_str());
    std::map<std::string, std::string> dryEnv = c.env;
    if (c.byVariable) dryEnv["lum_dry_run"] = "";
    std::vector<std::string> words = {"app/Main", "-@Dk=v", "word"};
    // The switch goes in front of the class name; the words after the class name belong to main
    // and the VM.
    if (!c.byVariable) words.insert(words.begin(), "--dry-run");
    Launch dry = launch(words, dryEnv);

    EXPECT_EQ(dry.result.status, c.status) << dry.result.out << dry.result.err;
    EXPECT_EQ(dry.result.out, c.out);
    EXPECT_EQ(dry.result.err, ordinary.result.err) << "the banner, or the loader's reason";
    EXPECT_EQ(ordinary.result.status, c.ordinaryStatus) << ordinary.result.out;
    // The same option table and VM creation, byte for byte.
    EXPECT_EQ(beforeClassLookups(dry.record), beforeClassLookups(ordinary.record));
    // Guards the check below against passing for nothing: where the launch does find its class,
    // the fake VM must report the initialisation, or its absence from the dry run would prove
    // nothing. Cases with a missing class, or with no lookup at all, are left out.
    if (ordinary.has("findClass=app/Main") && c.env.count("FAKEVM_CLASS") == 0) {
      EXPECT_TRUE(ordinary.has("initialise=app/Main")) << "a launch that shows nothing of what a dry run avoids";
    }
    for (const std::string& line : dry.record) {
      EXPECT_EQ(line.rfind("initialise=", 0), std::string::npos) << line;
      EXPECT_NE(line, "call=main");
    }
    EXPECT_LE(std::count(dry.record.begin(), dry.record.end(), "describe"), 1);
    // Failed dry runs stop at different steps, so the common ending is checked for successful ones
    // alone.
    if (c.status != 0) continue;
    // Detached and destroyed as after main, with no more local references at a time than
    // a native frame is promised (16), and none left but the class's.
    ASSERT_GE(dry.record.size(), cleanup.size());
    std::vector<std::string> tail(dry.record.end() - static_cast<long>(cleanup.size()), dry.record.end());
    // For a line such as "localRefs=1/7" the prefix must match before the rest is parsed. The 1 is
    // the reference left at the end and 7 would be the peak, held to 16 at most.
    ASSERT_EQ(tail.back().rfind(cleanup.back(), 0), 0u) << tail.back();
    EXPECT_LE(std::stoi(tail.back().substr(cleanup.back().size())), 16) << tail.back();
    // Drops the number just checked, so that the last five lines can be compared in one step.
    tail.back() = cleanup.back();
    EXPECT_EQ(tail, cleanup);
  }
}

// A static initialiser that starts a thread which never ends keeps a launch from ending;
// a dry run does not run it, so it ends, within the time limit.
TEST_F(LauncherProcess, DryRunEndsWhateverTheStaticInitialiserWouldStart) {
  ProcessSpec spec = device.lumhost({"--dry-run", "app/Main"});
  // If the dry run did initialise the class, this setting would keep the process alive until the
  // time limit, and timedOut would show it.
  spec.setEnv["FAKEVM_CLINIT"] = "thread";
  spec.timeoutSeconds = 20;
  ProcessResult r = runProcess(spec);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, kDryRunLine);
}

TEST_F(LauncherProcess, DryRunDebugLinesAreTheLaunchsAsFarAsMainsLookup) {
  Launch ordinary = launch({"app/Main", "-@Dk=v", "word"}, {{"lum_debug", ""}});
  // Looks for the two lines together to find where the launch goes on from looking up main to
  // building its arguments, the point where a dry run must part from it.
  size_t lookup = ordinary.result.out.find("lum>   Find main method...\nlum>   Build java arguments...\n");
  ASSERT_NE(lookup, std::string::npos) << ordinary.result.out;
  // Keeps the lookup line itself and drops the one after it. In the dry run the report takes that
  // place, and the ordinary cleanup lines follow.
  std::string upToLookup = ordinary.result.out.substr(0, lookup + std::string("lum>   Find main method...\n").size());
  std::remove(device.dir().at("fakevm.record").c_str());
  Launch dry = launch({"--dry-run", "app/Main", "-@Dk=v", "word"}, {{"lum_debug", ""}});
  EXPECT_EQ(dry.result.status, 0);
  EXPECT_EQ(dry.result.out, upToLookup + kDryRunLine +
                                "lum> cleanup()\nlum>   Detach thread...\nlum>   Destroy VM...\nlum>   VM Destroyed...\n");
}

// lumhost's own words: the usage, on standard error without a class name and on standard
// output when asked for, and the version; in no case a launch (the entry would load the VM).
TEST_F(LauncherProcess, HostUsageHelpAndVersionLaunchNothing) {
  struct Case {
    std::vector<std::string> words;
    int status;
    bool onStandardOutput;
    bool usage;  // else the version line
  };
  // "--dry-run" alone names no class, so it is a usage error with status 2, just like no words at
  // all. Asking for help or the version gives 0.
  const Case cases[] = {{{}, 2, false, true},
                        {{"--dry-run"}, 2, false, true},
                        {{"-h"}, 0, true, true},
                        {{"--help"}, 0, true, true},
                        {{"--version"}, 0, true, false},
                        {{"-version"}, 0, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "no words" : c.words[0]);
    ProcessResult r = runProcess(device.lumhost(c.words));
    // Picks the stream that must carry the text; the other one is required to be empty further
    // down.
    const std::string& said = c.onStandardOutput ? r.out : r.err;
    EXPECT_EQ(r.status, c.status);
    if (c.usage) {
      EXPECT_EQ(said.rfind("usage: ", 0), 0u) << said;
      EXPECT_NE(said.find("com.example.Main or com/example/Main"), std::string::npos) << said;
      EXPECT_NE(said.find("-version, --version"), std::string::npos) << said;
      EXPECT_NE(said.find("--dry-run"), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, "lumhost " LUM_VERSION "\n");
    }
    EXPECT_EQ(c.onStandardOutput ? r.err : r.out, "");
    EXPECT_EQ(readFile(device.dir().at("fakevm.record")), "") << "the entry was called";
    if (!c.onStandardOutput) continue;
    // Asked for and not written: a failure, said on standard error.
    ProcessSpec full = device.lumhost(c.words);
    // /dev/full refuses writes with "No space left on device". The last "sh" becomes $0, so the
    // host's command line starts at $1 and "$@" passes it on whole. With exec the status seen is
    // the host's own and not the shell's.
    full.wrapper = {"/bin/sh", "-c", "exec \"$@\" >/dev/full", "sh"};
    ProcessResult f = runProcess(full);
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, "lumhost: standard output: No space left on device\n");
  }
}

// The class name as a Java user types it: dots reach the VM's class lookup as slashes.
// A help or version word followed by more words is a class name like any other.
TEST_F(LauncherProcess, HostTakesDottedAndSlashedClassNames) {
  struct Case {
    std::vector<std::string> words;
    std::string lookedUp;
  };
  // Dots become slashes and '$' stays, so "app.sub/Outer$Inner" is looked up as
  // "app/sub/Outer$Inner", while the argument "a.b" keeps its dot. "--help" followed by "x" is
  // looked up as a class, unlike "--help" alone.
  const Case cases[] = {{{"app.Main"}, "app/Main"},
                        {{"app/Main"}, "app/Main"},
                        {{"app.sub/Outer$Inner", "a.b"}, "app/sub/Outer$Inner"},
                        {{"--help", "x"}, "--help"},
                        {{"--version", "x"}, "--version"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    std::remove(device.dir().at("fakevm.record").c_str());
    Launch l = launch(c.words);
    ASSERT_EQ(l.result.status, 0) << l.result.out << l.result.err;
    EXPECT_TRUE(l.has("findClass=" + c.lookedUp));
    // Only the class name changes: the words after it reach main as typed.
    EXPECT_EQ(l.args(), std::vector<std::string>(c.words.begin() + 1, c.words.end()));
  }
}

}  // namespace
}  // namespace lum::test
