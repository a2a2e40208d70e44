#ifndef LUM_UTIL_DEVICEPATHS_H
#define LUM_UTIL_DEVICEPATHS_H

// Every fixed location of the device the library reads, below the build's device root
// (empty on the device; "." or a simulated tree elsewhere).

#include "util/Port.h"

#ifndef LUM_DEVICE_ROOT
#define LUM_DEVICE_ROOT ""
#endif

// Newer C++ (the tests) may compare the paths at compile time.
#if __cplusplus >= 201103L
#define LUM_DEVICE_PATH constexpr const char
#else
#define LUM_DEVICE_PATH const char
#endif

namespace lum {
namespace device {

LUM_DEVICE_PATH kRoot[] = LUM_DEVICE_ROOT;
LUM_DEVICE_PATH kHome[] = LUM_DEVICE_ROOT "/kelvane";
LUM_DEVICE_PATH kDefaultJreHome[] = LUM_DEVICE_ROOT "/jre";
LUM_DEVICE_PATH kDebugFile[] = LUM_DEVICE_ROOT "/etc/lum_debug";
LUM_DEVICE_PATH kVmOptionsFile[] = LUM_DEVICE_ROOT "/kelvane/lib/vm.options";
LUM_DEVICE_PATH kVmArgsFile[] = LUM_DEVICE_ROOT "/kelvane/lib/vm.args";
LUM_DEVICE_PATH kHostIdFile[] = LUM_DEVICE_ROOT "/sys/info/hostid";
LUM_DEVICE_PATH kModelFile[] = LUM_DEVICE_ROOT "/sys/info/model";
LUM_DEVICE_PATH kDisplayFile[] = LUM_DEVICE_ROOT "/sys/info/display";
// Below the root too, so that a test can stand in a device of its own.
LUM_DEVICE_PATH kRandomDevice[] = LUM_DEVICE_ROOT "/dev/random";
// The first Ethernet interface of the target's network stack, asked for its address.
LUM_DEVICE_PATH kEthernetDevice[] = LUM_DEVICE_ROOT "/dev/io-net/en0";
// Stand-in for the system page's RAM entries on Linux (and the simulated system page's
// source): the firmware memory map.
LUM_DEVICE_PATH kMemoryMapDir[] = LUM_DEVICE_ROOT "/sys/firmware/memmap";
// Stand-in for the kernel's event trace on Linux (and where the simulated kernel records
// its user events): the trace file system's marker.
LUM_DEVICE_PATH kTraceMarker[] = LUM_DEVICE_ROOT "/sys/kernel/tracing/trace_marker";
// The utility that copies the system time into the hardware clock, and the one argument
// that asks it to: the target's "/proc/boot/rtc -s"; on Linux a hwclock-like
// "--systohc".
#if LUM_HAVE_BOOT_RTC
LUM_DEVICE_PATH kClockUtility[] = LUM_DEVICE_ROOT "/proc/boot/rtc";
LUM_DEVICE_PATH kClockUtilityOption[] = "-s";
#else
LUM_DEVICE_PATH kClockUtility[] = LUM_DEVICE_ROOT "/usr/sbin/hwclock";
LUM_DEVICE_PATH kClockUtilityOption[] = "--systohc";
#endif

}  // namespace device
}  // namespace lum

#undef LUM_DEVICE_PATH

#endif
