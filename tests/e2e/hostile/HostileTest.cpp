// lumhost on device trees holding what no device should: every case ends with its own
// result or a clear "Error:" line, and none crashes or hangs. Most run on the recording
// fake VM; the host-information files go through the natives on the JDK's own VM.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../RealVm.h"
#include "DeviceTree.h"
#include "Process.h"
#include "TempDir.h"
#include "TestText.h"

namespace lum::test {
namespace {

const char kBanner[] = "MESSAGE [lum] Launching Kelvane Runtime Environment\n";
const char kTooManyOptions[] = "Error: Too many VM options: at most 58 are allowed\n";
constexpr size_t kPathField = 1088;
constexpr size_t kPathListField = 32000;

const std::vector<std::string> kSizedOptions = {
    "-Xmx382M", "-Xms382M", "-Xss256K", "-XX:InitialCodeCacheSize=6M", "-XX:ReservedCodeCacheSize=6M",
    "-Dplatform.maxHeap=382M", "-Dplatform.maxMetaSpace=30M", "-Dplatform.maxCodeCache=6M",
    "-XX:MaxMetaspaceSize=30M", "-XX:CompileThreshold=10000", "-XX:+SuppressCompileWarning",
    "-XX:-UseCodeCacheFlushing"};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, separator)) out.push_back(item);
  return out;
}

void expectNoCrashOrHang(const ProcessResult& r) {
  EXPECT_FALSE(r.timedOut) << r.out << r.err;
  EXPECT_LT(r.status, 128) << "ended by a signal\n" << r.out << r.err;
}

std::string randomBytes(unsigned seed, size_t size, bool withNul) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(withNul ? 0 : 1, 255);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(byte(generator));
  return out;
}

// Empty files, quickly: tens of thousands of them.
void touch(const std::string& path) {
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ::close(fd);
}

// A relative path below root whose resolved form, followed by "/kelvane", has exactly
// homeLength characters.
std::string deepDirectoryFor(const std::string& root, size_t homeLength) {
  size_t remaining = homeLength - std::string("/kelvane").size() - root.size();
  std::string relative;
  while (remaining > 0) {
    // "/" and a name; never leave a single character, which could not hold both.
    size_t take = std::min<size_t>(remaining, 201);
    if (remaining - take == 1) --take;
    if (!relative.empty()) relative += "/";
    relative += std::string(take - 1, 'd');
    remaining -= take;
  }
  return relative;
}

struct Launch {
  ProcessResult result;
  std::vector<std::string> record;

  std::vector<std::string> options() const {
    std::vector<std::string> out;
    for (const auto& line : record)
      if (line.rfind("option[", 0) == 0) out.push_back(line.substr(line.find('=') + 1));
    return out;
  }
  // The value of the option that begins with prefix, or "<missing>".
  std::string option(const std::string& prefix) const {
    for (const auto& o : options())
      if (o.rfind(prefix, 0) == 0) return o.substr(prefix.size());
    return "<missing>";
  }
  std::vector<std::string> classPath() const { return split(option("-Djava.class.path="), ':'); }
};

// A device on the recording fake VM. Its files may lie below a subdirectory of the
// temporary tree: the launch then runs there, so the resolved home grows with its depth.
class FakeVmDevice {
 public:
  // homeLength 0: the device lies at the top of the temporary tree.
  explicit FakeVmDevice(size_t homeLength = 0)
      : base_(homeLength ? deepDirectoryFor(tree_.root(), homeLength) : "") {
    // More than 512 MB and an ordinary model: the sizes of kSizedOptions.
    tree_.layOut({"--vm", buildPath("fakevm/fakejvm/libfakejvm.so"), "--model", "ZEPHYR", "--ram-mb", "1024"}, base_);
  }

  const TempDir& dir() const { return tree_.dir(); }
  std::string rel(const std::string& relative) const { return base_.empty() ? relative : base_ + "/" + relative; }
  std::string at(const std::string& relative) const { return dir().at(rel(relative)); }
  std::string cwd() const { return base_.empty() ? tree_.root() : dir().at(base_); }
  std::string home() const { return cwd() + "/kelvane"; }
  void write(const std::string& relative, const std::string& content) const { dir().write(rel(relative), content); }
  void mkdirs(const std::string& relative) const { dir().mkdirs(rel(relative)); }
  void symlink(const std::string& target, const std::string& relative) const { dir().symlink(target, rel(relative)); }

