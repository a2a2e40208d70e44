#ifndef LUM_UTIL_PORT_H
#define LUM_UTIL_PORT_H

// What the target's C library and C++ runtime offer, decided in this one place from the
// compiler's target. Code asks `#if LUM_HAVE_...`, never the system's name. The
// simulated target build (LUM_TARGET_QNX, on Linux) takes QNX Neutrino's answers for
// every file, so the target's code paths run under the tests here.

#include <pthread.h>

// A header of the C++ runtime, so that its own macros (__GLIBCXX__) are known below
// whatever the including file put first.
#include <cstddef>

#if defined(__QNX__) || defined(LUM_TARGET_QNX)

// QNX Neutrino 6.5 (the last release for PowerPC): struct dirent has no d_type, and
// there is no fdopendir or dirfd; opendir itself opens without waiting.
#define LUM_HAVE_DIRENT_TYPE 0
#define LUM_HAVE_FDOPENDIR 0
// open has no O_DIRECTORY (an fstat refuses what is no directory instead), and there
// are no raw directory records (getdents64).
#define LUM_HAVE_O_DIRECTORY 0
#define LUM_HAVE_GETDENTS64 0
// O_NOFOLLOW first appears in 6.6.
#define LUM_HAVE_O_NOFOLLOW 0
// flock rests on whole-file record locks: an exclusive lock needs a descriptor open for
// writing, locks belong to the process, and closing any descriptor of the file releases
// them all.
#define LUM_FLOCK_IS_RECORD_LOCK 1
// The utility that copies the system time into the hardware clock is "/proc/boot/rtc",
// told so by "-s"; elsewhere a hwclock-like one.
#define LUM_HAVE_BOOT_RTC 1

#else

#define LUM_HAVE_DIRENT_TYPE 1
#define LUM_HAVE_FDOPENDIR 1
#define LUM_HAVE_O_DIRECTORY 1
#if defined(__linux__)
#define LUM_HAVE_GETDENTS64 1
#else
#define LUM_HAVE_GETDENTS64 0
#endif
#define LUM_HAVE_O_NOFOLLOW 1
#define LUM_FLOCK_IS_RECORD_LOCK 0
#define LUM_HAVE_BOOT_RTC 0

#endif

// posix_spawn_file_actions_addclosefrom_np (glibc 2.34): a child started with nothing
// but the descriptors it is given, whatever other threads open meanwhile. Elsewhere the
// open descriptors are listed and closed one by one.
#if defined(__GLIBC__) && !defined(LUM_TARGET_QNX)
#if __GLIBC_PREREQ(2, 34)
#define LUM_HAVE_SPAWN_CLOSEFROM 1
#endif
#endif
#ifndef LUM_HAVE_SPAWN_CLOSEFROM
#define LUM_HAVE_SPAWN_CLOSEFROM 0
#endif

// GNU libstdc++'s thread cancellation unwinds as abi::__forced_unwind, which a catch-all
// must rethrow; other runtimes (and the simulated target) have no such type.
#if defined(__GLIBCXX__) && !defined(__QNX__) && !defined(LUM_TARGET_QNX)
#define LUM_HAVE_FORCED_UNWIND 1
#else
#define LUM_HAVE_FORCED_UNWIND 0
#endif

// glibc's spinning mutex initialiser, a GNU name.
#if defined(PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP) && !defined(LUM_TARGET_QNX)
#define LUM_HAVE_ADAPTIVE_MUTEX 1
#else
#define LUM_HAVE_ADAPTIVE_MUTEX 0
#endif

#endif
