// The dry-run switch and the line that replaces main's call.

#include "qnx/launcher/DryRun.h"

#include <cstdio>
#include <cstdlib>

namespace lum::launch {

namespace {
const char kDryRunVariable[] = "lum_dry_run";
}

bool takeDryRunSwitch() {
  if (std::getenv(kDryRunVariable) == nullptr) return false;
  // Read on the host's thread before the VM and its threads exist, so nothing reads the
  // environment while it changes.
  unsetenv(kDryRunVariable);
  return true;
}

int reportDryRun(const char* mainClass) {
  std::fputs("lum: dry run: ", stdout);
  for (const char* c = mainClass; *c; ++c) std::putchar(*c == '/' ? '.' : *c);
  std::fputs(".main(String[]) found; not run\n", stdout);
  // Ahead of whatever the VM writes while it shuts down.
  std::fflush(stdout);
  return 0;
}

}  // namespace lum::launch
