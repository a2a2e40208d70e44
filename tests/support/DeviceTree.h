#ifndef LUM_TESTS_DEVICETREE_H
#define LUM_TESTS_DEVICETREE_H

// A simulated device in a fresh directory: the installation home, the JRE home with its
// VM library, and the device's information files. The test build reads the device below
// the working directory, so a launch runs with this directory as its working directory.

#include <string>
#include <vector>

#include "Process.h"
#include "TempDir.h"

namespace lum::test {

// The JDK's VM libraries: HotSpot's server VM, and the interpreter-only Zero VM (Debian's
// openjdk-17-jre-zero), which may be missing.
inline constexpr const char kServerVm[] = LUM_TEST_JVM_LIBRARY;
inline constexpr const char kZeroVm[] = LUM_TEST_ZERO_JVM_LIBRARY;

class DeviceTree {
 public:
  DeviceTree();

  const TempDir& dir() const { return dir_; }
  std::string root() const { return dir_.path(); }
  std::string home() const { return dir_.at("kelvane"); }

  // The tree of scripts/device-tree.sh with vmLibrary as the JRE's VM, and neither
  // identity words nor RAM: tests set those they need.
  void installVm(const std::string& vmLibrary) const;
  // The same with the JDK's own VM (or another of its VM libraries, as Zero's), this
  // build's library as kelvane/bin/liblum.so (where the platform classes load it from) and
  // the platform classes' jar in the extension directory.
  void installRealRuntime(const std::string& vmLibrary = kServerVm) const;
  // Runs scripts/device-tree.sh with these options on the tree, or on its subdirectory
  // below (made as needed); throws when the script fails.
  void layOut(const std::vector<std::string>& options, const std::string& below = "") const;
  // A jar of the build's java/ folder (e.g. "e2e-tests") into the extension directory.
  void installJar(const std::string& name) const;
  void write(const std::string& relative, const std::string& content) const { dir_.write(relative, content); }
  void setModel(const std::string& model) const { write("sys/info/model", model + "\n"); }
  // RAM declared through the firmware memory map stand-in.
  void setRamMb(unsigned long long mb) const;

  // A spec that runs the built lumhost with these words in the device directory.
  ProcessSpec lumhost(const std::vector<std::string>& words) const;

 private:
  TempDir dir_;
};

// Paths of the build's own artefacts.
std::string buildPath(const std::string& relative);
// Paths of the library and host the tests launch ("liblum.so", "host/lumhost"): built
// with device root ".", beside the product where that has another root.
std::string productPath(const std::string& relative);

}  // namespace lum::test

#endif
