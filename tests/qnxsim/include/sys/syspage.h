/* The simulated QNX Neutrino's system page: the few sections the library reads, in the
 * layout the target's startup writes (the header's section records at the target's
 * offsets, 32-byte address-space entries), in this build's own byte order. Written for
 * the simulation; a QNX build uses the system's own header. */
#ifndef LUM_QNXSIM_SYS_SYSPAGE_H
#define LUM_QNXSIM_SYS_SYSPAGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct syspage_entry;

/* Where a section lies: its byte offset from the page's start, and its size in bytes. */
typedef struct {
  uint16_t entry_off;
  uint16_t entry_size;
} syspage_entry_info;

struct syspage_entry {
  uint16_t size; /* of this header */
  uint16_t total_size; /* of the whole page */
  uint16_t type;
  uint16_t num_cpu;
  syspage_entry_info system_private;
  syspage_entry_info asinfo;
  syspage_entry_info meminfo;
  syspage_entry_info hwinfo;
  syspage_entry_info cpuinfo;
  syspage_entry_info cacheattr;
  syspage_entry_info qtime;
  syspage_entry_info callout;
  syspage_entry_info callin;
  syspage_entry_info typed_strings;
  syspage_entry_info strings;
  syspage_entry_info intrinfo;
  syspage_entry_info smp;
  syspage_entry_info pminfo;
  syspage_entry_info mdriver;
  long spare[2];
  long filler[20]; /* the processor-specific part, unused here */
};

/* One region of the physical address space. */
struct asinfo_entry {
  uint64_t start; /* first byte */
  uint64_t end; /* last byte, inclusive */
  uint16_t owner;
  uint16_t name; /* byte offset of its name in the strings section */
  uint16_t attr;
  uint16_t priority;
#if UINTPTR_MAX > 0xffffffffu
  uint32_t alloc_checker; /* a 32-bit slot where pointers are wider, as the page has it */
#else
  int (*alloc_checker)(struct syspage_entry* page, uint64_t* base, uint64_t* length, size_t size,
                       size_t align);
#endif
  uint32_t spare;
};

/* Only the start of the timer section: its rate for ClockCycles. */
struct qtime_entry {
  uint64_t cycles_per_sec;
  uint64_t nsec_tod_adjust;
  uint64_t nsec;
};

struct strings_entry {
  char data[4]; /* as long as the section */
};

/* The target's C library sets its pointer at start-up; the simulation builds the page
 * when it is first asked for, from the device tree below the working directory or from
 * what a test installed (see <qnxsim/QnxSim.h>). The target's own header reads it
 * through a function the same way where its data is reached indirectly. */
struct syspage_entry* __qnxsim_syspage(void);
#define _syspage_ptr (__qnxsim_syspage())

#define SYSPAGE_ENTRY_SIZE(field) (_syspage_ptr->field.entry_size)
#define SYSPAGE_ENTRY(field) \
  ((struct field##_entry*)(void*)((char*)_syspage_ptr + _syspage_ptr->field.entry_off))

#ifdef __cplusplus
}
#endif

#endif