  ProcessSpec spec(const std::vector<std::string>& words) const {
    std::vector<std::string> all = {"app/Main"};
    all.insert(all.end(), words.begin(), words.end());
    ProcessSpec s = tree_.lumhost(all);
    s.cwd = cwd();
    s.timeoutSeconds = 60;
    return s;
  }

  Launch launch(const ProcessSpec& s) const {
    std::remove(at("fakevm.record").c_str());
    Launch l;
    l.result = runProcess(s);
    l.record = lines(readFile(at("fakevm.record")));
    expectNoCrashOrHang(l.result);
    return l;
  }
  Launch launch(const std::vector<std::string>& words = {}) const { return launch(spec(words)); }

 private:
  DeviceTree tree_;
  std::string base_;
};

// Many words and variables: more than the tables hold is refused before the VM library is
// loaded; one very long word reaches the VM whole.
TEST(Hostile, CommandLineAndEnvironmentBeyondTheTables) {
  std::vector<std::string> optionWords, propertyWords, argumentWords;
  for (int i = 0; i < 1000; ++i) {
    optionWords.push_back("-@Xopt" + std::to_string(i));
    propertyWords.push_back("-@Dp" + std::to_string(i) + "=v_" + std::to_string(i));
    argumentWords.push_back("word" + std::to_string(i));
  }
  std::map<std::string, std::string> manyVariables;
  for (int i = 0; i < 200; ++i) manyVariables["kelvane_v" + std::to_string(i)] = "value_" + std::to_string(i);
  const std::string longValue(100000, 'x');

  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::map<std::string, std::string> env;
    int status;
    std::string out;
    std::vector<std::string> options;  // each present in the VM's table
  };
  const std::vector<Case> cases = {
      {"1000 option words", optionWords, {}, 1, kTooManyOptions, {}},
      {"1000 property words", propertyWords, {}, 1, kTooManyOptions, {}},
      {"1000 argument words", argumentWords, {}, 1, "Error: Too many Java arguments: at most 64 are allowed\n", {}},
      {"200 kelvane variables", {}, manyVariables, 1, kTooManyOptions, {}},
      {"a word of 100,000 characters", {"-@Dbig=" + longValue}, {}, 0, "",
       {"-Dbig=" + longValue, "-Dcmdline::big=" + longValue}},
  };
  FakeVmDevice device;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessSpec spec = device.spec(c.words);
    for (const auto& [k, v] : c.env) spec.setEnv[k] = v;
    Launch l = device.launch(spec);
    EXPECT_EQ(l.result.status, c.status);
    EXPECT_EQ(l.result.out, c.out);
    if (c.status != 0) {
      EXPECT_EQ(l.result.err, "") << "no banner: the VM library is never loaded";
      EXPECT_TRUE(l.record.empty());
    } else {
      EXPECT_EQ(l.result.err, kBanner);
      std::vector<std::string> options = l.options();
      for (const auto& o : c.options)
        EXPECT_NE(std::find(options.begin(), options.end(), o), options.end()) << o.substr(0, 40);
    }
  }
}

