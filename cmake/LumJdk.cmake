# The JDK: jni.h at build time; javac for the tests' Java classes. The VM library itself
# is never linked.
find_package(Threads REQUIRED)

set(LUM_JDK_HOME "" CACHE PATH "JDK home (default: the one whose javac is on PATH)")
if(NOT LUM_JDK_HOME)
  find_program(LUM_JAVAC_ON_PATH javac)
  if(LUM_JAVAC_ON_PATH)
    file(REAL_PATH "${LUM_JAVAC_ON_PATH}" _javac)
    get_filename_component(_bin "${_javac}" DIRECTORY)
    get_filename_component(_home "${_bin}" DIRECTORY)
    set(LUM_JDK_HOME "${_home}" CACHE PATH "JDK home" FORCE)
  endif()
endif()

if(CMAKE_SYSTEM_NAME STREQUAL "QNX")
  # The target VM's own headers: a workstation JDK's jni_md.h describes its own system.
  # The JDK, where there is one, only compiles the Java stand-ins and the demo.
  set(LUM_TARGET_JNI_INCLUDE_DIR "" CACHE PATH "Folder(s) of the target VM's jni.h and jni_md.h")
  foreach(_header jni.h jni_md.h)
    find_file(_lum_found_${_header} ${_header} PATHS ${LUM_TARGET_JNI_INCLUDE_DIR}
      NO_DEFAULT_PATH NO_CACHE NO_CMAKE_FIND_ROOT_PATH)
    if(NOT _lum_found_${_header})
      message(FATAL_ERROR "No ${_header} in LUM_TARGET_JNI_INCLUDE_DIR='${LUM_TARGET_JNI_INCLUDE_DIR}'; name the target VM's include folder(s)")
    endif()
  endforeach()
  set(LUM_JNI_INCLUDE_DIRS ${LUM_TARGET_JNI_INCLUDE_DIR})
  if(NOT EXISTS "${LUM_JDK_HOME}/bin/javac")
    return()
  endif()
else()
  if(NOT EXISTS "${LUM_JDK_HOME}/include/jni.h")
    message(FATAL_ERROR "No jni.h below LUM_JDK_HOME='${LUM_JDK_HOME}'; install openjdk-17-jdk-headless")
  endif()
  set(LUM_JNI_INCLUDE_DIRS "${LUM_JDK_HOME}/include" "${LUM_JDK_HOME}/include/linux")
endif()
set(LUM_JAVAC "${LUM_JDK_HOME}/bin/javac")
set(LUM_JAVA "${LUM_JDK_HOME}/bin/java")
set(LUM_JVM_LIBRARY "${LUM_JDK_HOME}/lib/server/libjvm.so")
