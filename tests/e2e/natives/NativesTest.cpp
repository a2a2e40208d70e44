// The platform classes' natives called from Java programs on the JDK's own VM, launched
// by lumhost on a simulated device. Every case runs plain and with checked JNI.

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../RealVm.h"
#include "DeviceTree.h"
#include "StressScale.h"
#include "Process.h"
#include "TempDir.h"
#include "TestText.h"
#include "lum/Lum.h"
#include "util/DevicePaths.h"

namespace lum::test {
namespace {

using KeyValues = std::map<std::string, std::string>;

// A missing key is a non-fatal failure and reads as 0, so the test goes on and the other values
// are still checked. Text that doesn't start with a number makes stoll throw, which ends the test.
long long number(const KeyValues& kv, const std::string& key) {
  auto it = kv.find(key);
  if (it == kv.end()) {
    ADD_FAILURE() << "no " << key;
    return 0;
  }
  return std::stoll(it->second);
}

// Unlike number(), this reports nothing itself. The "<missing>" it returns equals no expected
// value, so the caller's comparison fails and shows what happened.
std::string at(const KeyValues& kv, const std::string& key) {
  auto it = kv.find(key);
  return it == kv.end() ? "<missing>" : it->second;
}

struct UuidHalves {
  uint64_t most;
  uint64_t least;
};

// "most/least" in hex, as the Java side prints them.
UuidHalves uuid(const std::string& text) {
  // Both halves are read as base 16: "1a/2b" gives most 26 and least 43. Without a slash the
  // result is two zeros, which the version check on the halves then rejects too.
  size_t slash = text.find('/');
  if (slash == std::string::npos) {
    ADD_FAILURE() << "not a UUID: " << text;
    return {0, 0};
  }
  return {std::stoull(text.substr(0, slash), nullptr, 16), std::stoull(text.substr(slash + 1), nullptr, 16)};
}

// An address text as 16 IPv6 bytes; IPv4 texts as their IPv4-mapped form.
std::array<uint8_t, 16> ipv6Bytes(std::string text) {
  std::array<uint8_t, 16> bytes{};
  if (text.find(':') == std::string::npos) {
    bytes[10] = bytes[11] = 0xFF;
    EXPECT_EQ(inet_pton(AF_INET, text.c_str(), bytes.data() + 12), 1) << text;
  } else {
    // inet_pton takes no scope, so "fe80::1%eth0" is cut to "fe80::1". Without a '%', find gives
    // npos and substr keeps the whole text.
    text = text.substr(0, text.find('%'));
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), bytes.data()), 1) << text;
  }
  return bytes;
}

// True for ten zero bytes followed by FF FF. Java turns such an address into an Inet4Address, so
// the expected class depends on this.
bool ipv4Mapped(const std::array<uint8_t, 16>& a) {
  for (int i = 0; i < 10; ++i)
    if (a[i] != 0) return false;
  return a[10] == 0xFF && a[11] == 0xFF;
}

// Reads one hex mask from the text of /proc/self/status. A missing field gives all ones, so the
// caller's test for a cleared bit fails as well and the clock case can't go on by mistake.
uint64_t capabilityField(const std::string& status, const std::string& field) {
  size_t at = status.find(field + ":");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << field << " in " << status;
    return ~0ull;
  }
  // stoull skips the tab after the colon and stops at the line's end, so the fields that follow
  // don't matter.
  return std::stoull(status.substr(at + field.size() + 1), nullptr, 16);
}

// The names include "." and "..", so an empty list means that the directory couldn't be opened.
// That must fail here, because a caller looking for the absence of a file would otherwise pass on
// an empty list.
std::vector<std::string> listDirectory(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (struct dirent* entry = readdir(dir)) names.push_back(entry->d_name);
    closedir(dir);
  }
  EXPECT_FALSE(names.empty()) << path;
  return names;
}

// CAP_SYS_TIME is capability number 25 on Linux, so its bit in the masks is 0x2000000.
constexpr uint64_t kCapSysTime = 1ull << 25;
// Without the right to set the clock, neither for the program nor anything it starts.
const std::vector<std::string> kWithoutClockRight = {"setpriv", "--inh-caps=-sys_time", "--bounding-set=-sys_time",
                                                     "--"};

