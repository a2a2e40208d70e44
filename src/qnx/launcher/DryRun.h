#ifndef LUM_QNX_LAUNCHER_DRYRUN_H
#define LUM_QNX_LAUNCHER_DRYRUN_H

// A dry run: the whole launch as far as finding the main class's main(String[]), which is
// then reported instead of called, before the VM is detached and destroyed as after main.
// Nothing of the program runs: the class is loaded without being initialised, so none of
// its static initialisers (nor of its superclasses) runs, as with the JDK's --dry-run.

#include <jni.h>

namespace lum {
namespace launch {

// True when the variable "lum_dry_run" is set, to any value. It is taken out of the
// environment once read: it asks for this launch, so neither the VM nor a process that
// the main class's static initialisers start inherits it.
bool takeDryRunSwitch();

// The class FindClass(mainClass) would give on this thread (the system class loader's,
// named with slashes), loaded but not initialised. Null when there is none: with the VM's
// exception pending, or with nothing pending for a name no class has (one holding '.').
jclass loadWithoutInitialising(JNIEnv* env, const char* mainClass);

enum MainLookup {
  kMainFound,
  kNoStaticMain,       // nothing pending
  kMainLookupFailed    // the VM's exception pending, or a lookup it refused
};

// Finds by reflection, which links the class but does not initialise it, the method that
// GetStaticMethodID(cls, "main", "([Ljava/lang/String;)V") would give: the first method of
// that name and descriptor that the class or one of its superclasses declares, of any
// access, and only when that one is static.
MainLookup findStaticMain(JNIEnv* env, jclass cls);

// The line that stands for main's call, naming the class with dots. Returns 0.
int reportDryRun(const char* mainClass);

}  // namespace launch
}  // namespace lum

#endif
