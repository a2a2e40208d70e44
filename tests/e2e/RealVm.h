#ifndef LUM_TESTS_E2E_REALVM_H
#define LUM_TESTS_E2E_REALVM_H

// Launches on the JDK's own VM. HotSpot keeps its performance counters in a file named
// after the process id under /tmp/hsperfdata_USER, and warns on standard output when
// another process, of another PID namespace or a stale one, holds that file: a line in
// the output the tests compare. So every launch here runs without them.

#include <string>
#include <vector>

#include "DeviceTree.h"
#include "Process.h"

namespace lum::test {

inline constexpr char kNoPerfData[] = "-@XX:-UsePerfData";

// words: the class name (after --dry-run, if any) and what follows it. The option goes
// last: a VM option wherever it stands, it moves no argument of main.
inline ProcessSpec realVmLaunch(const DeviceTree& device, std::vector<std::string> words) {
  words.push_back(kNoPerfData);
  return device.lumhost(words);
}

}  // namespace lum::test

#endif