// The value holds an '=' of its own, so a lookup that cut it there would not match.
const char kEnvValue[] = "a value/with=signs";

// Shared by SetUp and by the case that builds its own trees, so that both launch on the same base.
void installRuntime(const DeviceTree& device) {
  device.installRealRuntime();
  device.installJar("e2e-natives");
  device.setRamMb(1024);
}

// The parameter says whether JNI is checked. Each test in each mode gets a new fixture object and
// so its own device tree, and no files pass from one run to another.
class Natives : public ::testing::TestWithParam<bool> {
 protected:
  DeviceTree device;

  void SetUp() override { installRuntime(device); }

  bool checkedJni() const { return GetParam(); }

  ProcessResult run(const std::string& mainClass, const std::vector<std::string>& wrapper = {}) {
    return runOn(device, mainClass, wrapper);
  }

  // Launches mainClass on the given tree, under wrapper if there is one. The checks in here don't
  // stop the test, since a function that returns a value can't use ASSERT; callers must still
  // check the status.
  ProcessResult runOn(const DeviceTree& on, const std::string& mainClass, const std::vector<std::string>& wrapper,
                      const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> words = {mainClass};
    if (checkedJni()) words.push_back("-@Xcheck:jni");
    ProcessSpec spec = realVmLaunch(on, words);
    spec.wrapper = wrapper;
    // The caller's variables go in first, so the fixed ones below win if a name occurs twice.
    for (const auto& [k, v] : env) spec.setEnv[k] = v;
    spec.setEnv["LUM_E2E_SET"] = kEnvValue;
    spec.setEnv["LUM_E2E_EMPTY"] = "";
    // Together with the two above, this gives the Java side a set, an empty and an absent
    // variable, even if the test's own environment holds this name.
    spec.unsetEnv.push_back("LUM_E2E_UNSET");
    ProcessResult r = runProcess(spec);
    EXPECT_FALSE(r.timedOut);
    // Checked JNI reports any misuse of the native interface this way.
    EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
    // lumhost's own warnings about skipped archives begin with the same word, so a tree that
    // causes one fails here too.
    EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
    return r;
  }
};

