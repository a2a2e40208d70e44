#ifndef LUM_UTIL_DEVICEPATHS_H
#define LUM_UTIL_DEVICEPATHS_H

// Every fixed location of the device the library reads, below the build's device root
// (empty on the device; "." or a simulated tree elsewhere).

#ifndef LUM_DEVICE_ROOT
#define LUM_DEVICE_ROOT ""
#endif

namespace lum::device {

inline constexpr const char kRoot[] = LUM_DEVICE_ROOT;
inline constexpr const char kHome[] = LUM_DEVICE_ROOT "/kelvane";
inline constexpr const char kDefaultJreHome[] = LUM_DEVICE_ROOT "/jre";
inline constexpr const char kDebugFile[] = LUM_DEVICE_ROOT "/etc/lum_debug";
inline constexpr const char kVmOptionsFile[] = LUM_DEVICE_ROOT "/kelvane/lib/vm.options";
inline constexpr const char kVmArgsFile[] = LUM_DEVICE_ROOT "/kelvane/lib/vm.args";
inline constexpr const char kHostIdFile[] = LUM_DEVICE_ROOT "/sys/info/hostid";
inline constexpr const char kModelFile[] = LUM_DEVICE_ROOT "/sys/info/model";
inline constexpr const char kDisplayFile[] = LUM_DEVICE_ROOT "/sys/info/display";
// Below the root too, so that a test can stand in a device of its own.
inline constexpr const char kRandomDevice[] = LUM_DEVICE_ROOT "/dev/random";
// Stand-in for the system page's RAM entries on Linux: the firmware memory map.
inline constexpr const char kMemoryMapDir[] = LUM_DEVICE_ROOT "/sys/firmware/memmap";
// Stand-in for the kernel's event trace on Linux: the trace file system's marker.
inline constexpr const char kTraceMarker[] = LUM_DEVICE_ROOT "/sys/kernel/tracing/trace_marker";
// Stand-in for the target's clock utility "/proc/boot/rtc" on Linux, which copies the
// system time into the hardware clock when given "--systohc".
inline constexpr const char kClockUtility[] = LUM_DEVICE_ROOT "/usr/sbin/hwclock";

}  // namespace lum::device

#endif
