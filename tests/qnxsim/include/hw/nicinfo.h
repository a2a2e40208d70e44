/* The simulated QNX Neutrino's network interface configuration record, laid out as far as
 * its hardware addresses; the rest is kept as reserved room so that the record has the
 * target's size. Written for the simulation; a QNX build uses the system's own header. */
#ifndef LUM_QNXSIM_HW_NICINFO_H
#define LUM_QNXSIM_HW_NICINFO_H

#include <stdint.h>

typedef struct _nic_config {
  uint32_t revision;
  uint32_t flags;
  int32_t power_mode;
  uint32_t tx_csum_active;
  uint32_t rx_csum_active;
  uint32_t mtu;
  uint32_t mru;
  uint32_t verbose;
  int32_t lan; /* 0 for en0 */
  uint8_t permanent_address[8]; /* the factory address */
  uint8_t current_address[8];
  uint32_t mac_length;
  uint8_t rest[616]; /* connector, media, bus, windows, descriptions: unused here */
} nic_config_t;

#endif
