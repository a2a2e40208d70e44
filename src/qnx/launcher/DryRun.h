#ifndef LUM_QNX_LAUNCHER_DRYRUN_H
#define LUM_QNX_LAUNCHER_DRYRUN_H

// A dry run: the whole launch as far as finding the main class's main(String[]), which is
// then reported instead of called, before the VM is detached and destroyed as after main.

namespace lum::launch {

// True when the variable "lum_dry_run" is set, to any value. It is taken out of the
// environment once read: it asks for this launch, so neither the VM nor a process that
// the main class's static initialisers start inherits it.
bool takeDryRunSwitch();

// The line that stands for main's call, naming the class with dots. Returns 0.
int reportDryRun(const char* mainClass);

}  // namespace lum::launch

#endif
