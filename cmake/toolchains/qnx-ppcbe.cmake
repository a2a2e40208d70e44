# Cross build for the device itself: QNX Neutrino 6.5 on 32-bit big-endian PowerPC, with
# the SDP's compiler drivers (qcc for C, QCC for C++) over GCC 4.4.2.
#   QNX_HOST, QNX_TARGET          the SDP's host and target trees (environment or -D), as
#                                 the SDP's environment script sets them
#   LUM_TARGET_JNI_INCLUDE_DIR    the folder(s) of the target VM's jni.h and jni_md.h: a
#                                 workstation JDK's jni_md.h is its own system's
#   LUM_QNX_COMPILER_TARGET       qcc's -V configuration (default gcc/4.4.2,gcc_ntoppcbe)
set(CMAKE_SYSTEM_NAME QNX)
set(CMAKE_SYSTEM_VERSION 6.5.0)
set(CMAKE_SYSTEM_PROCESSOR ppcbe)

# The file is read again for every try_compile: what it needs goes there too, and the
# drivers, which read QNX_HOST and QNX_TARGET themselves, see them in every child process.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QNX_HOST QNX_TARGET LUM_TARGET_JNI_INCLUDE_DIR
  LUM_QNX_COMPILER_TARGET)
set(_lum_missing)
foreach(_lum_var QNX_HOST QNX_TARGET)
  if(NOT ${_lum_var} AND DEFINED ENV{${_lum_var}})
    set(${_lum_var} "$ENV{${_lum_var}}")
  endif()
  if(NOT ${_lum_var})
    list(APPEND _lum_missing ${_lum_var})
  endif()
endforeach()
if(NOT LUM_TARGET_JNI_INCLUDE_DIR)
  list(APPEND _lum_missing LUM_TARGET_JNI_INCLUDE_DIR)
endif()
if(_lum_missing)
  list(JOIN _lum_missing ", " _lum_missing)
  message(FATAL_ERROR "qnx-ppcbe: set ${_lum_missing}")
endif()
set(QNX_HOST "${QNX_HOST}" CACHE PATH "The QNX SDP's host tree (holds usr/bin/qcc)")
set(QNX_TARGET "${QNX_TARGET}" CACHE PATH "The QNX SDP's target tree (holds ppcbe/lib)")
set(ENV{QNX_HOST} "${QNX_HOST}")
set(ENV{QNX_TARGET} "${QNX_TARGET}")

set(LUM_QNX_COMPILER_TARGET "gcc/4.4.2,gcc_ntoppcbe" CACHE STRING
  "qcc's -V configuration: compiler version and target (gcc_ntoppcbe_gpp for GNU libstdc++)")
set(CMAKE_C_COMPILER "${QNX_HOST}/usr/bin/qcc")
set(CMAKE_CXX_COMPILER "${QNX_HOST}/usr/bin/QCC")
# CMake's QCC support passes these as -V<target>.
set(CMAKE_C_COMPILER_TARGET "${LUM_QNX_COMPILER_TARGET}")
set(CMAKE_CXX_COMPILER_TARGET "${LUM_QNX_COMPILER_TARGET}")
foreach(_lum_tool ar nm objdump readelf ranlib strip)
  string(TOUPPER ${_lum_tool} _lum_var)
  set(CMAKE_${_lum_var} "${QNX_HOST}/usr/bin/ntoppc-${_lum_tool}" CACHE FILEPATH "")
endforeach()
# Every build step runs the drivers with the SDP named, whatever the shell that starts it.
set(_lum_env "${CMAKE_COMMAND}" -E env "QNX_HOST=${QNX_HOST}" "QNX_TARGET=${QNX_TARGET}")
foreach(_lum_lang C CXX)
  set(CMAKE_${_lum_lang}_COMPILER_LAUNCHER ${_lum_env})
  set(CMAKE_${_lum_lang}_LINKER_LAUNCHER ${_lum_env})
endforeach()

# QNX's headers declare POSIX and their own extensions only outside strict mode or with
# _QNX_SOURCE; C++ takes GNU mode as well (the top-level file picks gnu++98).
set(CMAKE_C_FLAGS_INIT "-D_QNX_SOURCE")
set(CMAKE_CXX_FLAGS_INIT "-D_QNX_SOURCE")

# getifaddrs lives in libsocket. scandir, alphasort, random and srandom are in the static
# C library only; a shared object takes them from its position-independent copy, libcS.a,
# named after the shared libc so that only what libc.so lacks comes from it.
set(LUM_QNX_LIBC_PIC "${QNX_TARGET}/ppcbe/lib/libcS.a")
set(CMAKE_C_STANDARD_LIBRARIES_INIT "-lsocket -lc \"${LUM_QNX_LIBC_PIC}\"")
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-lsocket -lc \"${LUM_QNX_LIBC_PIC}\"")

# CMake knows no whole-archive form for QNX. The SDP's ld (GNU binutils of 2010) predates
# --push-state: the plain pair.
set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE "LINKER:--whole-archive" "<LINK_ITEM>" "LINKER:--no-whole-archive")
set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE_SUPPORTED TRUE)

# Libraries and headers from the target tree; programs (javac, bash) of the build machine.
set(CMAKE_FIND_ROOT_PATH "${QNX_TARGET}" "${QNX_TARGET}/ppcbe")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests are C++17 and run on the build machine or under emulation: none for the device.
set(LUM_BUILD_TESTS OFF CACHE BOOL "Build the tests, where GoogleTest is found")
