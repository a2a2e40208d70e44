#ifndef LUM_QNX_LAUNCHER_VMTHREAD_H
#define LUM_QNX_LAUNCHER_VMTHREAD_H

// The thread the VM runs on. Not the process's first: the command line and the
// environment lie at the top of that thread's stack, eating into what the VM thinks it
// was given, and a large environment overflows it during VM creation. Its stack is the
// size that -Xss gives the VM's other threads, as the JDK's own launcher does.

#include <jni.h>

#include <cstddef>

namespace lum {
namespace launch {

// The stack when the option table names no usable size: what the JDK's VM gives its
// threads on its larger platforms.
const std::size_t kDefaultVmStack = static_cast<std::size_t>(1) << 20;
// Enough for VM creation to get as far as refusing a size that is too small for it.
const std::size_t kVmStackFloor = static_cast<std::size_t>(64) << 10;

// The bytes that the text after "-Xss" names: decimal digits, then at most one of the
// suffixes k/K, m/M, g/G. False for anything else and for a size past 64 bits.
bool parseStackSize(const char* text, unsigned long long* bytes);

// The stack for the VM thread from the last "-Xss" option of options[0..count), as the
// VM reads the table: kDefaultVmStack when there is none, it cannot be read or does not
// fit in memory's sizes, or it is 0 (the VM's own default); a size below kVmStackFloor
// or the system's minimum is raised to the larger of the two. A whole number of pages.
std::size_t vmThreadStackSize(const JavaVMOption* options, int count);

// Runs body(context) on a new thread with a stack of stackSize bytes and returns its
// result once the thread has ended. When no such thread can be made, body runs on the
// calling thread instead: VM creation may still succeed there.
int runOnVmThread(std::size_t stackSize, int (*body)(void*), void* context);

}  // namespace launch
}  // namespace lum

#endif
