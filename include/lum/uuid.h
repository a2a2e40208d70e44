#ifndef LUM_UUID_H
#define LUM_UUID_H

#include <stdint.h>

#include "lum/export.h"

// A version-1 (time-based) UUID after RFC 4122, unpacked.
typedef struct {
  uint32_t time_low;
  uint16_t time_mid;
  uint16_t time_hi_and_version;
  uint8_t clock_seq_hi_and_reserved;
  uint8_t clock_seq_low;
  uint8_t node[6];
} uuid_t;

// 100-ns intervals since 1582-10-15 00:00:00 UTC.
typedef uint64_t uuid_time_t;

typedef struct {
  uint8_t nodeID[6];
} uuid_node_t;

#ifdef __cplusplus
extern "C" {
#endif

// Fills u with a new UUID; serialised process-wide. Always 1.
LUM_API int uuid_create(uuid_t* u);
// Octets 0-7 are time_low, time_mid, time_hi_and_version in network order; octet 8 is
// clock_seq_low and octet 9 clock_seq_hi_and_reserved (reversed from RFC 4122); 10-15 node.
LUM_API void uuid_pack(const uuid_t* u, uint8_t out[16]);
LUM_API void uuid_unpack(void);
// -1, 0 or 1, field by field as unsigned numbers, then node octets 0 to 5.
LUM_API int uuid_compare(const uuid_t* a, const uuid_t* b);
LUM_API void get_system_time(uuid_time_t* t);
LUM_API void get_random_info(uint8_t* buf, int len);
// The node of this process: the first Ethernet interface's address, else the random node.
LUM_API void get_ieee_node_identifier(uuid_node_t* node);
// The random node, read from "nodeid" in the working directory or made and stored there.
LUM_API void get_rand_ieee_node_identifier(uuid_node_t* node);

#ifdef __cplusplus
}
#endif

#endif