TEST_P(Natives, EveryNativeAnswersOnACompleteDevice) {
  // Only the first word is expected back: " extra" and the newline must not reach Java.
  device.write("sys/info/hostid", "HOST-1234-abcd extra\n");
  device.setModel("MORVA");
  // The marker file must exist for the trace call to give 0; the case without it expects -1.
  device.write("sys/kernel/tracing/trace_marker", "");
  ProcessResult r = run("natives/AllNatives");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  KeyValues kv = keyValues(r.out);
  // Asserted before the values, so a program that stopped half way fails once with its whole
  // output and not once for every missing key.
  ASSERT_EQ(at(kv, "done"), "true") << r.out;

  // The first reading must be 0, so ticks count from a start of their own. The upper bound rules
  // out a reading of absolute time.
  EXPECT_EQ(number(kv, "ticks.first"), 0);
  EXPECT_GE(number(kv, "ticks.afterSleep"), 20);
  EXPECT_LT(number(kv, "ticks.afterSleep"), 60000);
  long long nanosBefore = number(kv, "nanos.before");
  long long nanosAfter = number(kv, "nanos.afterSleep");
  // Both readings must be whole microseconds, and at least 5 ms must lie between them.
  EXPECT_EQ(nanosBefore % 1000, 0);
  EXPECT_EQ(nanosAfter % 1000, 0);
  EXPECT_GE(nanosAfter - nanosBefore, 5000000);

  UuidHalves a = uuid(at(kv, "uuid.a"));
  UuidHalves b = uuid(at(kv, "uuid.b"));
  for (const UuidHalves& u : {a, b}) {
    // The version, 1, is expected in the top four bits of most, and the variant, binary 10, in
    // bits 15 and 14 of least: low bits 0x9ABC shifted right by 14 give 2.
    EXPECT_EQ(u.most >> 60, 1u) << std::hex << u.most;
    EXPECT_EQ((u.least >> 14) & 3, 2u) << std::hex << u.least;
  }
  EXPECT_FALSE(a.most == b.most && a.least == b.least);

  EXPECT_EQ(at(kv, "lock.new"), "0");
  EXPECT_EQ(at(kv, "lock.newExists"), "true");
  EXPECT_EQ(at(kv, "lock.again"), "0");
  struct stat lockFile{};
  // The program has ended by now, so the lock file must outlast the process that made it.
  ASSERT_EQ(stat(device.dir().at("new.lock").c_str(), &lockFile), 0);
  EXPECT_EQ(lockFile.st_mode & 07777, 0600u & ~static_cast<unsigned>(umask(umask(0))));
  EXPECT_EQ(at(kv, "unlock.existing"), "0");
  EXPECT_EQ(at(kv, "unlock.missing"), "-1");
  // A failed unlock must not create the file it was asked for.
  EXPECT_NE(access(device.dir().at("missing.lock").c_str(), F_OK), 0);
  EXPECT_EQ(at(kv, "lock.null"), "-1");
  EXPECT_EQ(at(kv, "unlock.null"), "-1");

  // Texts arrive in quotes, which keeps an empty text ("") apart from null.
  EXPECT_EQ(at(kv, "hostid"), "\"HOST-1234-abcd\"");
  EXPECT_EQ(kv.count("hostid.exception"), 0u);
  EXPECT_EQ(at(kv, "model"), "\"MORVA\"");

  EXPECT_EQ(at(kv, "env.set"), std::string("\"") + kEnvValue + "\"");
  EXPECT_EQ(at(kv, "env.empty"), "\"\"");
  EXPECT_EQ(at(kv, "env.unset"), "null");
  EXPECT_EQ(at(kv, "env.null"), "null");

  // The same choice as the service makes in this process, as a Java address.
  char ipv4[32] = {};
  char ipv6[64] = {};
  ASSERT_EQ(Lum::getInstance()->getLocalHost(ipv4, sizeof ipv4), 0);
  ASSERT_EQ(Lum::getInstance()->getLocalHost6(ipv6, sizeof ipv6), 0);
  EXPECT_EQ(at(kv, "localhost4.class"), "java.net.Inet4Address");
  EXPECT_EQ(at(kv, "localhost4"), ipv4);
  // IPv6 is compared as bytes because one address has several spellings: Java writes ::1 as
  // 0:0:0:0:0:0:0:1.
  std::array<uint8_t, 16> expected6 = ipv6Bytes(ipv6);
  EXPECT_EQ(at(kv, "localhost6.class"), ipv4Mapped(expected6) ? "java.net.Inet4Address" : "java.net.Inet6Address")
      << ipv6;
  EXPECT_EQ(ipv6Bytes(at(kv, "localhost6")), expected6) << at(kv, "localhost6") << " vs " << ipv6;

  EXPECT_EQ(at(kv, "trace"), "0");
  // The marker began empty, so this one line must be all that was written.
  EXPECT_EQ(readFile(device.dir().at("sys/kernel/tracing/trace_marker")), "lum event 42\n");

  EXPECT_EQ(at(kv, "dump"), "0");
  EXPECT_NE(r.out.find("Full thread dump"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"main\""), std::string::npos) << r.out;
}

TEST_P(Natives, MissingOrEmptyDeviceFilesGiveTheFallbacks) {
  struct Case {
    const char* name;
    bool writeEmptyFiles;
    const char* hostId;  // null: the exception
    const char* model;
  };
  // A missing file and an empty one must stay distinct: the first gives an exception for the host
  // id and null for the model, the second an empty text for both.
  for (const Case& c : {Case{"missing", false, nullptr, "null"}, Case{"empty", true, "\"\"", "\"\""}}) {
    SCOPED_TRACE(c.name);
    // A new tree for each case, so that the files written for one can't hide a fallback in the
    // other.
    DeviceTree fresh;
    installRuntime(fresh);
    if (c.writeEmptyFiles) {
      fresh.write("sys/info/hostid", "");
      fresh.write("sys/info/model", "");
    }
    ProcessResult r = runOn(fresh, "natives/AllNatives", {});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    KeyValues kv = keyValues(r.out);
    if (c.hostId) {
      EXPECT_EQ(at(kv, "hostid"), c.hostId);
      EXPECT_EQ(kv.count("hostid.exception"), 0u);
    } else {
      EXPECT_EQ(at(kv, "hostid.exception"), "java.lang.RuntimeException");
      EXPECT_EQ(at(kv, "hostid.message"), "[sys] Unable to obtain host id.");
      EXPECT_EQ(kv.count("hostid"), 0u);
    }
    EXPECT_EQ(at(kv, "model"), c.model);
    // No trace marker on this device.
    EXPECT_EQ(at(kv, "trace"), "-1");
    // The exception for the host id must not keep the program from reaching its end.
    EXPECT_EQ(at(kv, "done"), "true");
  }
}

