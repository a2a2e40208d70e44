#include "DeviceTree.h"

#include <cstdio>

namespace lum::test {

std::string buildPath(const std::string& relative) { return std::string(LUM_TEST_BINARY_DIR) + "/" + relative; }

DeviceTree::DeviceTree() { dir_.mkdirs("kelvane/bin"); }

void DeviceTree::installVm(const std::string& vmLibrary) const {
  dir_.symlink(vmLibrary, "jre/lib/ppc/client/libjvm.so");
}

void DeviceTree::installRealRuntime() const {
  installVm(LUM_TEST_JVM_LIBRARY);
  dir_.symlink(buildPath("liblum.so"), "kelvane/bin/liblum.so");
  installJar("platform");
  dir_.symlink("/dev/random", "dev/random");
}

void DeviceTree::installJar(const std::string& name) const {
  dir_.symlink(buildPath("java/" + name + ".jar"), "kelvane/bin/ext/" + name + ".jar");
}

void DeviceTree::setRamMb(unsigned long long mb) const {
  char end[32];
  std::snprintf(end, sizeof end, "0x%llx\n", mb * 1024 * 1024 - 1);
  write("sys/firmware/memmap/0/start", "0x0\n");
  write("sys/firmware/memmap/0/end", end);
  write("sys/firmware/memmap/0/type", "System RAM\n");
}

ProcessSpec DeviceTree::lumhost(const std::vector<std::string>& words) const {
  ProcessSpec spec;
  spec.argv.push_back(buildPath("host/lumhost"));
  spec.argv.insert(spec.argv.end(), words.begin(), words.end());
  spec.cwd = root();
  // The machine's own settings must not leak into a launch.
  spec.unsetEnv = {"lum_debug", "KELVANE_JRE_HOME", "LD_LIBRARY_PATH", "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS"};
  return spec;
}

}  // namespace lum::test
