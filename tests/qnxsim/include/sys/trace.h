/* The simulated QNX Neutrino's trace request codes that the library uses. Written for
 * the simulation; a QNX build uses the system's own header. */
#ifndef LUM_QNXSIM_SYS_TRACE_H
#define LUM_QNXSIM_SYS_TRACE_H

/* A simple user event: four words (the code, the event number, two data words). The
 * kernel keeps the event number's low ten bits. */
#define _NTO_TRACE_INSERTSUSEREVENT ((4 << 28) | 30)
#define _NTO_TRACE_USERFIRST 0
#define _NTO_TRACE_USERLAST 0x3ff

#endif