// Paths and names go to the system as standard UTF-8, and what the system hands back is
// read as such, in a UTF-8 locale, where Java's own File names its files that way.
TEST_P(Natives, TextsCrossAsStandardUtf8) {
  // 5000 characters of four bytes make a value of 20000 bytes, or 10000 UTF-16 units in Java.
  std::string emojis;
  for (int i = 0; i < 5000; ++i) emojis += "\xF0\x9F\x98\x80";
  // The literal for LUM_E2E_BROKEN is split after \xFF because 'b' is a hex digit and would
  // otherwise become part of the escape.
  ProcessResult r = runOn(device, "natives/Texts", {},
                          {{"LANG", "C.UTF-8"},
                           {"LC_ALL", "C.UTF-8"},
                           {"LUM_E2E_\xF0\x9F\x98\x80", "found"},
                           {"LUM_E2E_EMOJI", "v\xF0\x9F\x98\x80"},
                           {"LUM_E2E_BROKEN", "a\xFF" "b\xE2\x82"},
                           {"LUM_E2E_\xEF\xBF\xBD", "replaced"},
                           {"LUM_E2E_EQ", "B=C"},
                           {"LUM_E2E_LONG", emojis}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  KeyValues kv = keyValues(r.out);
  ASSERT_EQ(at(kv, "done"), "true") << r.out;
  auto exists = [&](const std::string& name) { return access(device.dir().at(name).c_str(), F_OK) == 0; };

  EXPECT_EQ(at(kv, "lock.emoji"), "0");
  EXPECT_EQ(at(kv, "lock.emojiIsJavasFile"), "true");
  EXPECT_TRUE(exists("x\xF0\x9F\x98\x80.lock"));
  // Modified UTF-8, which JNI's own UTF functions use, writes this character as two surrogates of
  // three bytes each. A file of that name would mean such text had reached the system.
  EXPECT_FALSE(exists("x\xED\xA0\xBD\xED\xB8\x80.lock")) << "modified UTF-8";
  EXPECT_EQ(at(kv, "unlock.emoji"), "0");
  EXPECT_EQ(at(kv, "unlock.emojiLongWay"), "0");

  EXPECT_EQ(at(kv, "lock.nul"), "-1");
  EXPECT_EQ(at(kv, "unlock.nul"), "-1");
  // A C call sees a name only up to its NUL, so the refused calls could have left a file with the
  // shortened name. The check needs a tree with nothing at its top that starts with 'a'.
  for (const auto& name : listDirectory(device.root())) EXPECT_NE(name[0], 'a') << name << " was created";

  // Half a surrogate pair has no UTF-8 form, so each is replaced by U+FFFD, the bytes EF BF BD in
  // the file names below.
  EXPECT_EQ(at(kv, "lock.loneHigh"), "0");
  EXPECT_EQ(at(kv, "lock.loneLow"), "0");
  EXPECT_TRUE(exists("h\xEF\xBF\xBD.lock"));
  EXPECT_TRUE(exists("l\xEF\xBF\xBD.lock"));

  // Values are printed as UTF-16 units in hex, which keeps them independent of the output's
  // encoding; this one reads "found".
  EXPECT_EQ(at(kv, "env.emojiName"), "0066 006F 0075 006E 0064");
  EXPECT_EQ(at(kv, "env.emojiValue"), "0076 D83D DE00");
  // The lone FF becomes one U+FFFD, and the cut-off sequence E2 82 at the end becomes a single one
  // as well, not one per byte.
  EXPECT_EQ(at(kv, "env.broken"), "0061 FFFD 0062 FFFD");
  // The surrogate in the name asked for turns into U+FFFD, so the lookup finds the variable with
  // that character in its name, whose value is "replaced".
  EXPECT_EQ(at(kv, "env.loneSurrogate"), "0072 0065 0070 006C 0061 0063 0065 0064");
  EXPECT_EQ(at(kv, "env.nul"), "null") << "not LUM_E2E_SET";
  // The environment holds "LUM_E2E_EQ=B=C", where a plain prefix match for the name "LUM_E2E_EQ=B"
  // would find "C".
  EXPECT_EQ(at(kv, "env.equals"), "null") << "not the rest of LUM_E2E_EQ";
  EXPECT_EQ(at(kv, "env.longIntact"), "true");
}

TEST_P(Natives, ManyThreadsAtOnce) {
  // The total must match what the Java program makes: 160000 at scale 1.
  const std::string calls = std::to_string(16LL * 10000 * stressScale());
  // Room for every UUID in the duplicate check at the larger scales: a 1022 MB heap.
  device.write("kelvane/lib/vm.args", "-Xmx1024");
  ProcessResult r = run("natives/Stress");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  KeyValues kv = keyValues(r.out);
  EXPECT_EQ(at(kv, "uuids"), calls);
  // As many distinct UUIDs as were made means that no two threads got the same one.
  EXPECT_EQ(at(kv, "distinct"), calls);
  EXPECT_EQ(at(kv, "badBits"), "0");
  EXPECT_EQ(at(kv, "ticksBackwards"), "0");
  EXPECT_EQ(at(kv, "nanosBad"), "0");
  EXPECT_EQ(at(kv, "envBad"), "0");
  EXPECT_EQ(at(kv, "failedThreads"), "0");
}

// Setting the time is only ever called in a process that has lost the right to do it:
// the machine's clock must not move. The clock utility is a fake in the device's tree
// that tells what it was given.
TEST_P(Natives, SetTimeWithoutTheRightLeavesTheClockAlone) {
  // The probe runs under the same wrapper as the real launch, so its own status shows the rights
  // that launch will have. The assertions on it must stay ahead of the launch.
  ProcessSpec probe;
  probe.wrapper = kWithoutClockRight;
  probe.argv = {"grep", "^Cap", "/proc/self/status"};
  ProcessResult caps = runProcess(probe);
  ASSERT_EQ(caps.status, 0) << "cannot drop the right to set the clock: " << caps.err;
  for (const char* field : {"CapEff", "CapPrm", "CapBnd", "CapInh", "CapAmb"})
    ASSERT_EQ(capabilityField(caps.out, field) & kCapSysTime, 0u) << field << " still holds it:\n" << caps.out;

  // The build's clock utility below the tree, where the test product (root ".") runs it.
  const std::string clockUtility = lum::device::kClockUtility + sizeof lum::device::kRoot;
  // The fake writes its own path and arguments to a file in its working directory and exits with
  // 7, a status that setTime must hand back. In clockUtility, sizeof kRoot counts the closing NUL,
  // so for the root "." it skips the two characters of "./".
  const std::string utility =
      device.dir().write(clockUtility, "#!/bin/sh\necho \"$0 $*\" >utility.args\nexit 7\n");
  ASSERT_EQ(chmod(utility.c_str(), 0755), 0);
  ProcessResult r = run("natives/SetTime", kWithoutClockRight);
  KeyValues kv = keyValues(r.out);
  // The Java side must also find the right absent before its results count.
  ASSERT_EQ(at(kv, "sysTime"), "absent") << r.out << r.err;
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(number(kv, "setTime"), 7);
  // The path starts with "./", which shows that the tree's fake ran and not the machine's own
  // utility.
  EXPECT_EQ(readFile(device.dir().at("utility.args")),
            "./" + clockUtility + " " + lum::device::kClockUtilityOption + "\n");
  // Up to 50 ms of shift is allowed in either direction.
  EXPECT_LE(std::llabs(number(kv, "offsetShiftMs")), 50);
}

// The names end in Plain or Checked, so one mode can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Jni, Natives, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Checked" : "Plain"; });

}  // namespace
}  // namespace lum::test
