# Cross build for 32-bit big-endian PowerPC with Debian's powerpc-linux-gnu compiler; the
# target's C library lives in /usr/powerpc-linux-gnu. Executables run under qemu-ppc, so
# ctest, test discovery and the tests' child processes work on an x86 machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

set(LUM_TARGET_TRIPLE powerpc-linux-gnu)
set(LUM_TARGET_SYSROOT /usr/${LUM_TARGET_TRIPLE})
set(CMAKE_C_COMPILER ${LUM_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${LUM_TARGET_TRIPLE}-g++)

# Libraries and headers of the target only; programs (javac, jar, bash) of the build machine.
set(CMAKE_FIND_ROOT_PATH ${LUM_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The toolchain file is read again for every try_compile; find the emulator once.
if(NOT LUM_TARGET_EMULATOR)
  find_program(LUM_TARGET_EMULATOR qemu-ppc)
endif()
if(LUM_TARGET_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LUM_TARGET_EMULATOR} -L ${LUM_TARGET_SYSROOT})
endif()
