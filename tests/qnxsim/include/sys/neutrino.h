/* The simulated QNX Neutrino's kernel calls that the library makes. Written for the
 * simulation; a QNX build uses the system's own header. */
#ifndef LUM_QNXSIM_SYS_NEUTRINO_H
#define LUM_QNXSIM_SYS_NEUTRINO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The free-running cycle counter (the target reads the processor's time base), rising at
 * the system page's qtime cycles_per_sec. */
uint64_t ClockCycles(void);

/* A kernel trace request: the code names it and, in bits 28 to 30, how many words it
 * passes counting the code itself. -1 with errno set when refused. */
int TraceEvent(int code, ...);

#ifdef __cplusplus
}
#endif

#endif
