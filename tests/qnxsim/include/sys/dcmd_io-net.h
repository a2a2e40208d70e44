/* The simulated QNX Neutrino's network driver commands that the library sends. Written
 * for the simulation; a QNX build uses the system's own header. */
#ifndef LUM_QNXSIM_SYS_DCMD_IO_NET_H
#define LUM_QNXSIM_SYS_DCMD_IO_NET_H

#include <devctl.h>
#include <hw/nicinfo.h>

/* The interface's configuration, its hardware address among it. */
#define DCMD_IO_NET_GET_CONFIG __DIOF(_DCMD_NET, 21, nic_config_t)

#endif
