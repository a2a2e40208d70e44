#ifndef LUM_EXPORT_H
#define LUM_EXPORT_H

// Everything in the library is hidden unless marked; this marks the interface.
#if defined(LUM_BUILDING)
#define LUM_API __attribute__((visibility("default")))
#else
#define LUM_API
#endif

#endif