// Paths at and beyond their 1088-byte fields: what fits launches, what does not is refused
// with a line naming it, and an archive whose element would not fit is never cut but left
// out with a warning.
TEST(Hostile, PathsAtAndBeyondTheirFields) {
  struct Case {
    const char* name;
    size_t homeLength;  // 0: a shallow device
    bool withArchive;
    std::string jreHome;
    int status;
    std::string out;
    bool skipsArchive;
  };
  const std::vector<Case> cases = {
      {"KELVANE_JRE_HOME of 5000 characters", 0, false, std::string(5000, 'j'), 1,
       "Error: KELVANE_JRE_HOME does not fit in 1088 bytes\n", false},
      {"home of 1070 with an archive", 1070, true, "", 0, "", false},
      {"home of 1079, the longest that launches", 1079, false, "", 0, "", false},
      {"home of 1079 with an archive that cannot fit", 1079, true, "", 0, "", true},
      {"home of 1080", 1080, false, "", 1, "Error: The extension directory does not fit in 1088 bytes\n", false},
      {"home of 1087", 1087, false, "", 1, "Error: The bin directory does not fit in 1088 bytes\n", false},
      {"home of 1088", 1088, false, "", 1, "Error: The installation home does not fit in 1088 bytes\n", false},
      {"home of 2500", 2500, false, "", 1, "Error: The installation home does not fit in 1088 bytes\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVmDevice device(c.homeLength);
    if (c.homeLength) {
      ASSERT_EQ(device.home().size(), c.homeLength);
    }
    if (c.withArchive) device.write("kelvane/bin/ext/a.jar", "");
    ProcessSpec spec = device.spec({});
    if (!c.jreHome.empty()) {
      spec.setEnv["KELVANE_JRE_HOME"] = c.jreHome;
      spec.unsetEnv.erase(std::remove(spec.unsetEnv.begin(), spec.unsetEnv.end(), "KELVANE_JRE_HOME"),
                          spec.unsetEnv.end());
    }
    Launch l = device.launch(spec);
    EXPECT_EQ(l.result.status, c.status);
    EXPECT_EQ(l.result.out, c.out);
    if (c.status != 0) {
      EXPECT_EQ(l.result.err, "");
      EXPECT_TRUE(l.record.empty());
      continue;
    }
    const std::string warning =
        "WARNING: Skipped " + device.home() + "/bin/ext/a.jar: its path is too long for the class path\n";
    EXPECT_EQ(l.result.err, (c.skipsArchive ? warning : "") + kBanner);
    EXPECT_EQ(l.option("-Dsova.home="), device.home());
    std::vector<std::string> classPath = l.classPath();
    ASSERT_EQ(classPath.size(), c.withArchive && !c.skipsArchive ? 6u : 5u);
    EXPECT_EQ(classPath[0], device.home() + "/bin/lum.jar");
    if (classPath.size() == 6) {
      EXPECT_EQ(classPath[5], device.home() + "/bin/ext/a.jar");
    }
  }
}

// Extension trees that are crowded, loop back on themselves or nest deeply: the walk ends,
// the class path keeps only whole elements within its field, and the launch goes on.
TEST(Hostile, ExtensionDirectoryTrees) {
  struct Case {
    const char* name;
    std::function<void(const FakeVmDevice&)> lay;
    // The warnings before the banner; null for none.
    std::function<std::string(const FakeVmDevice&)> warnings;
    // The archives after the fixed five, relative to the extension directory; empty when
    // the case checks them itself.
    std::vector<std::string> archives;
    std::function<void(const FakeVmDevice&, const std::vector<std::string>&)> check;
  };
  const std::string deep1 = [] {
    std::string p;
    for (int i = 0; i < 200; ++i) p += "d/";
    return p;
  }();
  const std::string deep8 = [] {
    std::string p;
    for (int i = 0; i < 200; ++i) p += "dddddddd/";
    return p;
  }();
  const std::vector<Case> cases = {
      {"40,000 archives",
       [](const FakeVmDevice& d) {
         d.mkdirs("kelvane/bin/ext");
         char name[32];
         for (int i = 0; i < 40000; ++i) {
           std::snprintf(name, sizeof name, "%05d.jar", i);
           touch(d.at("kelvane/bin/ext/") + name);
         }
       },
       [](const FakeVmDevice& d) {
         return "WARNING: Failed to append all items in " + d.home() +
                "/bin/ext to classpath, insufficient buffer size\n";
       },
       {},
       [](const FakeVmDevice& d, const std::vector<std::string>& elements) {
         // The first archives in sorted order, as many as fit, and not one more.
         ASSERT_GT(elements.size(), 100u);
         char name[32];
         for (size_t i = 5; i < elements.size(); ++i) {
           std::snprintf(name, sizeof name, "%05zu.jar", i - 5);
           ASSERT_EQ(elements[i], d.home() + "/bin/ext/" + name);
         }
         size_t length = 0;
         for (const auto& e : elements) length += e.size() + 1;
         EXPECT_GT(length + d.home().size() + 20, kPathListField) << "the next archive would have fitted";
       }},
      {"links back to itself, its parent and each other",
       [](const FakeVmDevice& d) {
         d.symlink(".", "kelvane/bin/ext/self");
         d.symlink("..", "kelvane/bin/ext/a/up");
         d.write("kelvane/bin/ext/a/x.jar", "");
         d.symlink("../r", "kelvane/bin/ext/p/q");
         d.symlink("../p", "kelvane/bin/ext/r/s");
         d.write("kelvane/bin/ext/p/p.jar", "");
         d.write("kelvane/bin/ext/r/r.jar", "");
       },
       nullptr,
       // Each directory once, where the walk first reaches it: r through p/q.
       {"a/x.jar", "p/p.jar", "p/q/r.jar"}, nullptr},
      {"200 directories deep",
       [deep1](const FakeVmDevice& d) {
         d.write("kelvane/bin/ext/" + deep1 + "bottom.jar", "");
         d.write("kelvane/bin/ext/z.jar", "");
       },
       nullptr, {deep1 + "bottom.jar", "z.jar"}, nullptr},
      {"200 directories deep beyond the element field",
       [deep8](const FakeVmDevice& d) {
         d.write("kelvane/bin/ext/a.jar", "");
         d.write("kelvane/bin/ext/" + deep8 + "bottom.jar", "");
         d.write("kelvane/bin/ext/z.jar", "");
       },
       // The descent ends where the path no longer fits, with a word; the walk goes on.
       [](const FakeVmDevice& d) {
         std::string dir = d.home() + "/bin/ext";
         while (dir.size() + 9 + 2 <= kPathField) dir += "/dddddddd";
         return "WARNING: Skipped " + dir + "/dddddddd: its path is too long for the class path\n";
       },
       {"a.jar", "z.jar"}, nullptr},
      {"a FIFO, a socket, a link to /dev/zero, a dangling link, a link loop and a name not in UTF-8, as archives",
       [](const FakeVmDevice& d) {
         d.write("kelvane/bin/ext/a.jar", "");
         // A FIFO without a writer would block whoever opens it: the walk must not.
         ASSERT_EQ(mkfifo(d.at("kelvane/bin/ext/fifo.jar").c_str(), 0644), 0);
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(fd, 0);
         struct sockaddr_un address = {};
         address.sun_family = AF_UNIX;
         const std::string socketPath = d.at("kelvane/bin/ext/sock.jar");
         ASSERT_LT(socketPath.size(), sizeof address.sun_path);
         std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
         EXPECT_EQ(bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
         d.symlink("/dev/zero", "kelvane/bin/ext/zero.jar");
         d.symlink("missing.jar", "kelvane/bin/ext/dangling.jar");
         d.symlink("loop.jar", "kelvane/bin/ext/loop.jar");
         d.write("kelvane/bin/ext/\xff\xfe.jar", "");
       },
       // Only the regular files join: the VM would wait on the FIFO for ever.
       [](const FakeVmDevice& d) {
         const std::string ext = d.home() + "/bin/ext/";
         return "WARNING: Skipped " + ext + "dangling.jar: a link to nothing\n" + "WARNING: Skipped " + ext +
                "fifo.jar: not a regular file\n" + "WARNING: Skipped " + ext +
                "loop.jar: its links loop or nest too deeply\n" + "WARNING: Skipped " + ext +
                "sock.jar: not a regular file\n" + "WARNING: Skipped " + ext + "zero.jar: not a regular file\n";
       },
       {"a.jar", "\xff\xfe.jar"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVmDevice device;
    c.lay(device);
    Launch l = device.launch();
    ASSERT_EQ(l.result.status, 0) << l.result.out;
    EXPECT_EQ(l.result.out, "");
    EXPECT_EQ(l.result.err, (c.warnings ? c.warnings(device) : "") + kBanner);
    const std::string classPath = l.option("-Djava.class.path=");
    EXPECT_LT(classPath.size(), kPathListField);
    ASSERT_FALSE(classPath.empty());
    EXPECT_NE(classPath.back(), ':');
    std::vector<std::string> elements = split(classPath, ':');
    ASSERT_GE(elements.size(), 5u);
    for (const auto& e : elements) EXPECT_LT(e.size() + 1, kPathField) << e.substr(0, 60);
    if (c.check) {
      c.check(device, elements);
    } else {
      std::vector<std::string> archives(elements.begin() + 5, elements.end());
      std::vector<std::string> expected;
      for (const auto& a : c.archives) expected.push_back(device.home() + "/bin/ext/" + a);
      EXPECT_EQ(archives, expected);
    }
  }
}

// vm.args holding anything but options: only its head is read, nothing in it stops the
// launch, and what it cannot say leaves the built-in sizes.
TEST(Hostile, VmArgsContent) {
  std::string repeatedMx;
  while (repeatedMx.size() < (1u << 20)) repeatedMx += "-Xmx99999999999999999999 ";

  struct Case {
    const char* name;
    std::function<void(const FakeVmDevice&)> lay;
    std::vector<std::string> options;
  };
  std::vector<std::string> clamped = kSizedOptions;
  clamped[0] = "-Xmx1022M";
  clamped[1] = "-Xms1022M";
  clamped[5] = "-Dplatform.maxHeap=1022M";
  const std::vector<Case> cases = {
      {"1 MiB of random bytes",
       [](const FakeVmDevice& d) { d.write("kelvane/lib/vm.args", randomBytes(1, 1 << 20, true)); }, kSizedOptions},
      {"1 MiB of random bytes without NUL",
       [](const FakeVmDevice& d) { d.write("kelvane/lib/vm.args", randomBytes(2, 1 << 20, false)); },
       kSizedOptions},
      {"one log path of 1 MiB",
       [](const FakeVmDevice& d) { d.write("kelvane/lib/vm.args", "-Xloggc:" + std::string(1 << 20, 'l')); },
       kSizedOptions},
      {"one verbose switch of 1 MiB",
       [](const FakeVmDevice& d) { d.write("kelvane/lib/vm.args", "-verbose:" + std::string(1 << 20, 'v')); },
       kSizedOptions},
      {"heap sizes beyond any int",
       [repeatedMx](const FakeVmDevice& d) { d.write("kelvane/lib/vm.args", repeatedMx); }, clamped},
      {"a directory", [](const FakeVmDevice& d) { d.mkdirs("kelvane/lib/vm.args"); }, kSizedOptions},
      {"a named pipe without a writer",
       [](const FakeVmDevice& d) {
         d.mkdirs("kelvane/lib");
         ASSERT_EQ(mkfifo(d.at("kelvane/lib/vm.args").c_str(), 0644), 0);
       },
       kSizedOptions},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVmDevice device;
    c.lay(device);
    Launch l = device.launch();
    ASSERT_EQ(l.result.status, 0) << l.result.out;
    EXPECT_EQ(l.result.out, "");
    EXPECT_EQ(l.result.err, kBanner);
    std::vector<std::string> options = l.options();
    ASSERT_EQ(options.size(), c.options.size() + 6);
    EXPECT_EQ(std::vector<std::string>(options.begin(), options.begin() + c.options.size()), c.options);
  }
}

// A vm.args that exists but cannot be read by the launching user: built-in sizes. Root
// reads any file, so the launch runs as nobody on a tree opened up to it. The build may
// lie where nobody cannot enter (a clone in a 0700 home): nobody runs copies of the host,
// the library and the fake VM from a directory of the tree.
TEST(Hostile, UnreadableVmArgsLeavesTheBuiltInSizes) {
  FakeVmDevice device;
  device.write("kelvane/lib/vm.args", "-Xmx100 -Xint");
  ASSERT_EQ(chmod(device.at("kelvane/lib/vm.args").c_str(), 0), 0);
  ProcessSpec spec = device.spec({});
  std::vector<std::string> wrapper;
  if (geteuid() == 0) {
    wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    // Nobody writes the fake VM's record into the working directory.
    ASSERT_EQ(chmod(device.cwd().c_str(), 0777), 0);
    // The host finds the library beside itself once it is not in the build.
    const std::pair<std::string, const char*> copies[] = {
        {productPath("host/lumhost"), "runner/lumhost"},
        {productPath("liblum.so.1"), "runner/liblum.so.1"},
        {buildPath("fakevm/fakejvm/libfakejvm.so"), "runner/libfakejvm.so"}};
    for (const auto& [from, to] : copies) {
      std::string content = readFile(from);
      ASSERT_FALSE(content.empty()) << from;
      device.write(to, content);
      ASSERT_EQ(chmod(device.at(to).c_str(), 0755), 0);
    }
    ASSERT_EQ(std::remove(device.at("jre/lib/ppc/client/libjvm.so").c_str()), 0);
    device.symlink(device.at("runner/libfakejvm.so"), "jre/lib/ppc/client/libjvm.so");
    spec.argv[0] = device.at("runner/lumhost");
  }
  ProcessSpec probe;
  probe.wrapper = wrapper;
  probe.argv = {"cat", device.at("kelvane/lib/vm.args")};
  ProcessResult cannotRead = runProcess(probe);
  ASSERT_NE(cannotRead.status, 0) << "the launching user can read the file: " << cannotRead.out;
  ASSERT_NE(cannotRead.err.find("Permission denied"), std::string::npos) << cannotRead.err;

  spec.wrapper = wrapper;
  Launch l = device.launch(spec);
  ASSERT_EQ(l.result.status, 0) << l.result.out << l.result.err;
  EXPECT_EQ(l.result.out, "");
  EXPECT_EQ(l.result.err, kBanner);
  std::vector<std::string> options = l.options();
  ASSERT_EQ(options.size(), kSizedOptions.size() + 6);
  EXPECT_EQ(std::vector<std::string>(options.begin(), options.begin() + kSizedOptions.size()), kSizedOptions);
}

// A text as the Java side prints it: UTF-16 code units in hex.
std::string units(const std::u16string& text) {
  std::string out;
  char unit[8];
  for (char16_t c : text) {
    std::snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(c));
    out += unit;
  }
  return out;
}

// Host-information files that are empty, binary, huge or not files at all, through the
// natives on the JDK's own VM with its JNI checks on: the first word, within its limit,
// as a well-formed Java string.
TEST(Hostile, HostInformationFiles) {
  struct Case {
    const char* name;
    std::function<void(const DeviceTree&)> lay;
    std::string hostId;  // as units()
    std::string model;
  };
  const std::string spaces = [] {
    std::string s;
    while (s.size() < (10u << 20)) s += " \t\n";
    return s;
  }();
  // 16 bytes with no white space among them: no valid text, an overlong NUL, an encoded
  // surrogate, a euro sign, a four-byte sequence and U+0001.
  const std::string binaryModel = std::string("\xff\xfeM\xc0\x80\xed\xa0\x80\xe2\x82\xac\xf0\x9f\x98\x80\x01", 16);
  // A stray continuation byte, a sequence cut by a NUL, and what follows the NUL.
  const std::string binaryHostId = std::string("\x80" "abc\xc3\0tail", 10);
  const std::u16string kReplaced = u"\xfffd";
  const std::vector<Case> cases = {
      {"empty",
       [](const DeviceTree& d) {
         d.write("sys/info/hostid", "");
         d.write("sys/info/model", "");
       },
       "", ""},
      {"binary",
       [&](const DeviceTree& d) {
         d.write("sys/info/hostid", binaryHostId);
         d.write("sys/info/model", binaryModel);
       },
       units(kReplaced + u"abc" + kReplaced),
       // Each maximal ill-formed subpart is one U+FFFD; the 4-byte form is its pair.
       units(std::u16string{0xFFFD, 0xFFFD, u'M', 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0x20AC, 0xD83D, 0xDE00,
                            0x0001})},
      {"10 MiB without white space",
       [](const DeviceTree& d) {
         d.write("sys/info/hostid", std::string(10 << 20, 'H'));
         d.write("sys/info/model", std::string(10 << 20, 'M'));
       },
       units(std::u16string(32, u'H')), units(std::u16string(16, u'M'))},
      {"10 MiB of white space before the word",
       [&](const DeviceTree& d) {
         d.write("sys/info/hostid", spaces + "HOST-1 rest");
         d.write("sys/info/model", spaces + "MORVA\n");
       },
       units(u"HOST-1"), units(u"MORVA")},
      {"directories",
       [](const DeviceTree& d) {
         d.dir().mkdirs("sys/info/hostid");
         d.dir().mkdirs("sys/info/model");
       },
       "", ""},
      {"named pipes without a writer",
       [](const DeviceTree& d) {
         d.dir().mkdirs("sys/info");
         ASSERT_EQ(mkfifo(d.dir().at("sys/info/hostid").c_str(), 0644), 0);
         ASSERT_EQ(mkfifo(d.dir().at("sys/info/model").c_str(), 0644), 0);
       },
       "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceTree device;
    device.installRealRuntime();
    device.installJar("e2e-hostile");
    device.setRamMb(1024);
    c.lay(device);
    ProcessSpec spec = realVmLaunch(device, {"hostile/HostInfo", "-@Xcheck:jni"});
    spec.timeoutSeconds = 60;
    ProcessResult r = runProcess(spec);
    expectNoCrashOrHang(r);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
    auto kv = keyValues(r.out);
    EXPECT_EQ(kv["done"], "true") << r.out;
    EXPECT_EQ(kv["hostid"], c.hostId);
    EXPECT_EQ(kv["model"], c.model);
  }
}

}  // namespace
}  // namespace lum::test
