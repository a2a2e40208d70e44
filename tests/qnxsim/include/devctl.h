/* The simulated QNX Neutrino's device control call. Written for the simulation; a QNX
 * build uses the system's own header. */
#ifndef LUM_QNXSIM_DEVCTL_H
#define LUM_QNXSIM_DEVCTL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Direction bits of a command word; the data size sits in bits 16 to 29, the class in
 * bits 8 to 15, the command number below. */
#define _POSIX_DEVDIR_NONE 0
#define _POSIX_DEVDIR_TO 0x80000000u
#define _POSIX_DEVDIR_FROM 0x40000000u
#define _DCMD_NET 0x04
/* A command that fills data of the given type from the device. */
#define __DIOF(cls, cmd, type) \
  ((int)(((unsigned)sizeof(type) << 16) + ((unsigned)(cls) << 8) + (unsigned)(cmd) + _POSIX_DEVDIR_FROM))

/* Sends the command to the driver behind fd: 0 (EOK), or an errno value as its result;
 * errno itself is left alone. */
int devctl(int fd, int dcmd, void* data, size_t nbytes, int* info);

#ifdef __cplusplus
}
#endif

#endif
