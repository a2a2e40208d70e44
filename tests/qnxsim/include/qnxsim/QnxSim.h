#ifndef LUM_QNXSIM_QNXSIM_H
#define LUM_QNXSIM_QNXSIM_H

// What a test tells the simulated QNX Neutrino. By default it answers from the device
// tree below the working directory, where the Linux kernel file reads the machine:
//   the system page's RAM   from sys/firmware/memmap/*/{start,end,type} ("System RAM" is
//                           "ram", other types keep their names), else the machine's RAM;
//                           its cycle rate 1 GHz
//   ClockCycles             CLOCK_MONOTONIC at the page's rate
//   TraceEvent              a simple user event as the line "lum event N" written to
//                           sys/kernel/tracing/trace_marker without waiting; -1 where
//                           the marker cannot take it at once
//   devctl                  DCMD_IO_NET_GET_CONFIG on a file that holds a hardware
//                           address as "xx:xx:xx:xx:xx:xx" answers with that address;
//                           on an empty one, with the address the Linux kernel
//                           file takes from the machine's interfaces, refused where it
//                           has none; anything else is refused
// Settings are process-wide; tests set them before the calls they make.

#include <stddef.h>
#include <stdint.h>

namespace qnxsim {

// A system page made of raw sections, laid out as the target's startup does: the header,
// then the address-space section, the strings section and the timer section.
struct SyspageParts {
  const void* asinfo;  // asinfoSize bytes, normally whole 32-byte entries
  size_t asinfoSize;
  const char* strings;  // stringsSize bytes, names at the offsets the entries give
  size_t stringsSize;
  uint64_t cyclesPerSec;
};

// Replaces the page (an earlier one stays readable). False when the parts do not fit a
// page's 16-bit sizes.
bool installSyspage(const SyspageParts& parts);
// Back to the tree's page, built afresh at the next read.
void useTreeSyspage();

// ClockCycles gives value from now on; freeRunningCounter returns to the clock.
void driveCounter(uint64_t value);
void freeRunningCounter();

// Answers in place of the tree: TraceEvent's result (set errno yourself for -1), with the
// words after the code; devctl's result (an errno value or 0).
typedef int (*TraceAnswer)(int code, int event, int data0, int data1);
typedef int (*DevctlAnswer)(int fd, int dcmd, void* data, size_t nbytes, int* info);
void answerTrace(TraceAnswer answer);    // null: the tree
void answerDevctl(DevctlAnswer answer);  // null: the tree

}  // namespace qnxsim

#endif
