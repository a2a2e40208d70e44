/*
 * Builds the directory a simulated device lives in and describes launches inside it. The install
 * methods put together option lists and pass them to layOut, which runs the layout script; jars
 * and memory map files are then added one by one. A launch comes last, since lumhost only fills in
 * a spec with the tree as its working directory and starts nothing itself.
 */
#include "DeviceTree.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace lum::test {

std::string buildPath(const std::string& relative) { return std::string(LUM_TEST_BINARY_DIR) + "/" + relative; }

std::string productPath(const std::string& relative) { return std::string(LUM_TEST_PRODUCT_DIR) + "/" + relative; }

DeviceTree::DeviceTree() { dir_.mkdirs("kelvane/bin"); }

// Deletes the kelvane directory under the target first, so a repeated call starts afresh there and
// drops jars linked by installJar; call that afterwards. Links are removed without touching the
// build's files they point to.
void DeviceTree::layOut(const std::vector<std::string>& options, const std::string& below) const {
  const std::string target = below.empty() ? root() : dir_.at(below);
  // The script lays out only an empty directory, or one it laid out itself.
  std::filesystem::remove_all(target + "/kelvane");
  ProcessSpec spec;
  spec.argv = {"bash", std::string(LUM_TEST_SOURCE_DIR) + "/scripts/device-tree.sh", target};
  spec.argv.insert(spec.argv.end(), options.begin(), options.end());
  spec.timeoutSeconds = 60;
  ProcessResult r = runProcess(spec);
  if (r.status != 0) throw std::runtime_error("device-tree.sh failed: " + r.out + r.err);
}

// The tests set the identity words and the RAM themselves, where they matter.
static const std::vector<std::string> kNoIdentity = {"--hostid", "", "--model", "", "--display", "", "--ram-mb", "0"};

void DeviceTree::installVm(const std::string& vmLibrary) const {
  std::vector<std::string> options = {"--vm", vmLibrary};
  options.insert(options.end(), kNoIdentity.begin(), kNoIdentity.end());
  layOut(options);
}

void DeviceTree::installRealRuntime(const std::string& vmLibrary) const {
  std::vector<std::string> options = {"--vm", vmLibrary, "--lib", productPath("liblum.so"),
                                      "--jar", buildPath("java/platform.jar")};
  options.insert(options.end(), kNoIdentity.begin(), kNoIdentity.end());
  layOut(options);
}

void DeviceTree::installJar(const std::string& name) const {
  dir_.symlink(buildPath("java/" + name + ".jar"), "kelvane/bin/ext/" + name + ".jar");
}

// The end address is inclusive, hence the minus one: 512 MB gives 536870912 - 1, written as
// 0x1fffffff. Needs mb of at least 1. Each call rewrites the same entry 0, so the last value set
// wins.
void DeviceTree::setRamMb(unsigned long long mb) const {
  char end[32];
  std::snprintf(end, sizeof end, "0x%llx\n", mb * 1024 * 1024 - 1);
  write("sys/firmware/memmap/0/start", "0x0\n");
  write("sys/firmware/memmap/0/end", end);
  write("sys/firmware/memmap/0/type", "System RAM\n");
}

ProcessSpec DeviceTree::lumhost(const std::vector<std::string>& words) const {
  ProcessSpec spec;
  spec.argv.push_back(productPath("host/lumhost"));
  spec.argv.insert(spec.argv.end(), words.begin(), words.end());
  spec.cwd = root();
  // The machine's own settings must not leak into a launch.
  spec.unsetEnv = {"lum_debug",       "lum_dry_run", "KELVANE_JRE_HOME", "LD_LIBRARY_PATH",
                   "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS"};
  return spec;
}

}  // namespace lum::test
